// The main window's tool commands as wired by the application: the windows they open, the
// stage selection's use of the parameter page's unsaved edits, and the main window's state when
// a tool window closes.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"
#include "device/CQX742.h"
#include "device/frmQX742.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmVersion.h"
#include "parameters/CStageParam.h"
#include "parameters/StageSelection.h"
#include "parameters/frmQX742AutoSetting.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/ISerialPortControl.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"
#include "support/SimLink.h"
#include "terminal/frmTerminal.h"

namespace {
constexpr int kModalWaitMs = 10000;

// Runs act on the modal window of type T once it is up (inside its exec), then closes it if act
// left it open. seen tells whether it came up at all. The watch ends when it has acted, after
// kModalWaitMs, or when the returned handle goes (a test that expects no window drops it).
template <class T>
std::unique_ptr<QTimer> WhenModal(const std::function<void(T*)>& act, bool* seen) {
    *seen = false;
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act, seen] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window && clock.elapsed() < kModalWaitMs) return;
        timer->stop();
        if (!window) return;
        *seen = true;
        act(window);
        if (window->isVisible()) window->reject();
    });
    timer->start(10);
    return poll;
}
}  // namespace

class tst_ToolDialogs : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutConnectionTheTerminalDoesNotOpenTheVersionSaysSo();
    void detailSettingsOpensModalOverTheMainWindow();
    void stageSelectionTakesTheOpenEditAndRereadsOnlyAfterAWrite();
    void backFromAToolWindowTheMainWindowShowsTheLineAsItIs();

private:
    Dlg::ScriptedDialogs mDialogs;
    std::unique_ptr<MemoryPorts> mPorts;
    std::unique_ptr<SimLink> mLink;
    std::unique_ptr<frmMain> mWindow;
};

void tst_ToolDialogs::initTestCase() {
    // The stage table is looked for beside the executable.
    const QString table = QCoreApplication::applicationDirPath() + QLatin1Char('/') + StageTable::FileName();
    QFile::remove(table);
    QVERIFY(QFile::copy(
        qEnvironmentVariable("QX742_TEST_SOURCE_DIR") + QStringLiteral("/../src/app/StageParam.ini"), table));
    mPorts = std::make_unique<MemoryPorts>();
    mLink = std::make_unique<SimLink>(mPorts->Port(1));
    CurrentDevice = std::make_shared<CQX742>();
    ConnectMainWindow();
    frmMain::SetUnloadHook(nullptr);
    mWindow = std::make_unique<frmMain>();
    mWindow->show();
}

void tst_ToolDialogs::cleanupTestCase() {
    mWindow.reset();
    CurrentDevice.reset();
    QFile::remove(QCoreApplication::applicationDirPath() + QLatin1Char('/') + StageTable::FileName());
}

void tst_ToolDialogs::withoutConnectionTheTerminalDoesNotOpenTheVersionSaysSo() {
    QVERIFY(!CurrentDevice->Enabled());
    bool seen = true;
    auto terminalWatch = WhenModal<frmTerminal>([](frmTerminal*) {}, &seen);
    mWindow->FunctionButton(7)->setEnabled(true);
    mWindow->FunctionButton(7)->click();
    QVERIFY(!seen);  // a shown terminal would have been caught inside its modal loop
    terminalWatch.reset();

    QString firmware;
    const auto watch =
        WhenModal<frmVersion>([&firmware](frmVersion* v) { firmware = v->FirmwareVersionText(); }, &seen);
    mWindow->Action(QStringLiteral("mnuHelpVersion"))->trigger();
    QVERIFY(seen);
    QCOMPARE(firmware, QStringLiteral("(未接続)"));
}

void tst_ToolDialogs::detailSettingsOpensModalOverTheMainWindow() {
    bool seen = false;
    QWidget* owner = nullptr;
    const auto watch = WhenModal<frmQX742>([&owner](frmQX742* d) { owner = d->parentWidget(); }, &seen);
    mWindow->FunctionButton(5)->click();
    QVERIFY(seen);
    QCOMPARE(owner, static_cast<QWidget*>(mWindow.get()));
}

