// The main window driven through its buttons, menus and keys against the simulated controller on a
// pseudo-terminal: what the operator sees in the window and what the controller received.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "SimController.h"
#include "device/CQX742.h"
#include "e2e/SimRig.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"
#include "support/PlanSamples.h"
#include "support/QuickLine.h"
#include "support/TestFiles.h"

namespace {
constexpr int kTranscriptWaitMs = 3000;
constexpr int kRunEndsWithinMs = 8000;
constexpr int kCardBufferSize = 16384;  // a card read above this shows its progress
constexpr int kHolderA = 10;            // holder button "A": program number 11, 4096 bytes
constexpr int kHolder3 = 3;             // holder button "3": program number 4

const QString kRunCaption = QStringLiteral("プログラム実行(&G)");
const QString kStopCaption = QStringLiteral("プログラム中止(&C)");
const QString kRunningStatus = QStringLiteral("...駆動プログラム実行中です...");
const QString kArcMessage = QStringLiteral("円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。");

// Every cell below the heading, row by row.
QStringList Cells(GridControl* grid) {
    QStringList rows;
    for (int r = grid->FixedRows(); r < grid->Rows(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->Cols(); ++c)
            row << grid->TextMatrix(r, c);
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

// Watches for the transfer progress dialog while a command runs inside the event loop.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(bool pressCancel) : mPressCancel(pressCancel) {
        connect(&mTimer, &QTimer::timeout, this, [this] { Look(); });
        mTimer.start(10);
    }
    bool seen = false;
    bool pressed = false;
    QString title;
    QString label;
    int maximum = -1;
    int highest = -1;

private:
    void Look() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<frmCommTransfer*>(top);
            if (!d || !d->isVisible()) continue;
            seen = true;
            title = d->windowTitle();
            label = d->lblStatus->text();
            maximum = d->prgStatus->maximum();
            highest = qMax(highest, d->prgStatus->value());
            if (mPressCancel && !pressed) {
                QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
                pressed = true;
            }
        }
    }
    bool mPressCancel;
    QTimer mTimer;
};
}  // namespace

