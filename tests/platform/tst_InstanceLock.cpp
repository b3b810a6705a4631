// The instance locks in the per-user temporary folder, and the removal of what killed instances
// left behind. Other instances are this test program started again in "hold" mode: it takes its
// lock, makes a piece folder and waits until it is killed.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "platform/InstanceLock.h"
#include "platform/System.h"

namespace {

const char kHoldArgument[] = "--hold-as-instance";

// The child's part: hold, make a folder, say so, and wait to be killed.
int HoldAsInstance(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!InstanceLock::Hold()) return 2;
    if (!QDir().mkpath(Sys::TempFolder() + QStringLiteral("split-child"))) return 3;
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write("held\n");
    out.flush();
    QThread::sleep(60);
    return 0;
}

}  // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

    QTemporaryDir mTemp;

    QString Folder(const QString& name) const { return Sys::TempFolder() + name; }

    // Another instance, started and holding its lock.
    bool StartInstance(QProcess& child) {
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kHoldArgument)});
        child.start();
        return child.waitForStarted() && child.waitForReadyRead(10000) && child.readAll() == "held\n";
    }

private slots:
    void initTestCase() {
        // A temporary folder of this test's own: instances of other tests must not count.
        QVERIFY(mTemp.isValid());
        qputenv("TMPDIR", QFile::encodeName(mTemp.path()));
        QVERIFY(Sys::TempFolder().startsWith(QDir::toNativeSeparators(mTemp.path())));
    }

    void leftoversGoOnlyWhenNoOtherInstanceRuns() {
        QVERIFY(InstanceLock::Hold());
        QVERIFY(InstanceLock::Hold());  // once is enough
        QVERIFY(!InstanceLock::OthersRunning());
        QVERIFY(QDir().mkpath(Folder("split-old/inner")));
        QVERIFY(QDir().mkpath(Folder("keep-me")));

        // A live instance: its folders, and any other, stay.
        QProcess child;
        QVERIFY(StartInstance(child));
        QVERIFY(InstanceLock::OthersRunning());
        QCOMPARE(InstanceLock::RemoveLeftovers({QStringLiteral("split-")}), 0);
        QVERIFY(QDir(Folder("split-child")).exists());
        QVERIFY(QDir(Folder("split-old")).exists());

        // Killed: its lock is stale, and what it left goes; other folders stay.
        child.kill();
        QVERIFY(child.waitForFinished());
        QVERIFY(!InstanceLock::OthersRunning());
        QCOMPARE(InstanceLock::RemoveLeftovers({QStringLiteral("split-")}), 2);
        QVERIFY(!QDir(Folder("split-child")).exists());
        QVERIFY(!QDir(Folder("split-old")).exists());
        QVERIFY(QDir(Folder("keep-me")).exists());
        // Only this instance's lock is left in the folder.
        QCOMPARE(QDir(Sys::TempFolder())
                     .entryList({QStringLiteral("instance-*")}, QDir::Files | QDir::Hidden)
                     .size(),
                 1);
        InstanceLock::Release();
        QVERIFY(QDir(Sys::TempFolder())
                    .entryList({QStringLiteral("instance-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], kHoldArgument) == 0) return HoldAsInstance(argc, argv);
    QCoreApplication app(argc, argv);
    TestInstanceLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_InstanceLock.moc"
