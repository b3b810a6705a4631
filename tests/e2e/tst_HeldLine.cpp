// Every command family against a controller that holds the line (its flow control held: a full
// buffer, a hung controller, a handshake line dropped): the operator's cancel, the window's close
// and a quit each end the command within 2 s, with the status that says what happened, nothing is
// left to go out later but the stops and end marks, and once the line flows again the controller
// answers a connection test.

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include "device/CQX742.h"
#include "e2e/SimRig.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"
#include "programs/frmDoPlan.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"
#include "support/PlanSamples.h"
#include "support/TestFiles.h"
#include "terminal/TerminalDriving.h"

namespace {

constexpr int kHoldMs = 3000;        // the controller holds the line this long
constexpr int kActAfterMs = 700;     // the operator acts this long into the hold
constexpr int kEndLimitMs = 2000;    // ... and the command has ended this soon after
constexpr int kConnectAttempts = 3;  // connection tests after the hold, this far apart
constexpr int kConnectRetryMs = 500;
constexpr int kBtnWrite = 0, kBtnRead = 1;
// Commands the controller takes before the hold: the window's connection test ("!:", "F:M1D")
// and its parameter read ("F:MU").
constexpr int kConnectCommands = 3;

// Clicks the button of the visible dialog of that class whose caption is `caption` (or any).
template <typename Dialog>
bool Press(const QString& caption = QString()) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<Dialog*>(w);
        if (!d || !d->isVisible()) continue;
        if (!caption.isEmpty() && d->cmdCancel->text() != caption) continue;
        d->cmdCancel->click();
        return true;
    }
    return false;
}

}  // namespace

class tst_HeldLine : public QObject {
    Q_OBJECT

    Dlg::ScriptedDialogs dialogs;
    QTemporaryDir dir;

