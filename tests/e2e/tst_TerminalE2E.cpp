// The terminal against the simulated controller on a real serial port: typed commands and their
// replies, and a program run whose end both the run watch and the terminal hear.

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "device/CQX742.h"
#include "e2e/SimRig.h"
#include "platform/ISerialPortControl.h"
#include "support/QuickLine.h"
#include "terminal/TerminalDriving.h"
#include "terminal/frmTerminal.h"

namespace {
// A 1 mm move at 2 mm/s: the run lasts about half a second.
const QString kProgram = QStringLiteral(
    "0,G01,1,0,0,,,2,\r\n"
    "1,END,,,,,,,\r\n");
// The holder the program is downloaded to and then started from; both run tests use it, so
// StartPlan runs exactly what DownloadPlan stored.
constexpr int kProgramNumber = 2;
// The upper bound for every wait on the transcript, the terminal text or the run watch, well
// beyond the half-second run.
constexpr int kWaitMs = 10000;

}  // namespace

class tst_TerminalE2E : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void typedCommandAndItsReply();
    void runEndReachesWatchAndTerminal();
    void closingDuringARunKeepsTheWatch();

private:
    // Starts the rig, sets the reply and stop timeouts, then runs the connection test; a failed
    // Start returns false before the device is touched.
    bool Ready(SimRig& rig) {
        if (!rig.Start()) return false;
        rig.dev->SetTimeOut(2);
        rig.dev->SetStopTimeOut(5);
        return rig.dev->ConnectTest();
    }
};

void tst_TerminalE2E::typedCommandAndItsReply() {
    SimRig rig;
    QVERIFY2(Ready(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
    frmTerminal terminal(rig.dev.get());
    QVERIFY(terminal.Loaded());
    terminal.show();
    // The lower-case command typed here is expected on the wire as "V:" closed by CR LF.
    Type(terminal, QStringLiteral("v:"));
    QVERIFY2(rig.WaitTranscript(QStringLiteral("< V:<CR><LF>"), kWaitMs), qPrintable(rig.Transcript()));
    // The reply counts as complete once a line break ends it; its trimmed text must then appear as
    // the controller's own entry in the transcript.
    QTRY_VERIFY_WITH_TIMEOUT(terminal.ReceivedText().endsWith(QLatin1Char('\n')), kWaitMs);
    const QString version = terminal.ReceivedText().trimmed();
    QVERIFY(!version.isEmpty());
    QVERIFY2(rig.Transcript().contains(QStringLiteral("> ") + version + QStringLiteral("<CR><LF>")),
             qPrintable(rig.Transcript()));
    QVERIFY(terminal.isVisible());

    // A status query: one more line, no empty line between.
    Type(terminal, QStringLiteral("!:"));
    // Exactly two line breaks after the second command: one per reply, and no blank line between
    // them.
    QTRY_VERIFY2_WITH_TIMEOUT(terminal.ReceivedText().count(QLatin1Char('\n')) == 2,
                              qPrintable(terminal.ReceivedText() + QStringLiteral("\n--\n") + rig.Transcript()),
                              kWaitMs);
    QVERIFY(!terminal.ReceivedText().contains(QStringLiteral("\n\n")));
}

void tst_TerminalE2E::runEndReachesWatchAndTerminal() {
    SimRig rig;
    QVERIFY2(Ready(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
    EndWatch watch;
    // Registered before the program is stored and started so the end report cannot be missed, and
    // cleared at the end so the device keeps no pointer to this local watch.
    rig.dev->SetPlanObserver(&watch);
    QVERIFY2(rig.dev->DownloadPlan(kProgramNumber, kProgram), qPrintable(rig.dev->ErrMsg()));
    // Opened after the download but before the start, so the terminal and the watch are both
    // listening when the end arrives.
    frmTerminal terminal(rig.dev.get());
    terminal.show();
    QVERIFY2(rig.dev->StartPlan(kProgramNumber), qPrintable(rig.dev->ErrMsg()));
    QTRY_COMPARE_WITH_TIMEOUT(watch.ends.size(), 1, kWaitMs);
    QVERIFY(watch.ends.front().contains(QStringLiteral("COMP")));
    QVERIFY2(terminal.ReceivedText().contains(QStringLiteral("COMP")), qPrintable(terminal.ReceivedText()));
    QCOMPARE(rig.dev->Status(), CQX742::kStatusIdle);
    rig.dev->SetPlanObserver(nullptr);
}

void tst_TerminalE2E::closingDuringARunKeepsTheWatch() {
    SimRig rig;
    QVERIFY2(Ready(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
    EndWatch watch;
    rig.dev->SetPlanObserver(&watch);
    QVERIFY2(rig.dev->DownloadPlan(kProgramNumber, kProgram), qPrintable(rig.dev->ErrMsg()));
    QVERIFY2(rig.dev->StartPlan(kProgramNumber), qPrintable(rig.dev->ErrMsg()));
    {
        frmTerminal terminal(rig.dev.get());
        terminal.show();
        QTest::mouseClick(terminal.ExitButton(), Qt::LeftButton);
    }
    // Closing the terminal leaves the receive threshold at 1, so the watch below still hears the
    // run's end.
    QCOMPARE(rig.dev->COMObj()->RThreshold(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(watch.ends.size(), 1, kWaitMs);
    QCOMPARE(rig.dev->Status(), CQX742::kStatusIdle);
    rig.dev->SetPlanObserver(nullptr);
}

QTEST_MAIN(tst_TerminalE2E)
#include "tst_TerminalE2E.moc"
