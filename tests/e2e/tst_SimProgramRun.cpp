// A stored program run against the simulated controller on a paced line: its end ("COMP") reaches the
// controller object as a receive event of the real serial port, only through the event loop.

#include <QElapsedTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "e2e/SimRig.h"
#include "platform/ISerialPortControl.h"
#include "platform/System.h"
#include "support/QuickLine.h"

namespace {
// A 1 mm move at 2 mm/s (half a second) and a 400 ms wait.
const QString kProgram = QStringLiteral(
    "0,G01,1,0,0,,,2,\r\n"
    "1,,,,,,,,400\r\n"
    "2,END,,,,,,,\r\n");
constexpr int kProgramNumber = 3;
constexpr int kRunEndsWithinMs = 5000;

}  // namespace

class tst_SimProgramRun : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void runEndsOnTheReceivedCompletion() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400")});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(5);
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        PlanEndWatch watch;
        rig.dev->SetPlanObserver(&watch);

        QVERIFY2(rig.dev->DownloadPlan(kProgramNumber, kProgram), qPrintable(rig.dev->ErrMsg()));
        QVERIFY(
            rig.Transcript().contains(QStringLiteral("# program 3 stored: %1 bytes").arg(kProgram.size())));

        QElapsedTimer clock;
        clock.start();
        QVERIFY2(rig.dev->StartPlan(kProgramNumber), qPrintable(rig.dev->ErrMsg()));
        QCOMPARE(rig.dev->Status(), CQX742::kStatusRunning);
        QCOMPARE(rig.resource->HandleObj(0), static_cast<ICommHandler*>(rig.dev.get()));

        // The completion arrives while no events run: it waits in the port for the event loop.
        QVERIFY2(rig.WaitTranscript(QStringLiteral("> COMP<CR><LF>"), kRunEndsWithinMs),
                 qPrintable(rig.Transcript()));
        Sys::Sleep(100);
        QCOMPARE(watch.calls, 0);
        QVERIFY(!rig.Transcript().contains(QStringLiteral("P:H")));

        QTRY_COMPARE_WITH_TIMEOUT(watch.calls, 1, kRunEndsWithinMs);
        QVERIFY2(clock.elapsed() >= 800, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(watch.received.contains(QStringLiteral("COMP")), qPrintable(watch.received));
        QCOMPARE(rig.dev->Status(), CQX742::kStatusIdle);
        QVERIFY(rig.resource->HandleObj(0) == nullptr);
        QCOMPARE(rig.dev->COMObj()->RThreshold(), 0);
        QVERIFY2(rig.WaitTranscript(QStringLiteral("< P:H<CR><LF>"), kRunEndsWithinMs),
                 qPrintable(rig.Transcript()));

        // Later arrivals go to nobody: the watch has ended.
        QVERIFY(!rig.dev->IsBusy());
        QTest::qWait(50);
        QCOMPARE(watch.calls, 1);
        rig.dev->SetPlanObserver(nullptr);
    }
};

QTEST_MAIN(tst_SimProgramRun)
#include "tst_SimProgramRun.moc"
