// The connection test, status queries and moves against a misbehaving simulated controller:
// silent, interlocked, busy for ever, replies split byte by byte, garbage reply bodies, and a
// line that goes dead.

#include <QElapsedTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "e2e/SimRig.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "serial/ModMsComm.h"
#include "support/QuickLine.h"

namespace {
const QString kNoReply = QStringLiteral("QX-742から応答がありません。");
const QString kInterlock = QStringLiteral("QX-742はインターロック状態です。");
const QString kBusy = QStringLiteral("QX-742がBUSYです。");
const QString kQuery = QStringLiteral("< !:<CR><LF>");
const QString kCommResOff = QStringLiteral("# parameter 1 = OFF");
constexpr int kTranscriptWaitMs = 2000;

// A write that never drains gives up after this instead of five minutes, so that a line taken
// for held fails the test instead of stalling it.
class ShortWriteLimit {
public:
    ShortWriteLimit() { SetWriteTimeoutMs(3000); }
    ~ShortWriteLimit() { SetWriteTimeoutMs(0); }
};

// A rig with short time-outs, so that waits that must run out do so quickly.
bool StartRig(SimRig& rig) {
    if (!rig.Start()) return false;
    rig.dev->SetTimeOut(1);
    rig.dev->SetStopTimeOut(1);
    return true;
}
}  // namespace

