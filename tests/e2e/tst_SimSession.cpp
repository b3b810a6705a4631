// A working session against the simulated controller: connection test, busy and ready waits,
// moves with the position read back, and stops.

#include <QElapsedTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "e2e/SimRig.h"
#include "platform/ISerialPortControl.h"
#include "support/QuickLine.h"

namespace {
// How long a transcript search may poll before it fails; the simulator may log what it received
// after the tool's call has already returned.
constexpr int kTranscriptWaitMs = 2000;
}

// All slots share one simulator rig, started in initTestCase and stopped in cleanupTestCase, so
// each slot inherits the connection and axis positions left by the slot before; Connect and
// ZeroPositions restore what a slot relies on.
class tst_SimSession : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private:
    SimRig rig;

    // Runs the connection test only while the controller object is not enabled, so a slot run
    // alone or out of order still starts connected. A failed test records a failure with the
    // tool's error message.
    void Connect() {
        if (!rig.dev->Enabled()) QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
    }

    void ZeroPositions() {
        QVERIFY(rig.dev->ResetPosition());
        // Seeded with -1 so that a read which leaves its outputs untouched cannot pass as a zero
        // position.
        int p1 = -1, p2 = -1, p3 = -1;
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({0, 0, 0}));
    }

private slots:
    void initTestCase() {
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        // One-second reply time-out and five-second stop wait, so waits that must run out end
        // quickly.
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(5);
    }

    void cleanupTestCase() { rig.Stop(); }

    void connectionTestOpensTheLinkAndSwitchesEchoOff() {
        // Restores the full connect pause for this slot only, so the elapsed time can be checked
        // against kConnectTestPauseMs with 1.5 s of slack.
        const ConnectPause real(CQX742::kConnectTestPauseMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= CQX742::kConnectTestPauseMs && took < CQX742::kConnectTestPauseMs + 1500,
                 qPrintable(QString::number(took)));
        QVERIFY(rig.dev->Enabled());
        QVERIFY(rig.dev->COMObj()->PortOpen());

        // The status query comes first; parameter 1 is then written "OFF" as a block.
        QVERIFY2(rig.WaitTranscript(QStringLiteral("# parameter 1 = OFF"), kTranscriptWaitMs),
                 qPrintable(rig.Transcript()));
        const QString log = rig.Transcript();
        int at = 0;
        // Each step is searched from the previous match. A missing step gives -1, which fails next
        // >= at because at never drops below 0.
        for (const char* step : {"< !:<CR><LF>", "> R<CR><LF>", "< F:M1D<CR><LF>", "< OFF<SUB>"}) {
            const int next = log.indexOf(QLatin1String(step), at);
            QVERIFY2(next >= at,
                     qPrintable(QStringLiteral("%1 not in order:\n%2").arg(QLatin1String(step), log)));
            at = next;
        }
    }

    void moveWaitsUntilReadyAndReadsPositionsBack() {
        Connect();
        ZeroPositions();
        QElapsedTimer clock;
        clock.start();
        // Move blocks until the controller reports ready, so the elapsed time covers the motion
        // itself.
        QVERIFY(rig.dev->Move(2000, -250, 0));
        // 2000 pulses at the default speed take about half a second.
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!rig.dev->IsBusy());
        QCOMPARE(rig.dev->IsBusyEx(), 0);

        int p1 = 0, p2 = 0, p3 = 0;
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({2000, -250, 0}));
        // u3 starts at 1 so a zero really has to be written. The expected values imply 1000 pulses
        // per unit: 2000 gives 2.0 and -250 gives -0.25.
        double u1 = 0, u2 = 0, u3 = 1;
        QVERIFY(rig.dev->GetPositionByUnit(u1, u2, u3));
        QCOMPARE(u1, 2.0);
        QCOMPARE(u2, -0.25);
        QCOMPARE(u3, 0.0);
    }

    // The caller's coordinates mirror the controller's on a reversed axis, both ways.
    void reversedAxisIsMirroredOnTheWire() {
        Connect();
        ZeroPositions();
        // The reverse flag is cleared again before any check, so a failing check cannot leave axis
        // 1 reversed for later slots. Caller 100 goes out as -P100 and reads back as 100; once the
        // flag is cleared, the raw -100 shows.
        rig.dev->Axes(1)->SetReverseOrigin(true);
        const bool moved = rig.dev->MoveA(100, 40, 0);
        int p1 = 0, p2 = 0, p3 = 0;
        const bool read = rig.dev->GetPosition(p1, p2, p3);
        rig.dev->Axes(1)->SetReverseOrigin(false);
        QVERIFY(moved);
        QVERIFY(read);
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({100, 40, 0}));
        QVERIFY(rig.Transcript().contains(QStringLiteral("A:W-P100+P40+P0<CR><LF>")));
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        QCOMPARE(p1, -100);
    }

    void busyWhileMovingThenReady() {
        Connect();
        // Raw writes skip Move's wait, so the controller is still moving when IsBusy and IsBusyEx
        // are asked.
        rig.dev->WriteToDevice(QStringLiteral("M:W+P3000+P0+P0"));
        rig.dev->WriteToDevice(QStringLiteral("G:"));
        QVERIFY(rig.dev->IsBusy());
        QCOMPARE(rig.dev->IsBusyEx(), 1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.dev->WaitNotBusy());
        QVERIFY2(clock.elapsed() >= 200 && clock.elapsed() < 2000,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!rig.dev->IsBusy());
    }

    void stopHaltsALongMove_data() {
        QTest::addColumn<bool>("emergency");
        QTest::addColumn<QString>("command");
        QTest::newRow("stop") << false << QStringLiteral("L:W<CR><LF>");
        QTest::newRow("emergency") << true << QStringLiteral("L:E<CR><LF>");
    }

    void stopHaltsALongMove() {
        QFETCH(bool, emergency);
        QFETCH(QString, command);
        Connect();
        ZeroPositions();
        // Every result is captured before any check, so the motion is stopped and the five-second
        // stop wait restored even when a check fails.
        rig.dev->SetStopTimeOut(1);
        // Two hundred seconds of motion: the wait runs out, the motion goes on.
        rig.dev->WriteToDevice(QStringLiteral("M:W+P1000000+P0+P0"));
        rig.dev->WriteToDevice(QStringLiteral("G:"));
        QElapsedTimer clock;
        clock.start();
        const bool ready = rig.dev->WaitNotBusy();
        const qint64 waited = clock.elapsed();
        const bool stillBusy = rig.dev->IsBusy();
        // Counted first so that exactly one more stop command must appear after DriveStop.
        const int before = rig.Transcript().count(command);
        // Marks the object as running, so the later Status check shows that DriveStop itself
        // returned it to idle.
        rig.dev->SetStatus(CQX742::kStatusRunning);
        const bool stopped = rig.dev->DriveStop(emergency);
        rig.dev->SetStopTimeOut(5);
        QVERIFY(!ready);
        QVERIFY2(waited >= 1000 && waited < 2500, qPrintable(QString::number(waited)));
        QVERIFY(stillBusy);
        QVERIFY(stopped);
        QCOMPARE(rig.dev->Status(), CQX742::kStatusIdle);
        QVERIFY(!rig.dev->IsBusy());
        QCOMPARE(rig.Transcript().count(command), before + 1);

        // Stopped part-way, and it stays there.
        int p1 = 0, p2 = 0, p3 = 0, again = 0;
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        QVERIFY2(p1 > 0 && p1 < 1000000, qPrintable(QString::number(p1)));
        // If the motion had carried on after the stop, this second read 100 ms later would differ
        // from the first.
        QTest::qWait(100);
        QVERIFY(rig.dev->GetPosition(again, p2, p3));
        QCOMPARE(again, p1);
    }
};

QTEST_MAIN(tst_SimSession)
#include "tst_SimSession.moc"
