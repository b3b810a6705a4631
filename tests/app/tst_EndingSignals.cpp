/*
 * Raises a real ending signal while the controller is idle, jogging or running a program, and
 * checks which commands reached the port by the time the quit callback given to WatchEndingSignals
 * ran. Each case expects the stop for what was moving, followed by the same final command. The
 * watch lives in an inner scope, so it is gone before CurrentDevice is reset.
 */
#include <QtTest>
#include <csignal>

#include "app/ModMain.h"
#include "device/ControllerRig.h"
#include "device/JogControl.h"
#include "support/QuickLine.h"
#include "support/WrittenLines.h"

// A logout, a shutdown or a kill while something moves: the tool stops it before it quits.
class TestEndingSignals : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void stopsBeforeTheQuit_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("SIGTERM during a jog") << int(SIGTERM) << "jog" << QStringList{"L:1", "L:W"};
        QTest::newRow("SIGHUP during a program run")
            << int(SIGHUP) << "run" << QStringList{"P:E", "P:H", "L:W"};
        QTest::newRow("SIGINT while idle") << int(SIGINT) << "idle" << QStringList{"L:W"};
    }
    void stopsBeforeTheQuit() {
        QFETCH(int, signalNumber);
        QFETCH(QString, state);
        QFETCH(QStringList, expected);
        ControllerRig rig;
        QVERIFY(rig.Connect());
        // With a one-second stop timeout, the run's stop gives up quickly instead of holding the
        // shutdown for the full wait.
        rig.dev->SetStopTimeOut(1);  // this far end does not answer the run's stop
        // The global shares the rig's device through a no-op deleter, so resetting it never
        // deletes an object the rig still owns.
        CurrentDevice = std::shared_ptr<CQX742>(rig.dev.get(), [](CQX742*) {});
        QStringList atQuit;
        int quits = 0;
        {
            const auto watch = WatchEndingSignals([&] {
                ++quits;
                atQuit = Commands(rig.port->TakeWritten());
            });
            if (state == "jog") {
                QVERIFY(rig.dev->Jog().Press(1, 2, "+"));
                QTRY_COMPARE(rig.dev->Jog().GetState(), JogControl::State::Running);
            }
            if (state == "run") QVERIFY(rig.dev->StartPlan(1));
            // Drops what the jog or run start wrote, so atQuit holds only what the signal's stop
            // sent.
            rig.port->TakeWritten();
            QCOMPARE(::raise(signalNumber), 0);  // handled: the test goes on
            QTRY_COMPARE(quits, 1);
        }
        CurrentDevice.reset();
        QVERIFY2(atQuit == expected, qPrintable(atQuit.join(" ")));
        QVERIFY(rig.dev->Status() != CQX742::kStatusRunning);
        // A jog still winding down counts as stopped.
        QVERIFY(!rig.dev->Jog().Active() || rig.dev->Jog().GetState() == JogControl::State::Stopping);
    }
};

QTEST_MAIN(TestEndingSignals)
#include "tst_EndingSignals.moc"
