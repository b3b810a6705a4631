// The main window's split execution and firmware update commands, through its menu, as wired by
// the application: the window takes no other command meanwhile, and a close request cancels a
// split run or a firmware update (the tool quits once it has ended).

#include <QtTest/qtestspontaneevent.h>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"
#include "device/CQX742.h"
#include "mainwindow/MainWindowRules.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"
#include "support/SplitController.h"
#include "support/TestFiles.h"

namespace {

// Watchers a test leaves unanswered (a dialog that must not show) die with it: they capture its
// locals.
std::unique_ptr<QObject> gWatchers;

// Once the modal dialog named `dialog` shows: run `fill` on it, then press `button`.
void WhenShown(const QString& dialog, const QString& button, std::function<void(QWidget*)> fill = {}) {
    // Each watcher timer is a child of gWatchers, so cleanup()'s reset deletes any timer still
    // polling, together with the lambda and whatever test locals `fill` captured; the parent is
    // created again on first use after each reset.
    if (!gWatchers) gWatchers = std::make_unique<QObject>();
    auto* timer = new QTimer(gWatchers.get());
    // The check runs every 20 ms inside the dialog's own exec loop, because the trigger that opens
    // it blocks there; a modal with another objectName is skipped and polling goes on.
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != dialog) return;
        // The timer is stopped before `fill` and the click, so a click that opens a further modal
        // or nests another event loop cannot fire this watcher a second time; deleteLater is used
        // because this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        if (fill) fill(modal);
        // With no button of that name nothing is pressed, and since the timer has already stopped,
        // the dialog stays open.
        if (auto* b = modal->findChild<QPushButton*>(button)) b->click();
    });
    timer->start(20);
}

// Line i is "i,G04,,,,,,,1\r\n", 14 bytes plus the digits of i; for 9000 lines that is 9000×14 +
// (9 + 180 + 2700 + 32004) = 160893 bytes.
QByteArray Program(int lines) {
    QByteArray out;
    for (int i = 1; i <= lines; ++i)
        out += QByteArray::number(i) + ",G04,,,,,,,1\r\n";
    return out;
}

}  // namespace

// The fixture shares one in-memory port 1 across all tests. init() clears the cancel flag, the
// quit state and the port's written bytes left by the previous test. The unload hook counts
// unloads and records whether a command was still active when one happened.
class TestToolCommands : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    // Owned by the fixture and deleted in cleanupTestCase.
    MemoryPorts* mPorts = nullptr;
    // Port 1, the port the device is set to in initTestCase.
    MemorySerialPort* mPort = nullptr;
    QTemporaryDir mDir;
    QString mPlan;
    // Incremented by the unload hook; reset to 0 by init().
    int mUnloads = 0;
    // Holds the value of CommandScope::Active() at the most recent unload, so it is true only if
    // the tool unloaded while a command still held the line.
    bool mUnloadedInCommand = false;

    // The caller owns the window. Tests that close it mid-command hold a QPointer and delete
    // guard.data(), and deleting a null pointer does nothing.
    frmMain* NewWindow() {
        auto* w = new frmMain;
        w->show();
        return w;
    }

    // The far end of a firmware update: it starts on "F:ROM" and takes the image into data;
    // atFirstPiece runs once the first 8192 bytes have arrived.
    void TakeImage(QByteArray& data, std::function<void()> atFirstPiece) {
        // The flag is shared so that every call of the copied responder sees the same state.
        auto started = std::make_shared<bool>(false);
        // data is captured by reference, so callers install another responder before their local
        // data goes out of scope, as the firmware tests do at their end.
        mPort->SetResponder([&data, started, atFirstPiece](MemorySerialPort& p, const QByteArray& written) {
            // Until exactly "F:ROM\r\n" arrives, writes are neither answered nor stored; that
            // command itself is never added to data.
            if (!*started) {
                *started = written == "F:ROM\r\n";
                if (*started) p.PeerWrite("Started\r\n");
                return;
            }
            data += written;
            // It fires only when the size equals 8192 exactly; a write that jumps past that total,
            // such as 8000 then 400 bytes, never triggers it.
            if (data.size() == 8192) atFirstPiece();
        });
    }