class tst_SimFaults : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void connectionTest_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("queries");
        QTest::addColumn<int>("minMs");  // after the pause

        // Silent: both queries wait out the one-second reply time-out after the pause.
        QTest::newRow("silent") << QStringList{"--fault-silent"} << false << kNoReply << 2 << 2000;
        QTest::newRow("interlock") << QStringList{"--fault-interlock"} << false << kInterlock << 1 << 0;
        QTest::newRow("busy") << QStringList{"--fault-busy"} << false << kBusy << 2 << 0;
        QTest::newRow("split") << QStringList{"--fault-split"} << true << QString() << 1 << 0;
        // A garbage first character is neither "B" nor "I": ready as far as the test goes.
        QTest::newRow("garbage") << QStringList{"--fault-garbage"} << true << QString() << 1 << 0;
        // The second query decides after a busy or a missing first reply.
        QTest::newRow("busy, then ready")
            << QStringList{"--fault-busy", "--for", "1"} << true << QString() << 2 << 0;
        QTest::newRow("silent, then ready")
            << QStringList{"--fault-silent", "--for", "1"} << true << QString() << 2 << 1000;
        QTest::newRow("busy, then interlock")
            << QStringList{"--fault-busy", "--for", "1", "--fault-interlock", "--after", "1"} << false
            << kInterlock << 2 << 0;
        QTest::newRow("silent, then busy")
            << QStringList{"--fault-silent", "--for", "1", "--fault-busy", "--after", "1"} << false << kBusy
            << 2 << 1000;
    }

    void connectionTest() {
        QFETCH(QStringList, faults);
        QFETCH(bool, connected);
        QFETCH(QString, message);
        QFETCH(int, queries);
        QFETCH(int, minMs);
        SimRig rig(faults);
        QVERIFY2(StartRig(rig), qPrintable(rig.Error()));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.dev->ConnectTest(), connected);
        const qint64 took = clock.elapsed() - CQX742::ConnectTestPauseMs();
        QVERIFY2(took >= minMs && took < minMs + 1500, qPrintable(QString::number(took)));
        QCOMPARE(rig.dev->Enabled(), connected);
        QCOMPARE(rig.dev->ErrMsg(), message);

        if (connected) {
            QVERIFY2(rig.WaitTranscript(kCommResOff, kTranscriptWaitMs), qPrintable(rig.Transcript()));
        } else {
            // The failed test leaves the port open and writes nothing more.
            QVERIFY(rig.dev->COMObj()->PortOpen());
            QVERIFY(!rig.Transcript().contains(QStringLiteral("F:M1D")));
        }
        QCOMPARE(rig.Transcript().count(kQuery), queries);
    }

    void interlockRefusesEverythingButTheStatus() {
        SimRig rig({QStringLiteral("--fault-interlock")});
        QVERIFY2(StartRig(rig), qPrintable(rig.Error()));
        QVERIFY(!rig.dev->ConnectTest());

        QCOMPARE(rig.dev->IsBusyEx(), 2);
        QVERIFY(!rig.dev->IsBusy());
        // Not connected: no motion is written and no wait starts.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!rig.dev->Move(100, 0, 0));
        QVERIFY(!rig.dev->WaitNotBusy());
        QVERIFY(!rig.dev->DriveStop(false));
        QVERIFY(clock.elapsed() < 500);
        const QString log = rig.Transcript();
        QVERIFY2(!log.contains(QStringLiteral("M:W")) && !log.contains(QStringLiteral("L:W")),
                 qPrintable(log));
    }

    // Every reply arrives a byte at a time; the reply time-out restarts with each arrival.
    void splitRepliesStillWork() {
        SimRig rig({QStringLiteral("--fault-split")});
        QVERIFY2(StartRig(rig), qPrintable(rig.Error()));
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));

        rig.dev->SetStopTimeOut(5);
        QVERIFY(rig.dev->Move(1500, 0, -30));
        QVERIFY(!rig.dev->IsBusy());
        int p1 = 0, p2 = 0, p3 = 0;
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({1500, 0, -30}));
        QCOMPARE(rig.dev->GetFirmwareVerion(), QStringLiteral("QX-742 SIMULATOR Ver1.00"));

        // A program read back takes longer than one reply time-out in all, but never falls
        // silent for that long.
        QString program;
        for (int line = 0; line < 30; ++line)
            program += QStringLiteral("%1,G01,%2,0,0,,,2,\r\n").arg(line).arg(line % 7);
        QVERIFY2(rig.dev->DownloadPlan(4, program), qPrintable(rig.dev->ErrMsg()));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.dev->UploadPlan(4), program);
        QVERIFY2(clock.elapsed() > 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void garbageStatusIsNeitherBusyNorReady() {
        SimRig rig({QStringLiteral("--fault-garbage")});
        QVERIFY2(StartRig(rig), qPrintable(rig.Error()));
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));

        QCOMPARE(rig.dev->IsBusyEx(), 0);
        QVERIFY(!rig.dev->IsBusy());
        // Only a reply beginning with "R" ends the wait: it polls until StopTimeOut.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!rig.dev->WaitNotBusy());
        QVERIFY2(clock.elapsed() >= 1000 && clock.elapsed() < 2500,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!rig.dev->Move(10, 0, 0));

        // A position line of the right length whose fields are not numbers is no position: the
        // read fails with its reason and the outputs stay as they were.
        int p1 = 7, p2 = 8, p3 = 9;
        QVERIFY(!rig.dev->GetPosition(p1, p2, p3));
        QVERIFY2(rig.dev->ErrMsg().startsWith(QStringLiteral("[CQX742_GetPosition] 13:")),
                 qPrintable(rig.dev->ErrMsg()));
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({7, 8, 9}));
    }

    // The line goes dead in the middle of a move (the device is gone): the port closes itself
    // from the event loop instead of leaving a dead line whose writes wait out the write limit
    // and whose read notifier keeps a core busy; the controller then drops its connection.
    void droppedLineClosesThePort() {
        // 18 bytes of connection test, 21 of the move, then a few status queries.
        SimRig rig({QStringLiteral("--fault-drop"), QStringLiteral("60")});
        QVERIFY2(StartRig(rig), qPrintable(rig.Error()));
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        const ShortWriteLimit limit;

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!rig.dev->Move(20000, 0, 0));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(rig.WaitTranscript(QStringLiteral("connection dropped; stopped"), kTranscriptWaitMs),
                 qPrintable(rig.Transcript()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.dev->COMObj()->PortOpen(), 2000);

        clock.restart();
        QCOMPARE(rig.dev->IsBusyEx(), 0);  // a closed port is not asked
        QVERIFY(!rig.dev->IsBusy());
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        rig.dev->CheckConnection();
        QVERIFY(!rig.dev->Enabled());

        QVERIFY(!rig.dev->ConnectTest());
        QCOMPARE(rig.dev->ErrMsg(), QStringLiteral("COMポートのOPENに失敗しました。"));
    }
};

QTEST_MAIN(tst_SimFaults)
#include "tst_SimFaults.moc"