    void rows() {
        QTest::addColumn<QString>("family");
        // Families whose commands wait for the line and have a cancel of their own; the others
        // end at a close or a quit.
        for (const char* f : {"program write", "split run", "firmware", "terminal"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void quitRows() {
        rows();
        for (const char* f : {"small program write", "parameter write", "card read", "connection test"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }

    // Runs the family's command against a held line; `act` is called kActAfterMs into the hold.
    // Answers the main window's status afterwards; `ended` is the time from `act` to the end.
    QString RunHeld(const QString& family, const std::function<void()>& act, qint64& ended) {
        ended = -1;
        const int before =
            family == "connection test" ? 0 : kConnectCommands + (family == "terminal" ? 0 : 1);
        SimRig rig({"--baud", "38400", "--fault-hold", QString::number(kHoldMs), "--after",
                    QString::number(before + (family.contains("program write") ? 1 : 0)), "--card",
                    dir.filePath("card.csv"), "--rom-size", "40960"});
        if (!rig.Start()) return "no simulator: " + rig.Error();
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(2);
        SimRig* r = &rig;
        frmMain::SetDeviceProvider([r] { return r->dev.get(); });
        frmMain w;
        w.show();
        if (family != "connection test") {
            w.FunctionButton(4)->click();
            if (!rig.dev->Enabled()) return "not connected: " + w.StatusText();
        }
        QElapsedTimer clock;
        QTimer actor;
        actor.setSingleShot(true);
        connect(&actor, &QTimer::timeout, [&] {
            clock.start();
            act();
        });
        // The hold starts with the command: the operator acts a little later.
        actor.start(kActAfterMs);
        if (family.contains("program write")) {
            if (!w.SelectPage(frmMain::kPageProgram)) return QStringLiteral("no program page");
            w.GetPlanGridObject()->DisplayPlanData(PlanOfSize(family == "program write" ? 30000 : 6000));
            w.FunctionButton(kBtnWrite)->click();
        } else if (family == "parameter write") {
            w.FunctionButton(kBtnWrite)->click();
        } else if (family == "card read") {
            w.SelectPage(frmMain::kPageProgram);
            w.TargetTabs()->setCurrentIndex(1);
            dialogs.AnswerFile(dir.filePath("local.csv"));
            w.FunctionButton(kBtnRead)->click();
        } else if (family == "split run") {
            const QString status = [&] {
                CommandScope scope;
                return rig.dev->DoPlanFromFile(dir.filePath("long.csv"))
                           ? (CancelRequested ? QStringLiteral("○中止しました。") : QStringLiteral("◎"))
                           : QStringLiteral("●") + rig.dev->ErrMsg();
            }();
            w.SetStatusText(status + (rig.dev->HalfWrittenPlan() ? QStringLiteral("(途中)") : QString()));
            CancelRequested = false;
        } else if (family == "firmware") {
            CommandScope scope;
            rig.dev->WriteROMData(dir.filePath("fw.rom"));
            if (rig.dev->NeedsRestart()) w.SetStatusText(QStringLiteral("○restart"));
            CancelRequested = false;
        } else if (family == "terminal") {
            frmTerminal terminal(rig.dev.get(), &w);
            terminal.show();
            Type(terminal, QStringLiteral("V:"));
        } else if (family == "connection test") {
            w.FunctionButton(4)->click();
        }
        if (clock.isValid()) ended = clock.elapsed();
        const QString status = w.StatusText();
        // The quit's shutdown (the window's close) comes from the event loop.
        QTest::qWait(50);
        ResetQuitState();
        CancelRequested = false;
        frmMain::SetDeviceProvider(nullptr);
        // Once the line flows again, the controller answers (after it has taken in what was already
        // on its way to it when the line was held: at the line rate, up to a second more).
        QTest::qWait(kHoldMs);
        for (int attempt = 0; !rig.dev->ConnectTest(); ++attempt) {
            if (attempt == kConnectAttempts)
                return "no connection after the hold: " + rig.dev->ErrMsg() + "\n" + rig.Transcript();
            QTest::qWait(kConnectRetryMs);
        }
        return status;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        CQX742::SetConnectTestPauseMs(20);
        QVERIFY(!WriteTestFile(dir.filePath("card.csv"), CardFileOfSize(20000)).isEmpty());
        QVERIFY(!WriteTestFile(dir.filePath("long.csv"), CardFileOfSize(150000)).isEmpty());
        QVERIFY(!WriteTestFile(dir.filePath("fw.rom"), QByteArray(5 * 8192, 'r')).isEmpty());
    }
    void cleanupTestCase() { CQX742::SetConnectTestPauseMs(0); }

    void cancelEndsIt_data() { rows(); }
    void cancelEndsIt() {
        QFETCH(QString, family);
        qint64 ended = -1;
        const QString status = RunHeld(
            family,
            [&] {
                if (family == "program write" || family == "firmware") QVERIFY(Press<frmCommTransfer>());
                if (family == "split run") QVERIFY(Press<frmDoPlan>());
                if (family == "terminal") {
                    for (QWidget* t : QApplication::topLevelWidgets())
                        if (auto* term = qobject_cast<frmTerminal*>(t); term && term->isVisible())
                            term->reject();
                }
                // The firmware's restart request stays until the operator closes it.
                if (family == "firmware")
                    QTimer::singleShot(300,
                                       [] { QVERIFY(Press<frmCommTransfer>(QStringLiteral("閉じる"))); });
            },
            ended);
        QVERIFY2(ended >= 0 && ended < kEndLimitMs + (family == "firmware" ? 300 : 0),
                 qPrintable(QString::number(ended) + " " + status));
        if (family == "program write")
            QCOMPARE(status,
                     QStringLiteral("○中止しました。プログラム「0」は途中までしか書き込まれていません。"));
        // Cut during the first piece, the holder is half-written; given up at a held command line
        // before it (the controller may have taken "P:C1" before the hold bit), none is.
        if (family == "split run")
            QVERIFY2(status == QStringLiteral("○中止しました。(途中)") || status == QStringLiteral("○中止しました。"),
                     qPrintable(status));
        if (family == "firmware") QCOMPARE(status, QStringLiteral("○restart"));
        if (family == "terminal") QVERIFY2(!status.startsWith("no"), qPrintable(status));
    }

    void quitEndsIt_data() { quitRows(); }
    void quitEndsIt() {
        QFETCH(QString, family);
        qint64 ended = -1;
        const QString status = RunHeld(
            family, [] { RequestQuit([] {}); }, ended);
        QVERIFY2(ended >= 0 && ended < kEndLimitMs, qPrintable(QString::number(ended) + " " + status));
        QVERIFY2(!status.startsWith("no"), qPrintable(status));
        // The command's outcome, not a success (the terminal has none in the main window).
        if (family != "terminal") QVERIFY2(!status.startsWith("◎"), qPrintable(status));
    }

    // A quit on a held line cuts a program block and closes the port with its end mark unsent:
    // the controller stays inside the block. The next session's connection test still succeeds.
    void nextSessionAfterAQuitInsideABlock() {
        // Held after the connection test's two commands and the block's own command line.
        SimRig rig({"--baud", "38400", "--fault-hold", QString::number(kHoldMs), "--after", "3"});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        QVERIFY(rig.dev->ConnectTest());
        QTimer::singleShot(kActAfterMs, [] { RequestQuit([] {}); });
        {
            CommandScope scope;
            QVERIFY(!rig.dev->DownloadPlan(1, PlanOfSize(30000)));
        }
        // The quit's close: what is still waiting to go out is dropped.
        ClosePort(rig.dev->COMObj());
        ResetQuitState();
        CancelRequested = false;
        QTest::qWait(kHoldMs);
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg() + "\n" + rig.Transcript()));
    }
};

QTEST_MAIN(tst_HeldLine)
#include "tst_HeldLine.moc"