void tst_ToolDialogs::stageSelectionTakesTheOpenEditAndRereadsOnlyAfterAWrite() {
    mWindow->FunctionButton(4)->click();  // connection test, which reads the parameters
    QVERIFY(CurrentDevice->Enabled());
    const int entry = StageSelection::Entry(0, StageSelection::MaxSpeed);
    const int row = entry + 1;
    GridControl* grid = mWindow->Grid();
    QVERIFY(grid->TextMatrix(row, 2) != QStringLiteral("7"));

    // An edit still open in the grid reaches the block before the dialog reads it.
    grid->SetRow(row);
    grid->SetCol(2);
    mWindow->BeginCellEdit(0);
    QVERIFY(mWindow->TextEditor()->isVisible());
    mWindow->TextEditor()->setText(QStringLiteral("7"));
    mLink->TakeSent();
    bool seen = false;
    QString blockSeen;
    const auto watch = WhenModal<frmQX742AutoSetting>(
        [&](frmQX742AutoSetting*) { blockSeen = CurrentDevice->MEMSW(entry); }, &seen);
    mWindow->Action(QStringLiteral("mnuDeviceAutoConfig"))->trigger();
    QVERIFY(seen);
    QCOMPARE(blockSeen, QStringLiteral("7"));
    // Cancelled: nothing read again, the grid keeps its unsaved edit.
    QVERIFY(mLink->TakeSent().isEmpty());
    QCOMPARE(grid->TextMatrix(row, 2), QStringLiteral("7"));

    // A write: the page reads the block back from the controller.
    const auto writeWatch = WhenModal<frmQX742AutoSetting>(
        [](frmQX742AutoSetting* d) {
            d->ActionType(0)->setChecked(true);
            d->ChooseStage(d->StageType()->itemText(0));
            d->Function(0)->click();
        },
        &seen);
    mWindow->Action(QStringLiteral("mnuDeviceAutoConfig"))->trigger();
    QVERIFY(seen);
    const QByteArray sent = mLink->TakeSent();
    QVERIFY2(sent.contains("F:MD\r\n"), sent.constData());
    QVERIFY2(sent.indexOf("F:MU") > sent.indexOf("F:MD"), sent.constData());
    QCOMPARE(grid->TextMatrix(row, 2), QString::fromStdString(mLink->Sim().Parameters()[entry]));
    QVERIFY(!CurrentDevice->Axes(1)->StageID().isEmpty());
    QCOMPARE(CurrentDevice->Axes(3)->StageID(), CurrentDevice->Axes(1)->StageID());
}

void tst_ToolDialogs::backFromAToolWindowTheMainWindowShowsTheLineAsItIs() {
    // No activation of the main window is relied on: offscreen there is none.
    QPushButton* terminal = mWindow->FunctionButton(7);
    mWindow->FunctionButton(4)->click();
    QVERIFY(CurrentDevice->Enabled());
    QVERIFY(terminal->isEnabled());

    // Detail settings closed unsaved leave the line and its status as they were.
    QCOMPARE(mWindow->StatusText(), QStringLiteral("◎接続テスト成功"));
    bool seen = false;
    {
        const auto cancelWatch = WhenModal<frmQX742>([](frmQX742* d) { d->Function(1)->click(); }, &seen);
        mWindow->FunctionButton(5)->click();
        QVERIFY(seen);
    }
    QVERIFY(CurrentDevice->Enabled());
    QCOMPARE(mWindow->StatusText(), QStringLiteral("◎接続テスト成功"));

    // Saved detail settings close the port, and the status bar no longer tells of a connection.
    seen = false;
    const auto watch = WhenModal<frmQX742>([](frmQX742* d) { d->Function(0)->click(); }, &seen);
    mWindow->FunctionButton(5)->click();
    QVERIFY(seen);
    QVERIFY(!CurrentDevice->Enabled());
    QVERIFY(!terminal->isEnabled());
    QCOMPARE(mWindow->StatusText(), QStringLiteral("◎詳細設定を保存しました。接続テストを行ってください。"));

    // The line goes away while a tool window is open: said when it closes.
    mWindow->FunctionButton(4)->click();
    QVERIFY(terminal->isEnabled());
    const QString reason = QStringLiteral("the adapter was unplugged");
    const auto lostLineWatch = WhenModal<frmQX742AutoSetting>(
        [&reason](frmQX742AutoSetting*) {
            ISerialPortControl* port = CurrentDevice->COMObj();
            port->SetPortOpen(false);
            emit port->LineLost(reason);
        },
        &seen);
    mWindow->Action(QStringLiteral("mnuDeviceAutoConfig"))->trigger();
    QVERIFY(seen);
    QCOMPARE(mWindow->StatusText(), QStringLiteral("●") + reason);
    QVERIFY(!terminal->isEnabled());
    QVERIFY(mWindow->FunctionButton(4)->isEnabled());  // a new connection test is the way back
}

QTEST_MAIN(tst_ToolDialogs)
#include "tst_ToolDialogs.moc"
