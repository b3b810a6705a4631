#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <memory>

#include "platform/System.h"

namespace InstanceLock {

namespace {

const QString kLockPrefix = QStringLiteral("instance-");
const QString kLockSuffix = QStringLiteral(".lock");

std::unique_ptr<QLockFile>& Own() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

QString Folder() {
    try {
        return Sys::TempFolder();
    } catch (...) {
        return QString();  // no safe folder: nothing is taken and nothing removed
    }
}

}  // namespace

bool Hold() {
    if (Own()) return true;
    const QString folder = Folder();
    if (folder.isEmpty()) return false;
    const QString name = kLockPrefix + QString::number(QCoreApplication::applicationPid()) + kLockSuffix;
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(name));
    // Held for as long as the process runs: never stale by its age, only when its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    Own() = std::move(lock);
    return true;
}

bool OthersRunning() {
    const QString folder = Folder();
    if (folder.isEmpty()) return true;
    const QString own = Own() ? QFileInfo(Own()->fileName()).fileName() : QString();
    const QStringList locks =
        QDir(folder).entryList({kLockPrefix + QLatin1Char('*') + kLockSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : locks) {
        if (name == own) continue;
        QLockFile other(QDir(folder).filePath(name));
        other.setStaleLockTime(0);
        // Taken only when its process has ended; then it goes.
        if (!other.tryLock(0)) return true;
        other.unlock();
    }
    return false;
}

int RemoveLeftovers(const QStringList& folderPrefixes) {
    if (OthersRunning()) return 0;
    const QString folder = Folder();
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        bool ours = false;
        for (const QString& prefix : folderPrefixes)
            ours = ours || (!prefix.isEmpty() && entry.fileName().startsWith(prefix));
        if (!ours) continue;
        // An instance that started meanwhile may have made it.
        if (OthersRunning()) break;
        if (QDir(entry.absoluteFilePath()).removeRecursively()) ++removed;
    }
    return removed;
}

void Release() {
    Own().reset();
}

}  // namespace InstanceLock
