/*
 * Thin wrappers over Qt and POSIX: a counted pass of the event loop, a sleep, a window flag
 * toggle, the private temporary folder and a monotonic clock. DoEvents keeps a global depth
 * counter that EventDepth reports, so callers can tell they run inside a nested event pass.
 * TempFolder caches its result and checks it again on each call.
 */
#include "platform/System.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include <cerrno>

#include "platform/AppError.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Sys {

namespace {
int gEventDepth = 0;
}

void DoEvents() {
    ++gEventDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --gEventDepth;
}

int EventDepth() {
    return gEventDepth;
}

bool HasWindows() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void Sleep(int milliseconds) {
    if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void SetTopMost(QWidget* window, bool on) {
    if (!window) return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a window flag hides the window; show it again without activating it.
    if (visible) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
    }
}

QString TempFolder() {
    static QString cached;
    // The cached path is reused only while it is still a directory; if it was removed it is made
    // and checked again.
    if (!cached.isEmpty() && QFileInfo(cached).isDir()) return cached;
    QString name = QStringLiteral("qx742tool");
#ifdef Q_OS_UNIX
    name += QStringLiteral("-%1").arg(getuid());
#endif
    const QString path = QDir(QDir::tempPath()).filePath(name);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // An existing folder (EEXIST) is accepted here, but it must then pass the type and ownership
    // checks below.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(ErrNo::PathNotFound,
                       ErrNo::Description(ErrNo::PathNotFound) + QStringLiteral(" ") + path);
    struct stat st {};
    // lstat: a symbolic link planted in our place must not be followed.
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        throw AppError(ErrNo::PathNotFound,
                       ErrNo::Description(ErrNo::PathNotFound) + QStringLiteral(" ") + path);
    // Group or other permission bits are cleared, e.g. a folder found with mode 0755 has 0055 set
    // and is changed to 0700.
    if ((st.st_mode & 0077) != 0 && chmod(native.constData(), 0700) != 0)
        throw AppError(ErrNo::PathNotFound,
                       ErrNo::Description(ErrNo::PathNotFound) + QStringLiteral(" ") + path);
#else
    if (!QDir().mkpath(path))
        throw AppError(ErrNo::PathNotFound,
                       ErrNo::Description(ErrNo::PathNotFound) + QStringLiteral(" ") + path);
#endif
    cached = QDir::toNativeSeparators(path) + QDir::separator();
    return cached;
}

qint64 MonotonicMs() {
    // The timer starts at the first call, so the values count from then, not from program start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

}  // namespace Sys
