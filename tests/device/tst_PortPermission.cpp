// A serial device the user may not open: the connection test says so in the operator's language
// and names the group that owns the device; a device that is only in use says nothing of the sort.
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/CQX742.h"
#include "platform/AppError.h"
#include "platform/PortAccess.h"
#include "platform/SerialPortQt.h"
#include "serial/ModMsComm.h"
#include "serial/frmResource.h"
#include "support/QuickLine.h"

namespace {

const QString kOpenFailed = QStringLiteral("COMポートのOPENに失敗しました。");
const char* const kDeniedDeviceVar = "QX742_TEST_DENIED_DEVICE";
constexpr uid_t kNobody = 65534;
constexpr int kChildMs = 60000;

// A pseudo-terminal whose far end stays open while it lives.
class Pty {
public:
    Pty() {
        mMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster >= 0 && ::grantpt(mMaster) == 0 && ::unlockpt(mMaster) == 0)
            mDevice = QString::fromLocal8Bit(::ptsname(mMaster));
    }
    ~Pty() {
        if (mMaster >= 0) ::close(mMaster);
    }
    QString Device() const { return mDevice; }

private:
    int mMaster = -1;
    QString mDevice;
};

}  // namespace

class TestPortPermission : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    // The whole way from the port to the connection test's failure text. Root may open any
    // device, so as root the check runs again in a child process as the user "nobody".
    void deniedDeviceNamesTheGroupToJoin() {
        const QString given = qEnvironmentVariable(kDeniedDeviceVar);
        if (!given.isEmpty()) {
            CheckDenied(given);
            return;
        }
        Pty pty;
        QVERIFY(!pty.Device().isEmpty());
        if (::geteuid() != 0) {
            // The owner of the device shuts himself out.
            QCOMPARE(::chmod(QFile::encodeName(pty.Device()).constData(), 0), 0);
            CheckDenied(pty.Device());
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDeniedDeviceVar), pty.Device());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
        });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("deniedDeviceNamesTheGroupToJoin")});
        // A build in a folder "nobody" may not enter (root's home) cannot run there at all.
        if (!child.waitForStarted(kChildMs) && child.error() == QProcess::FailedToStart)
            QSKIP("the user nobody cannot run this test from its folder");
        QVERIFY(child.waitForFinished(kChildMs));
        const QByteArray out = child.readAll();
        if (child.exitCode() == 99) QSKIP("cannot run a process as the user nobody here");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
    }

    // A device that another port holds is refused as in use, not for want of permission.
    void deviceInUseIsNoPermissionMatter() {
        Pty pty;
        QVERIFY(!pty.Device().isEmpty());
        qputenv("QX742_COM1", QFile::encodeName(pty.Device()));
        qputenv("QX742_COM2", QFile::encodeName(pty.Device()));
        SerialPortQt first(1);
        SerialPortQt second(2);
        QVERIFY(OpenPort(&first, 38400, QStringLiteral("N"), 8, 1, 2));
        if (OpenPort(&second, 38400, QStringLiteral("N"), 8, 1, 2))
            QSKIP("this system lets two ports share a device");
        QVERIFY(CommError != ErrNo::PortDenied);
        QVERIFY2(!OpenPortFailure().contains(QStringLiteral("権限")), qPrintable(OpenPortFailure()));
    }

private:
    static void CheckDenied(const QString& device) {
        qputenv("QX742_COM1", QFile::encodeName(device));
        frmResource resource;  // the real serial ports
        CQX742 dev;
        QVERIFY(!dev.ConnectTest());
        const QString text = dev.ErrMsg();
        QVERIFY2(text.startsWith(kOpenFailed), qPrintable(text));
        QVERIFY2(text.contains(device + QStringLiteral(" を開く権限がありません。")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\"%1\"").arg(PortAccess::OwnerGroup(device))),
                 qPrintable(text));
        QVERIFY(!PortAccess::OwnerGroup(device).isEmpty());
    }
};

QTEST_MAIN(TestPortPermission)
#include "tst_PortPermission.moc"