private slots:
    void initTestCase() {
        mPorts = new MemoryPorts;
        mPort = mPorts->Port(1);
        CurrentDevice = std::make_shared<CQX742>();
        CurrentDevice->SetPortNumber(1);
        // Only "!:" is answered, with "R\r\n", which is enough for the ConnectTest below; later
        // tests put this responder back after replacing it.
        mPort->SetResponder(MemorySerialPort::LineResponder(
            [](const QByteArray& line) { return line == "!:" ? QByteArray("R\r\n") : QByteArray(); }));
        QVERIFY(CurrentDevice->ConnectTest());
        ConnectMainWindow();
        frmMain::SetUnloadHook([this] {
            ++mUnloads;
            mUnloadedInCommand = CommandScope::Active();
        });
        // 160893 bytes: three pieces.
        mPlan = WriteTestFile(mDir.filePath(QStringLiteral("big.csv")), Program(9000));
        QVERIFY(!mPlan.isEmpty());
    }
    void cleanupTestCase() {
        frmMain::SetUnloadHook({});
        CurrentDevice.reset();
        delete mPorts;
    }
    // Earlier tests cancel or quit, which leaves these globals set. Draining the port means that
    // Written() comparisons see only the current test's bytes.
    void init() {
        CancelRequested = false;
        ResetQuitState();
        mUnloads = 0;
        mUnloadedInCommand = false;
        mPort->TakeWritten();
    }
    // Deletes watchers whose dialog never showed, before their captured locals are gone.
    void cleanup() { gWatchers.reset(); }

    void splitRunTakesNoOtherCommand() {
        std::unique_ptr<frmMain> window(NewWindow());
        SplitController far(mPort);
        bool buttonEnabled = true, holderEnabled = true, menuItemEnabled = true, dialogCancelEnabled = false;
        // Checked when the second piece starts, that is the second "P:S", while the run is still
        // in progress and the window should refuse commands.
        far.onCommand = [&](const QByteArray& command, int count) {
            if (command != "P:S" || count != 2) return;
            buttonEnabled = window->FunctionButton(MainRules::kBtnWrite)->isEnabled();
            holderEnabled = window->PlanNumberButton(0)->isEnabled();
            menuItemEnabled = window->Action(QStringLiteral("mnuFileOpen"))->isEnabled();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("frmDoPlan"))
                    dialogCancelEnabled =
                        w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->isEnabled();
            // A second start from the menu is inert.
            window->Action(QStringLiteral("mnuToolFileDo"))->trigger();
        };
        WhenShown(QStringLiteral("frmDoPlanConfirm"), QStringLiteral("cmdD0"), [this](QWidget* d) {
            d->findChild<QLineEdit*>(QStringLiteral("txtFileName"))->setText(mPlan);
        });
        // The trigger returns only after the whole run, so the checks below see its end state.
        window->Action(QStringLiteral("mnuToolFileDo"))->trigger();
        QCOMPARE(window->StatusText(), QStringLiteral("◎プログラム実行完了"));
        // Three pieces started on holders 1, 2 and 1, for the 160893-byte file.
        QCOMPARE(far.startedHolders, (QList<int>{1, 2, 1}));
        QCOMPARE(far.Count("P:R"), 1);
        QVERIFY(!buttonEnabled);
        QVERIFY(!holderEnabled);
        QVERIFY(!menuItemEnabled);
        QVERIFY(dialogCancelEnabled);
        // Once the run has ended, the menu is enabled again.
        QVERIFY(window->Action(QStringLiteral("mnuFileOpen"))->isEnabled());
        QCOMPARE(window->mDoPlanFileName, mPlan);
    }

    // Cancelling at the confirmation stores no file name, leaves the status text as it was and
    // writes nothing to the port.
    void splitRunNotStartedWithoutAFile() {
        std::unique_ptr<frmMain> window(NewWindow());
        window->SetStatusText(QStringLiteral("before"));
        WhenShown(QStringLiteral("frmDoPlanConfirm"), QStringLiteral("cmdCancel"));
        window->Action(QStringLiteral("mnuToolFileDo"))->trigger();
        QVERIFY(window->mDoPlanFileName.isEmpty());
        QCOMPARE(window->StatusText(), QStringLiteral("before"));
        QCOMPARE(mPort->Written(), QByteArray());
    }

    void emptyFileNameKeepsTheConfirmation() {
        Dlg::ScriptedDialogs dialogs;
        std::unique_ptr<frmMain> window(NewWindow());
        bool stillShown = false;
        WhenShown(QStringLiteral("frmDoPlanConfirm"), QStringLiteral("cmdD0"));
        // After 400 ms, the empty-name press must have left the confirmation open; it is then
        // cancelled so that the trigger can return.
        QTimer::singleShot(400, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            stillShown = modal && modal->objectName() == QLatin1String("frmDoPlanConfirm");
            if (modal) modal->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        });
        window->Action(QStringLiteral("mnuToolFileDo"))->trigger();
        QVERIFY(stillShown);
        QCOMPARE(dialogs.Messages(), QStringList{QStringLiteral("文字列を入力してください。")});
        QCOMPARE(mPort->Written(), QByteArray());
    }

    // Closing the window mid-run stops the piece that runs and quits once the run has ended.
    void closeDuringSplitRunCancelsThenQuits() {
        auto* window = NewWindow();
        QPointer<frmMain> guard(window);
        SplitController far(mPort);
        // The 2000 ms delay keeps the second piece running when the close arrives.
        far.compDelayMs = 2000;
        far.onCommand = [&](const QByteArray& command, int count) {
            // The close is deferred out of the controller callback to the event loop.
            if (command == "P:S" && count == 2) QTimer::singleShot(0, [window] { window->close(); });
        };
        WhenShown(QStringLiteral("frmDoPlanConfirm"), QStringLiteral("cmdD0"), [this](QWidget* d) {
            d->findChild<QLineEdit*>(QStringLiteral("txtFileName"))->setText(mPlan);
        });
        window->Action(QStringLiteral("mnuToolFileDo"))->trigger();
        QVERIFY(guard);
        // When the trigger returns, the tool has not unloaded; the unload comes later (checked at
        // 493) and outside any command scope.
        QCOMPARE(mUnloads, 0);
        QCOMPARE(window->StatusText(), QStringLiteral("○中止しました。"));
        // A cancelled run ends with "P:E" then "P:H".
        QCOMPARE(far.commands.mid(far.commands.size() - 2), (QList<QByteArray>{"P:E", "P:H"}));
        QCOMPARE(far.startedHolders.size(), 2);
        QTRY_COMPARE(mUnloads, 1);
        QVERIFY(!mUnloadedInCommand);
        delete guard.data();
    }

    // The line goes away during a split run: once the run has ended, the window shows the controller
    // as not connected instead of the buttons it had before the run.
    void lineLostDuringSplitRunLeavesTheWindowNotConnected() {
        std::unique_ptr<frmMain> window(NewWindow());
        SplitController far(mPort);
        far.onCommand = [&](const QByteArray& command, int count) {
            // The line is lost when the first piece starts.
            if (command == "P:S" && count == 1) emit mPort->LineLost(QStringLiteral("gone"));
        };
        QVERIFY(window->FunctionButton(MainRules::kBtnRemote)->isEnabled());
        WhenShown(QStringLiteral("frmDoPlanConfirm"), QStringLiteral("cmdD0"), [this](QWidget* d) {
            d->findChild<QLineEdit*>(QStringLiteral("txtFileName"))->setText(mPlan);
        });
        window->Action(QStringLiteral("mnuToolFileDo"))->trigger();
        QVERIFY(!CurrentDevice->Enabled());
        for (int button : {MainRules::kBtnRemote, MainRules::kBtnTerminal, MainRules::kBtnInitMemsw})
            QVERIFY2(!window->FunctionButton(button)->isEnabled(), qPrintable(QString::number(button)));
        // Reconnects so that later tests find the shared port usable.
        QVERIFY(CurrentDevice->ConnectTest());
    }

    // Closing the window during a firmware update cancels the transfer at once, as its button would
    // (the controller then needs a restart), and the tool quits once the command has ended.
    void closeDuringFirmwareUpdateCancelsIt() {
        Dlg::ScriptedDialogs dialogs;
        const QString rom =
            WriteTestFile(mDir.filePath(QStringLiteral("fw.rom")), QByteArray(3 * 8192, '\x1a'));
        dialogs.AnswerFile(rom);
        std::unique_ptr<frmMain> window(NewWindow());
        QByteArray data;
        TakeImage(data, [&] { window->close(); });
        bool completed = false;
        WhenShown(QStringLiteral("frmROMUpdateConfirmation"), QStringLiteral("cmdOK"));
        WhenShown(QStringLiteral("frmROMUpdateComplete"), QStringLiteral("cmdOK"),
                  [&completed](QWidget*) { completed = true; });
        window->Action(QStringLiteral("mnuFileWriteROMData"))->trigger();
        // The completion dialog never showed.
        QVERIFY(!completed);
        QCOMPARE(data.size(), 8192);
        QVERIFY(CurrentDevice->NeedsRestart());
        QTRY_COMPARE(mUnloads, 1);
        // This restores the shared state: the quit state, the cancel flag, the plain responder in
        // place of TakeImage's, and a connection.
        ResetQuitState();
        CancelRequested = false;
        mPort->SetResponder(MemorySerialPort::LineResponder(
            [](const QByteArray& line) { return line == "!:" ? QByteArray("R\r\n") : QByteArray(); }));
        CQX742::SetConnectTestPauseMs(20);
        QVERIFY(CurrentDevice->ConnectTest());
        CQX742::SetConnectTestPauseMs(0);
    }

    // 終了 (button or menu) and the progress windows' close boxes stay usable while a split run or a
    // firmware update makes the main window inert: a quit cancels first and ends the tool after the
    // command; a progress window's close box cancels as its button does.
    void quitAndCloseBoxesDuringLongCommands_data() {
        // Six rows, two commands by three ways, named for example "split, quit button".
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("how");
        for (const char* command : {"split", "firmware"})
            for (const char* how : {"quit button", "quit menu", "progress close box"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(command, how))) << command << how;
    }
    void quitAndCloseBoxesDuringLongCommands() {
        QFETCH(QString, command);
        QFETCH(QString, how);
        Dlg::ScriptedDialogs dialogs;
        auto* window = NewWindow();
        QPointer<frmMain> guard(window);
        bool usable = false;
        // act records whether both quit controls are enabled at that moment, then takes the chosen
        // way.
        const auto act = [&] {
            QAction* menuQuit = window->Action(QStringLiteral("mnuFileQuit"));
            QPushButton* quit = window->FunctionButton(MainRules::kBtnQuit);
            usable = quit->isEnabled() && menuQuit->isEnabled();
            if (how == "quit button") quit->click();
            if (how == "quit menu") menuQuit->trigger();
            if (how == "progress close box") {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && (w->objectName() == QLatin1String("frmDoPlan") ||
                                           w->objectName() == QLatin1String("frmCommTransfer"))) {
                        // As the window system's close box sends it.
                        QCloseEvent close;
                        // Marked spontaneous, the event takes the path of a window-system close
                        // box, not the one of close() called from code.
                        QSpontaneKeyEvent::setSpontaneous(&close);
                        qApp->notify(w, &close);
                    }
            }
        };
        std::unique_ptr<SplitController> far;
        QByteArray data;
        const QByteArray image(3 * 8192, '\x1a');
        if (command == "split") {
            far = std::make_unique<SplitController>(mPort);
            far->compDelayMs = 2000;
            far->onCommand = [&](const QByteArray& c, int count) {
                // act is deferred out of the controller callback, at the start of the second
                // piece.
                if (c == "P:S" && count == 2) QTimer::singleShot(0, act);
            };
            WhenShown(QStringLiteral("frmDoPlanConfirm"), QStringLiteral("cmdD0"), [this](QWidget* d) {
                d->findChild<QLineEdit*>(QStringLiteral("txtFileName"))->setText(mPlan);
            });
            window->Action(QStringLiteral("mnuToolFileDo"))->trigger();
            QCOMPARE(far->Count("P:E"), 1);
            QCOMPARE(far->startedHolders.size(), 2);
        } else {
            dialogs.AnswerFile(WriteTestFile(mDir.filePath(QStringLiteral("fw.rom")), image));
            // act runs when the first 8192 bytes have arrived.
            TakeImage(data, [&] { QTimer::singleShot(0, act); });
            WhenShown(QStringLiteral("frmROMUpdateConfirmation"), QStringLiteral("cmdOK"));
            // The cut image's notice is closed as it is read.
            QTimer notice;
            connect(&notice, &QTimer::timeout, [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->objectName() == QLatin1String("frmCommTransfer"))
                        if (auto* b = w->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
                            b && b->text() == QStringLiteral("閉じる"))
                            b->click();
            });
            notice.start(50);
            window->Action(QStringLiteral("mnuFileWriteROMData"))->trigger();
            // The transfer stopped short of the 24576-byte image.
            QVERIFY(data.size() < image.size());
            QVERIFY(CurrentDevice->NeedsRestart());
        }
        QVERIFY(usable);
        // A close box only cancels. After 100 ms there is still no unload, while either quit ends
        // in one unload outside the command.
        if (how == "progress close box") {
            QTest::qWait(100);
            QCOMPARE(mUnloads, 0);
            if (command == "split") QCOMPARE(window->StatusText(), QStringLiteral("○中止しました。"));
        } else {
            QTRY_COMPARE(mUnloads, 1);
            QVERIFY(!mUnloadedInCommand);
        }
        // Cleanup as at the end of the firmware test, reconnecting only if the line was dropped.
        delete guard.data();
        ResetQuitState();
        CancelRequested = false;
        mPort->SetResponder(MemorySerialPort::LineResponder(
            [](const QByteArray& line) { return line == "!:" ? QByteArray("R\r\n") : QByteArray(); }));
        if (!CurrentDevice->Enabled()) QVERIFY(CurrentDevice->ConnectTest());
    }

    // With the line held at the firmware update's first command, a quit ends the update: the held
    // command is dropped and never starts a flashing after the hold.
    void quitWhileTheUpdateCommandIsHeld() {
        Dlg::ScriptedDialogs dialogs;
        dialogs.AnswerFile(WriteTestFile(mDir.filePath(QStringLiteral("fw.rom")), QByteArray(8192, '\x1a')));
        auto* window = NewWindow();
        QPointer<frmMain> guard(window);
        mPort->TakeWritten();
        // Writes are queued on the port and not delivered while the output is held.
        mPort->SetHoldOutput(true);
        WhenShown(QStringLiteral("frmROMUpdateConfirmation"), QStringLiteral("cmdOK"));
        // At 300 ms, while the update command is still held, quit is pressed.
        QTimer::singleShot(300, [&] { window->FunctionButton(MainRules::kBtnQuit)->click(); });
        window->Action(QStringLiteral("mnuFileWriteROMData"))->trigger();
        QTRY_COMPARE(mUnloads, 1);
        mPort->SetHoldOutput(false);
        // Output is released and given 100 ms, so any queued command would have gone out by the
        // check below.
        QTest::qWait(100);
        QVERIFY2(!mPort->TakeWritten().contains("F:ROM"), "the held command went out after the quit");
        delete guard.data();
        ResetQuitState();
        CancelRequested = false;
    }
};

QTEST_MAIN(TestToolCommands)
#include "tst_ToolCommands.moc"
