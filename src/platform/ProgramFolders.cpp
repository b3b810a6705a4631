/*
 * Finds the program's files: first beside the executable, then in a data folder at a build-time
 * relative path from it. The overloads without a folder use the running executable's folder.
 */
#include "platform/ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QX742_DATA_RELDIR
// Can be defined at build time to point elsewhere; it is resolved against the executable's folder.
#define QX742_DATA_RELDIR "../share/qx742tool"
#endif

namespace ProgramFolders {

QString DataFolder(const QString& binFolder) {
    if (binFolder.isEmpty()) return QString();
    const QString folder = QDir::cleanPath(QDir(binFolder).filePath(QStringLiteral(QX742_DATA_RELDIR)));
    // Only a folder that exists counts.
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString DataFolder() {
    return DataFolder(QCoreApplication::applicationDirPath());
}

QString FindFile(const QString& binFolder, const QString& name) {
    const QString beside = QDir(binFolder).filePath(name);
    // A file beside the executable wins over the data folder's copy.
    if (QFileInfo::exists(beside)) return beside;
    const QString data = DataFolder(binFolder);
    if (!data.isEmpty() && QFileInfo::exists(QDir(data).filePath(name))) return QDir(data).filePath(name);
    return beside;
}

QString FindFile(const QString& name) {
    return FindFile(QCoreApplication::applicationDirPath(), name);
}

}  // namespace ProgramFolders