class tst_MainWindowE2E : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    Dlg::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<SimRig> rig;
    std::unique_ptr<frmMain> w;

    // Starts the simulator and opens the window on it, not yet connected.
    bool Open(const QStringList& simArgs = {}) {
        rig = std::make_unique<SimRig>(simArgs);
        if (!rig->Start()) {
            qWarning("%s", qPrintable(rig->Error()));
            return false;
        }
        rig->dev->SetTimeOut(1);
        rig->dev->SetStopTimeOut(5);
        SimRig* r = rig.get();
        frmMain::SetDeviceProvider([r] { return r->dev.get(); });
        w = std::make_unique<frmMain>();
        w->show();
        dialogs.Clear();
        return QTest::qWaitForWindowExposed(w.get());
    }

    void Connect() {
        Click(4);
        QCOMPARE(w->StatusText(), QStringLiteral("◎接続テスト成功"));
    }

    QPushButton* Btn(int n) { return w->FunctionButton(n); }
    GridControl* Grid() { return w->Grid(); }

    void Click(int n) {
        QVERIFY2(Btn(n)->isEnabled(), qPrintable(QStringLiteral("button %1 disabled").arg(n)));
        QTest::mouseClick(Btn(n), Qt::LeftButton);
    }

    void ClickTab(QTabBar* tabs, int index) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    void SelectHolder(int index) {
        QTest::mouseClick(w->PlanNumberButton(index), Qt::LeftButton);
        QCOMPARE(w->GetPlanNumber(), index + 1);
    }

    // Loads a program into the grid as the operator does: File > Open with a program file.
    void OpenPlan(const QString& text) {
        const QString path = dir.filePath(QStringLiteral("plan.csv"));
        QVERIFY(!WriteTestFile(path, "[Plan]\r\n" + text.toLatin1()).isEmpty());
        dialogs.AnswerFile(path);
        w->Action(QStringLiteral("mnuFileOpen"))->trigger();
        QVERIFY(w->IsProgramPage());
        QCOMPARE(w->StatusText(), QStringLiteral("◎プログラム・ファイルを読み込みました。"));
        dialogs.Clear();
    }

    // The enabling of the function buttons, the holder buttons and the target tabs.
    void ExpectEnabled(const char* state, const QList<int>& on, bool holders) {
        for (int n : {0, 1, 2, 4, 5, 6, 7, 9})
            QVERIFY2(Btn(n)->isEnabled() == on.contains(n),
                     qPrintable(QStringLiteral("%1: button %2").arg(QLatin1String(state)).arg(n)));
        QVERIFY2(Btn(8)->isEnabled(), state);
        for (int i = 0; i < 16; ++i)
            QVERIFY2(w->PlanNumberButton(i)->isEnabled() == holders,
                     qPrintable(QStringLiteral("%1: holder %2").arg(QLatin1String(state)).arg(i)));
        QVERIFY2(w->TargetTabs()->isEnabled() == holders, state);
    }

    // An in-place editor starts inside the current cell.
    bool OverCurrentCell(QWidget* editor) {
        const QRect cell = Grid()->CellRect();
        const QRect onScreen(Grid()->mapToGlobal(cell.topLeft()), cell.size());
        return onScreen.contains(editor->mapToGlobal(QPoint(0, 0)));
    }

    // Types into the current parameter's text box and stores it with Enter.
    void TypeValue(int row, const QString& text) {
        Grid()->SetRow(row);
        Grid()->SetCol(2);
        QTest::keyClick(Grid(), text.at(0).toLatin1());
        QVERIFY(w->TextEditor()->isVisible());
        QVERIFY(OverCurrentCell(w->TextEditor()));
        QTest::keyClicks(w->TextEditor(), text.mid(1));
        QTest::keyClick(w->TextEditor(), Qt::Key_Return);
        QVERIFY(!w->TextEditor()->isVisible());
        QCOMPARE(Grid()->TextMatrix(row, 2), text);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void cleanup() {
        // Whatever the window did, the controller knew every command it was sent and...
        const QString log = rig ? rig->Transcript() : QString();
        w.reset();
        frmMain::SetDeviceProvider(nullptr);
        rig.reset();
        CancelRequested = false;
        // ...took each one as it came: framed with CR LF, in the order a run needs, nothing stray.
        for (const char* note :
             {"# refused", "# out of order", "# line without CR", "# empty line", "# stray Ctrl-Z"})
            QVERIFY2(!log.contains(QLatin1String(note)), qPrintable(note + (": " + log)));
    }

    // Unconnected, the window offers the test only; the first test reads the parameter block into
    // the grid over what it showed, the second does not read again.
    void connectionTestReadsParametersIntoTheGrid() {
        QVERIFY(Open());
        QCOMPARE(w->PageTabs()->currentIndex(), frmMain::kPageParameters);
        ExpectEnabled("not connected", {4, 5}, false);
        TypeValue(3, QStringLiteral("99"));

        Connect();
        QVERIFY(rig->dev->Enabled());
        QVERIFY(!w->mNeedMEMSWRead);
        QCOMPARE(rig->Transcript().count(QStringLiteral("< F:MU<CR><LF>")), 1);
        QCOMPARE(Grid()->TextMatrix(3, 2), QStringLiteral("10"));
        const std::vector<std::string> defaults = qxsim::DefaultParameters();
        for (int row = 1; row <= 67; ++row)
            QCOMPARE(Grid()->TextMatrix(row, 2),
                     QString::fromStdString(defaults[static_cast<size_t>(row - 1)]));
        ExpectEnabled("connected, parameters", {0, 1, 4, 5, 6, 7, 9}, false);

        ClickTab(w->PageTabs(), frmMain::kPageProgram);
        QVERIFY(w->IsProgramPage());
        ExpectEnabled("connected, program", {0, 1, 2, 4, 5, 6, 7}, true);
        ClickTab(w->TargetTabs(), 1);
        ExpectEnabled("connected, card", {1, 2, 4, 5, 6, 7}, true);
        ClickTab(w->TargetTabs(), 0);
        ExpectEnabled("connected, internal", {0, 1, 2, 4, 5, 6, 7}, true);

        ClickTab(w->PageTabs(), frmMain::kPageParameters);
        Connect();
        QCOMPARE(rig->Transcript().count(QStringLiteral("< F:MU<CR><LF>")), 1);
        QVERIFY(dialogs.Messages().isEmpty());
    }

    // One value typed in the yellow text box and one chosen from the value list go out in the block
    // exactly as shown, and the controller keeps them.
    void editedParametersAreWrittenAsShown() {
        QVERIFY(Open());
        Connect();
        TypeValue(3, QStringLiteral("25"));

        Grid()->SetRow(2);
        Grid()->SetCol(2);
        QTest::keyClick(Grid(), 'x');
        QListWidget* list = w->ListEditor();
        QVERIFY(list->isVisible());
        QVERIFY(OverCurrentCell(list));
        QVERIFY(!w->TextEditor()->isVisible());
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), QStringLiteral("LO"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QVERIFY(!list->isVisible());
        QCOMPARE(Grid()->TextMatrix(2, 2), QStringLiteral("LO"));

        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("◎パラメータの書き込みに成功しました。"));
        std::vector<std::string> expected = qxsim::DefaultParameters();
        expected[1] = "LO";
        expected[2] = "25";
        QString block;
        for (const std::string& v : expected)
            block += (block.isEmpty() ? "" : ",") + QString::fromStdString(v);
        QVERIFY2(rig->WaitTranscript(QStringLiteral("# parameter block: 67 values received, 67 stored"),
                                     kTranscriptWaitMs),
                 qPrintable(rig->Transcript()));
        const QString log = rig->Transcript();
        const QString sent = QStringLiteral("< F:MD<CR><LF>\n");
        const int at = log.indexOf(sent);
        QVERIFY2(at >= 0, qPrintable(log));
        // The next received entry is the block, ended by Ctrl-Z.
        const QString entry = QStringLiteral(" < ") + block + QStringLiteral("<SUB>\n");
        const int blockAt = log.indexOf(entry, at);
        QVERIFY2(blockAt > at, qPrintable(log));
        QVERIFY(!log.mid(at + sent.size(), blockAt - at - sent.size()).contains(QStringLiteral(" < ")));

        // Read back over a clobbered grid: the controller kept both.
        TypeValue(3, QStringLiteral("7"));
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("◎パラメータを読み出しました。"));
        QCOMPARE(Grid()->TextMatrix(2, 2), QStringLiteral("LO"));
        QCOMPARE(Grid()->TextMatrix(3, 2), QStringLiteral("25"));
    }

    void programWrittenToHolder3ReadsBackTheSameRows() {
        QVERIFY(Open());
        Connect();
        const QString text = PlanOf({"1,G90,,,,,,,", "2,G01,10,20,,,,100,", "3,G04,,,,,,,200", "4,G91,,,,,,,",
                                     "5,G01,-1.5,,2,,,50,", "6,END,,,,,,,"});
        OpenPlan(text);
        const QStringList rows = Cells(Grid());
        QCOMPARE(rows.size(), 6);
        SelectHolder(kHolder3);
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));
        QVERIFY2(rig->WaitTranscript(QStringLiteral("# program 4 stored: %1 bytes\n").arg(text.size()),
                                     kTranscriptWaitMs),
                 qPrintable(rig->Transcript()));
        QString wire = text;
        wire.replace(QStringLiteral("\r"), QStringLiteral("<CR>"))
            .replace(QStringLiteral("\n"), QStringLiteral("<LF>"));
        QVERIFY2(rig->Transcript().contains(QStringLiteral("< F:P4D<CR><LF>\n")),
                 qPrintable(rig->Transcript()));
        QVERIFY2(rig->Transcript().contains(QStringLiteral(" < ") + wire + QStringLiteral("<SUB>\n")),
                 qPrintable(rig->Transcript()));
        ExpectEnabled("after write", {0, 1, 2, 4, 5, 6, 7}, true);

        // Emptied through the edit menu, then read back from the same holder.
        w->Action(QStringLiteral("mnuEditItem3"))->trigger();
        QVERIFY(Cells(Grid()) != rows);
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("◎プログラムを読み出しました。"));
        QVERIFY(rig->Transcript().contains(QStringLiteral("< F:P4U<CR><LF>")));
        QCOMPARE(Cells(Grid()), rows);
        QCOMPARE(w->GetPlanGridObject()->GetPlanString(), text);
        QVERIFY(dialogs.Messages().isEmpty());
    }

    // Refusals before anything goes out: a faulty arc line (which also holds the page), and a
    // program one byte over holder "A"'s limit; a program of exactly the limit is stored whole.
    void writeRefusalsSendNothing() {
        QVERIFY(Open());
        // The largest holder's 64 KB would take 17 s at the controller's line rate.
        UseFastLine(*rig->dev);
        Connect();
        OpenPlan(PlanOf({"1,G90,,,,,,,", "2,G02,1,2,3,5,,,", "3,END,,,,,,,"}));
        const int logSize = rig->Transcript().size();
        Click(0);
        QCOMPARE(dialogs.Messages(), QStringList{kArcMessage});
        QCOMPARE(dialogs.Log().back().style & 0x70, int(Dlg::Exclamation));
        QCOMPARE(Grid()->Row(), 2);
        ClickTab(w->PageTabs(), frmMain::kPageParameters);
        QVERIFY(w->IsProgramPage());
        QCOMPARE(w->PageTabs()->currentIndex(), frmMain::kPageProgram);
        QCOMPARE(dialogs.Messages(), (QStringList{kArcMessage, kArcMessage}));
        QTest::qWait(100);
        QCOMPARE(rig->Transcript().size(), logSize);

        dialogs.Clear();
        OpenPlan(PlanOfSize(4097));
        SelectHolder(kHolderA);
        Click(0);
        QCOMPARE(dialogs.Messages(),
                 QStringList{QStringLiteral("プログラムサイズが制限を超えています。\r\nプログラムサイズ：4,"
                                            "097byte\r\n制限サイズ：4,096byte")});
        QTest::qWait(100);
        QCOMPARE(rig->Transcript().size(), logSize);
        ExpectEnabled("after refusal", {0, 1, 2, 4, 5, 6, 7}, true);

        dialogs.Clear();
        OpenPlan(PlanOfSize(4096));
        Click(0);
        QVERIFY(dialogs.Messages().isEmpty());
        QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));
        QVERIFY2(rig->WaitTranscript(QStringLiteral("# program 11 stored: 4096 bytes\n"), kTranscriptWaitMs),
                 qPrintable(rig->Transcript()));

        // The largest holder at its limit: stored whole over the line and read back alike.
        const QString largest = PlanOfSize(65536);
        OpenPlan(largest);
        SelectHolder(0);
        Click(0);
        QVERIFY(dialogs.Messages().isEmpty());
        QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));
        QVERIFY2(rig->WaitTranscript(QStringLiteral("# program 1 stored: 65536 bytes\n"), kTranscriptWaitMs),
                 qPrintable(rig->Transcript().right(2000)));
        w->Action(QStringLiteral("mnuEditItem3"))->trigger();
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("◎プログラムを読み出しました。"));
        QVERIFY(w->GetPlanGridObject()->GetPlanString() == largest);
    }

    // A run that ends on "COMP", with the window's enabling while it runs; then one the operator
    // stops, which ends the program before the axes are stopped.
    void runsEndOnCompletionOrStop() {
        QVERIFY(Open());
        Connect();
        OpenPlan(PlanOf(
            {"1,G90,,,,,,,", "2,G04,,,,,,,1000", "3,G04,,,,,,,1000", "4,G04,,,,,,,500", "5,END,,,,,,,"}));
        SelectHolder(kHolder3);
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));

        Click(2);
        QCOMPARE(w->StatusText(), kRunningStatus);
        QCOMPARE(Btn(2)->text(), kStopCaption);
        QVERIFY(Btn(10)->isEnabled());
        ExpectEnabled("running, at start", {2, 7}, true);
        QVERIFY(rig->WaitTranscript(QStringLiteral("< P:S<CR><LF>"), kTranscriptWaitMs));
        // Coming back to the window while it runs.
        {
            QWidget other;
            other.show();
            QApplication::setActiveWindow(&other);
            QApplication::setActiveWindow(w.get());
            QTRY_VERIFY(w->isActiveWindow());
        }
        ExpectEnabled("running", {0, 1, 2, 7}, true);
        QVERIFY(Btn(10)->isEnabled());
        // The controller answers busy while its program runs: a write is refused and the run goes on.
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("●QX-742がBUSYです。"));
        QCOMPARE(Btn(2)->text(), kStopCaption);
        QCOMPARE(rig->Transcript().count(QStringLiteral("< F:P4D")), 1);

        QTRY_COMPARE_WITH_TIMEOUT(Btn(2)->text(), kRunCaption, kRunEndsWithinMs);
        QVERIFY2(w->StatusText().contains(QStringLiteral("COMP")), qPrintable(w->StatusText()));
        QCOMPARE(Btn(10)->text(), QStringLiteral("プログラム一時停止"));
        QVERIFY(!Btn(10)->isEnabled());
        ExpectEnabled("idle again", {0, 1, 2, 4, 5, 6, 7}, true);
        QVERIFY2(rig->WaitTranscript(QStringLiteral("< P:H<CR><LF>"), kTranscriptWaitMs),
                 qPrintable(rig->Transcript()));
        const QString afterComp = rig->Transcript();
        QVERIFY(afterComp.indexOf(QStringLiteral("> COMP<CR><LF>")) <
                afterComp.indexOf(QStringLiteral("< P:H<CR><LF>")));

        // Four seconds of waits, stopped by the operator after a moment.
        OpenPlan(PlanOf({"1,G04,,,,,,,1000", "2,G04,,,,,,,1000", "3,G04,,,,,,,1000", "4,G04,,,,,,,1000",
                         "5,END,,,,,,,"}));
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));
        const int before = rig->Transcript().size();
        Click(2);
        QCOMPARE(Btn(2)->text(), kStopCaption);
        QVERIFY(rig->WaitTranscript(QStringLiteral("# program 4 runs for"), kTranscriptWaitMs));
        Click(10);
        QCOMPARE(Btn(10)->text(), QStringLiteral("プログラム再開"));
        QVERIFY(rig->WaitTranscript(QStringLiteral("< P:U0<CR><LF>"), kTranscriptWaitMs));
        Click(10);
        QCOMPARE(Btn(10)->text(), QStringLiteral("プログラム一時停止"));
        QVERIFY(rig->WaitTranscript(QStringLiteral("< P:U1<CR><LF>"), kTranscriptWaitMs));
        QTest::qWait(300);
        Click(2);
        QCOMPARE(Btn(2)->text(), kRunCaption);
        QVERIFY(w->StatusText() != kRunningStatus);
        QVERIFY(!Btn(10)->isEnabled());
        ExpectEnabled("stopped", {0, 1, 2, 4, 5, 6, 7}, true);
        QVERIFY2(rig->WaitTranscript(QStringLiteral("< L:W<CR><LF>"), kTranscriptWaitMs),
                 qPrintable(rig->Transcript()));
        const QString log = rig->Transcript().mid(before);
        const int stop = log.indexOf(QStringLiteral("< P:E<CR><LF>"));
        const int leave = log.indexOf(QStringLiteral("< P:H<CR><LF>"));
        QVERIFY2(stop >= 0 && log.indexOf(QStringLiteral("# program 4 stopped"), stop) > stop,
                 qPrintable(log));
        QVERIFY2(leave > stop && log.indexOf(QStringLiteral("< L:W<CR><LF>")) > leave, qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("> COMP")));
        // Nothing is left running on the controller.
        QTest::qWait(200);
        QVERIFY(!rig->dev->IsBusy());
    }

    // A card program above one receive buffer comes in with the progress dialog and lands in the
    // local file and the grid; a second read cancelled from that dialog stops the controller's
    // transfer and leaves the grid as it was.
    void cardReadWithProgressAndCancel() {
        QByteArray card = "[Plan]\r\n";
        int n = 1;
        // Enough beyond one buffer that the progress stays up for a while after the first one.
        while (card.size() < kCardBufferSize + 2000)
            card += QByteArray::number(n++) + ",G01,10,20,,,,100,\r\n";
        card += QByteArray::number(n) + ",END,,,,,,,\r\n";
        const QString cardPath = dir.filePath(QStringLiteral("card.csv"));
        QVERIFY(!WriteTestFile(cardPath, card).isEmpty());
        QVERIFY(
            Open({QStringLiteral("--card"), cardPath, QStringLiteral("--baud"), QStringLiteral("38400")}));
        Connect();
        ClickTab(w->PageTabs(), frmMain::kPageProgram);
        ClickTab(w->TargetTabs(), 1);
        ExpectEnabled("card target", {1, 2, 4, 5, 6, 7}, true);

        const QString local = dir.filePath(QStringLiteral("local.csv"));
        {
            ProgressWatch watch(false);
            dialogs.AnswerFile(local);
            Click(1);
            QVERIFY(watch.seen);
            QCOMPARE(watch.title, QStringLiteral("プログラムの読み出し"));
            QCOMPARE(watch.label, QStringLiteral("プログラムの読み出し中...\r\nSize: %1Byte")
                                      .arg(QLocale(QLocale::English).toString(card.size())));
            QCOMPARE(watch.maximum, 2);
            QVERIFY2(watch.highest >= 1, qPrintable(QString::number(watch.highest)));
        }
        QCOMPARE(w->StatusText(), QStringLiteral("◎プログラムを読み出しました。"));
        // The save dialog, then the question before a new file is created.
        QCOMPARE(dialogs.Log().size(), size_t(2));
        QCOMPARE(dialogs.Log()[0].kind, Dlg::ScriptedDialogs::Shown::Save);
        QCOMPARE(dialogs.Messages(), QStringList{Dlg::CreatePrompt(local)});
        QCOMPARE(ReadTestFile(local), card);
        QCOMPARE(w->GetPlanGridObject()->GetPlanString(),
                 QString::fromLatin1(card.mid(int(qstrlen("[Plan]\r\n")))));
        QCOMPARE(Grid()->Rows(), n + 1);
        QVERIFY(rig->Transcript().contains(QStringLiteral("# card file sent: %1 bytes").arg(card.size())));

        const QStringList rows = Cells(Grid());
        {
            ProgressWatch watch(true);
            dialogs.AnswerFile(dir.filePath(QStringLiteral("cancelled.csv")));
            Click(1);
            QVERIFY(watch.pressed);
        }
        QCOMPARE(w->StatusText(), QStringLiteral("○中止しました。"));
        QVERIFY(!CancelRequested);
        QCOMPARE(Cells(Grid()), rows);
        QVERIFY2(
            rig->WaitTranscript(QStringLiteral("# card transfer stopped by Ctrl-C after"), kTranscriptWaitMs),
            qPrintable(rig->Transcript()));
        QCOMPARE(rig->Transcript().count(QStringLiteral("# card file sent:")), 1);
        ExpectEnabled("after cancel", {1, 2, 4, 5, 6, 7}, true);

        // The line is clean again: the next exchange reads the parameter block whole.
        ClickTab(w->PageTabs(), frmMain::kPageParameters);
        QVERIFY(!w->IsProgramPage());
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("◎パラメータを読み出しました。"));
        QCOMPARE(Grid()->TextMatrix(1, 2), QStringLiteral("OFF"));
        QCOMPARE(Grid()->TextMatrix(67, 2), QStringLiteral("0"));
    }

    // At the line's speed a long program write shows its progress, and its cancel stops the write
    // within the piece on the line, even though the pseudo-terminal would take far more at once.
    void programWriteProgressFollowsTheLine() {
        QVERIFY(Open({QStringLiteral("--baud"), QStringLiteral("38400")}));
        Connect();
        OpenPlan(PlanOfSize(60000));  // eight pieces of the port's output buffer
        SelectHolder(0);
        {
            ProgressWatch watch(true);
            Click(0);
            QVERIFY(watch.seen);
            QVERIFY(watch.pressed);
            QCOMPARE(watch.title, QStringLiteral("プログラムの書き込み"));
        }
        // The holder has the beginning only, and the status says so.
        QCOMPARE(w->StatusText(),
                 QStringLiteral("○中止しました。プログラム「0」は途中までしか書き込まれていません。"));
        // The end mark follows once the line takes it (events run: the port writes it then).
        QTRY_VERIFY2_WITH_TIMEOUT(rig->Transcript().contains(QStringLiteral("# program 1 stored: ")),
                                  qPrintable(rig->Transcript()), kTranscriptWaitMs);
        const QRegularExpressionMatch stored =
            QRegularExpression(QStringLiteral("# program 1 stored: (\\d+) bytes")).match(rig->Transcript());
        QVERIFY(stored.hasMatch());
        // The cancel is seen once the first piece is out; the next one never goes.
        QVERIFY2(stored.captured(1).toInt() <= kOpenOutBufferSize, qPrintable(stored.captured(0)));
    }
};

QTEST_MAIN(tst_MainWindowE2E)
#include "tst_MainWindowE2E.moc"
