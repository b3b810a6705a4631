#include "platform/SettingsPlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "platform/ProgramFolders.h"

namespace {

const QString kSettingsFileName = QStringLiteral("qx742tool.ini");
// Named here rather than after the running program: qx742ctl reads the tool's settings.
const QString kUserFolderName = QStringLiteral("qx742tool");

QString gSettingsFolder;

// A folder where the settings file can be replaced: a temporary file can be made there (the
// check also holds for administrators, to whom permission bits mean little).
bool FolderIsWritable(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("qx742tool-XXXXXX.tmp")));
    return probe.open();
}

QString UserSettingsFolder() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : QDir(config).filePath(kUserFolderName);
}

QString ProgramSettingsFolder() {
    return gSettingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : gSettingsFolder;
}

}  // namespace

QString SettingsFilePath() {
    // An installed copy keeps its settings per user, also when run by an administrator who could
    // write into the system's program folder; a copy kept in one folder keeps them beside its
    // executable while that folder takes files.
    const QString folder = ProgramSettingsFolder();
    const bool installed = !ProgramFolders::DataFolder(folder).isEmpty();
    if (!installed && FolderIsWritable(folder)) return QDir(folder).filePath(kSettingsFileName);
    const QString user = UserSettingsFolder();
    if (!user.isEmpty()) QDir().mkpath(user);
    return QDir(user.isEmpty() ? folder : user).filePath(kSettingsFileName);
}

QString SettingsReadPath() {
    const QString path = SettingsFilePath();
    if (QFileInfo::exists(path)) return path;
    // Before the first save in the user's folder, a file shipped beside the executable still counts.
    return QDir(ProgramSettingsFolder()).filePath(kSettingsFileName);
}

void SetSettingsFolder(const QString& folder) {
    gSettingsFolder = folder;
}
