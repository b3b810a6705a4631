/*
 * Drives a real frmMain window against a simulated controller reached over in-memory serial ports,
 * checking button and menu states, status texts, dialog messages and the bytes sent on the line.
 * Scripted dialogs answer file, message and input prompts and record what was shown; init clears
 * them and any injected port fault before each slot. The window, device, link and ports are built
 * once in initTestCase and shared, and QtTest runs the slots in declaration order, so later slots
 * build on earlier ones: the connection test enables the device, and the last slot leaves it
 * unconnected.
 */
#include <QAction>
#include <QApplication>
#include <QWheelEvent>
#include <QStyle>
#include <QScrollBar>
#include <QHeaderView>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <csignal>
#endif

#include "SimController.h"
#include "device/CQX742.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/MemorySerialPort.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"
#include "programs/PlanFileCutter.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"
#include "support/MemoryPorts.h"
#include "support/PlanSamples.h"
#include "support/QuickLine.h"
#include "support/SimLink.h"
#include "support/TestFiles.h"

class TestFrmMain : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    // Holds queued answers for the window's dialogs and a log of the dialogs shown; slots check
    // Messages for the texts the window reported.
    Dlg::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    // Members are destroyed from w back to ports, but w is also reset explicitly in
    // cleanupTestCase before the device provider is cleared, because the provider lambda captures
    // this and returns dev.
    std::unique_ptr<MemoryPorts> ports;
    std::unique_ptr<SimLink> link;
    std::unique_ptr<CQX742> dev;
    std::unique_ptr<frmMain> w;

    QPushButton* Btn(int n) { return w->FunctionButton(n); }
    GridControl* Grid() { return w->Grid(); }
    // QVERIFY2 returns only from this helper, so clicking a disabled button fails the test without
    // clicking it, and the calling slot carries on.
    void Click(int n) {
        QVERIFY2(Btn(n)->isEnabled(), qPrintable(QStringLiteral("button %1 disabled").arg(n)));
        Btn(n)->click();
    }
    // Selects the program page first because the plan grid object belongs to that page. If
    // selection is refused, for instance by a pending invalid edit, the check fails and the plan
    // is not shown.
    void ShowPlan(const QString& text) {
        QVERIFY(w->SelectPage(frmMain::kPageProgram));
        w->GetPlanGridObject()->DisplayPlanData(text);
    }

private slots:
    // card.csv is the file the simulator is given as its card contents, and readFromCard later
    // compares a card read against it. The device provider must be in place before frmMain is
    // constructed: withoutDeviceOnlyQuittingIsOffered shows that a window built with a null
    // provider has no plan grid and disabled controls.
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(!WriteTestFile(dir.filePath("card.csv"), "[Plan]\r\n1,G90,,,,,,,\r\n2,END,,,,,,,\r\n").isEmpty());
        ports = std::make_unique<MemoryPorts>();
        qxsim::SimOptions options;
        options.cardPath = dir.filePath("card.csv").toStdString();
        // The link plays the controller on port 1. TakeSent returns and empties the bytes sent so
        // far, and onWrite, when set, sees each write as it happens.
        link = std::make_unique<SimLink>(ports->Port(1), options);
        dev = std::make_unique<CQX742>();
        frmMain::SetDeviceProvider([this] { return dev.get(); });
        w = std::make_unique<frmMain>();
        w->show();
    }
    void cleanupTestCase() {
        w.reset();
        frmMain::SetDeviceProvider(nullptr);
    }
    void init() {
        // Runs before every slot. Clearing the dialog script and setting FailWrite back to 0 keeps
        // a slot that failed part-way from leaving queued answers or an injected write error for
        // the next one.
        dialogs.Clear();
        ports->Port(1)->FailWrite(0);
    }

    void withoutDeviceOnlyQuittingIsOffered() {
        // A separate window is built with a provider returning null and destroyed at the end of
        // the inner block, before the shared provider is restored for the remaining slots.
        frmMain::SetDeviceProvider([] { return static_cast<CQX742*>(nullptr); });
        {
            frmMain bare;
            for (int n : {0, 1, 2, 4, 5, 6, 7, 9, 10})
                QVERIFY(!bare.FunctionButton(n)->isEnabled());
            // Button 8 is the only one left enabled here, so quitting stays available without a
            // device.
            QVERIFY(bare.FunctionButton(8)->isEnabled());
            QVERIFY(!bare.PlanNumberButton(0)->isEnabled());
            QVERIFY(!bare.TargetTabs()->isEnabled());
            QVERIFY(bare.GetPlanGridObject() == nullptr);
        }
        frmMain::SetDeviceProvider([this] { return dev.get(); });
    }

    // Before any connection test: only the test, the detail settings and quitting are offered.
    void opensOnDefaultParametersUnconnected() {
        // The window starts on page 0, the parameter grid, with 68 rows. mNeedMEMSWRead stays set
        // until a connection test has read the parameters from the controller.
        QCOMPARE(w->PageTabs()->currentIndex(), 0);
        QCOMPARE(Grid()->Rows(), 68);
        QCOMPARE(Grid()->TextMatrix(1, 2), QStringLiteral("OFF"));
        QVERIFY(w->mNeedMEMSWRead);
        for (int n : {0, 1, 2, 6, 7, 9, 10})
            QVERIFY2(!Btn(n)->isEnabled(), qPrintable(QString::number(n)));
        for (int n : {4, 5, 8})
            QVERIFY(Btn(n)->isEnabled());
        QVERIFY(!w->PlanNumberButton(0)->isEnabled());
        QVERIFY(!w->EditMenu()->menuAction()->isEnabled());
        QCOMPARE(Btn(4)->shortcut(), QKeySequence());  // Alt+T opens the tool menu
        QCOMPARE(w->Action("mnuDeviceConnectTest")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    }

    void connectionTestReadsParametersOnce() {
        Grid()->SetTextMatrix(3, 2, QStringLiteral("99"));  // the read must replace what the grid showed
        // Emptying the link's buffer first means the following check sees only what this click
        // sent.
        link->TakeSent();
        Click(4);
        QCOMPARE(w->StatusText(), QStringLiteral("◎接続テスト成功"));
        QVERIFY(dev->Enabled());
        QVERIFY(link->TakeSent().contains("F:MU\r\n"));
        QVERIFY(!w->mNeedMEMSWRead);
        QCOMPARE(Grid()->TextMatrix(3, 2), QString::fromStdString(link->Sim().Parameters()[2]));
        for (int n : {0, 1, 4, 5, 6, 7, 9})
            QVERIFY(Btn(n)->isEnabled());
        QVERIFY(!Btn(2)->isEnabled());  // runs belong to the program page

        // A second test still succeeds but sends no F:MU, so parameters are read only on the first
        // successful test, while mNeedMEMSWRead is set.
        Click(4);
        QCOMPARE(w->StatusText(), QStringLiteral("◎接続テスト成功"));
        QVERIFY(!link->TakeSent().contains("F:MU"));
    }

    void leavingParametersWithAnEmptyValueIsRefused() {
        // The old value is restored at the end so that later slots, which validate or write the
        // whole parameter page, still see a full set.
        const QString old = Grid()->TextMatrix(5, 2);
        Grid()->SetTextMatrix(5, 2, QString());
        // Switching through the tab widget rather than SelectPage shows that the refusal happens
        // on the tab change itself: the tab snaps back to 0 and the current cell moves to the
        // empty value at row 5, column 2.
        w->PageTabs()->setCurrentIndex(1);
        QCOMPARE(dialogs.Messages(),
                 QStringList{QStringLiteral("パラメータはすべての項目の指定が必要です。")});
        QCOMPARE(w->PageTabs()->currentIndex(), 0);
        QVERIFY(!w->IsProgramPage());
        QCOMPARE(Grid()->Row(), 5);
        QCOMPARE(Grid()->Col(), 2);
        Grid()->SetTextMatrix(5, 2, old);
    }

    void parameterCommandsReportTheirOutcome() {
        // Read, write and initialise (buttons 1, 0 and 9) run in that order against the simulator,
        // and all three must leave the buttons usable afterwards.
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("◎パラメータを読み出しました。"));
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("◎パラメータの書き込みに成功しました。"));
        Click(9);
        QCOMPARE(w->StatusText(), QStringLiteral("◎パラメータの初期化に成功しました。"));
        for (int n : {0, 1, 4, 9})
            QVERIFY(Btn(n)->isEnabled());
    }

    void programPageStartsWithOneEmptyLine() {
        QVERIFY(w->SelectPage(frmMain::kPageProgram));
        QVERIFY(w->GetPlanGridObject());
        QCOMPARE(Grid()->Rows(), 2);
        QCOMPARE(Grid()->TextMatrix(1, 0), QStringLiteral("1"));
        // Run (button 2) is enabled on this page, while initialise (button 9) belongs to the
        // parameter page and is off here.
        QVERIFY(Btn(2)->isEnabled());
        QVERIFY(!Btn(9)->isEnabled());
        QVERIFY(w->PlanNumberButton(15)->isEnabled());
        QVERIFY(w->EditMenu()->menuAction()->isEnabled());
        // The card target offers no write.
        w->TargetTabs()->setCurrentIndex(1);
        QVERIFY(!Btn(0)->isEnabled());
        w->TargetTabs()->setCurrentIndex(0);
        QVERIFY(Btn(0)->isEnabled());
    }

    void writeProgramToHolder() {
        // Holder button 15 addresses plan 16 on the line, as PlanNumberOfIndex maps it. The frame
        // is F:P16D and CR LF, then the program text, then a 0x1a byte, and the simulator then
        // holds exactly that text as program 16.
        const QString text = PlanOf({"1,G90,,,,,,,", "2,G01,10,20,,,,100,", "3,END,,,,,,,"});
        ShowPlan(text);
        w->PlanNumberButton(15)->click();
        link->TakeSent();
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));
        QVERIFY(link->TakeSent().contains("F:P16D\r\n" + text.toLatin1() + "\x1a"));
        QCOMPARE(QString::fromStdString(link->Sim().Program(16)), text);
    }

    // The size is that of the text that goes out, against the selected holder's limit.
    void holderSizeLimitAtTheBoundary_data() {
        QTest::addColumn<int>("holder");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("refused");
        QTest::newRow("A: 4096 fits") << 10 << 4096 << false;
        QTest::newRow("A: 4097 refused") << 10 << 4097 << true;
        QTest::newRow("2: 32769 refused") << 2 << 32769 << true;
        QTest::newRow("0: 65537 refused") << 0 << 65537 << true;
    }
    void holderSizeLimitAtTheBoundary() {
        QFETCH(int, holder);
        QFETCH(int, size);
        QFETCH(bool, refused);
        ShowPlan(PlanOfSize(size));
        w->PlanNumberButton(holder)->click();
        link->TakeSent();
        Click(0);
        // Buttons 0 and 1 allow 65536 bytes, 2 to 7 allow 32768, and higher ones allow 4096. With
        // holder 10 and size 4097, the message must contain "4,097byte" followed by CR LF and end
        // with "4,096byte", in English digit grouping.
        const qint64 limit = holder <= 1 ? 65536 : holder <= 7 ? 32768 : 4096;
        if (refused) {
            // A refusal shows exactly one message, quoting both the program size and the limit,
            // and sends nothing.
            QCOMPARE(dialogs.Messages().size(), 1);
            QVERIFY2(
                dialogs.Messages().first().contains(QLocale(QLocale::English).toString(size) + "byte\r\n"),
                qPrintable(dialogs.Messages().first()));
            QVERIFY(dialogs.Messages().first().endsWith(QLocale(QLocale::English).toString(limit) + "byte"));
            QVERIFY(link->TakeSent().isEmpty());
        } else {
            QVERIFY(dialogs.Messages().isEmpty());
            QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));
        }
        // The temporary program file is written at the full size whether or not the write is
        // refused, so the size is measured from what would be sent.
        QCOMPARE(QFileInfo(Sys::TempFolder() + "~qx742prog.tmp").size(), qint64(size));
    }

    void writeRefusalsSendNothing() {
        // A faulty arc line stops the write before the size is measured.
        ShowPlan(PlanOf({"1,G02,1,2,3,5,,,"}));
        link->TakeSent();
        // The arc check refuses before sending anything: one message about the axis count, and the
        // link stays silent.
        Click(0);
        QCOMPARE(
            dialogs.Messages(),
            QStringList{QStringLiteral("円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。")});
        QVERIFY(link->TakeSent().isEmpty());

        // The same line keeps the program page from being left.
        w->PageTabs()->setCurrentIndex(0);
        QVERIFY(w->IsProgramPage());
        // The second message comes from the tab change, which runs the same check again, so the
        // count grows to two.
        QCOMPARE(dialogs.Messages().size(), 2);

        // Only the heading row left.
        ShowPlan(PlanOf({"1,END,,,,,,,"}));
        // CmdCutRow on row 1 removes the single data line, and the write then reports that there
        // is nothing to write instead of sending an empty program.
        Grid()->SetRow(1);
        w->GetPlanGridObject()->DoCommand(CPlanGrid::CmdCutRow);
        QCOMPARE(Grid()->Rows(), 1);
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("●書き込む内容がありません。"));
        QVERIFY(link->TakeSent().isEmpty());
    }

    // A write that never reached the line is reported as a failure, not as written.
    // An open cell edit is what the operator sees: every command that reads the grid stores it
    // first, and a text the cell refuses stops the command with its message.
    void openEditIsStoredBeforeACommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("typed");
        for (const char* command : {"write", "save", "insert row", "page"}) {
            QTest::newRow(command) << command << QStringLiteral("77");
            QTest::newRow(qPrintable(QStringLiteral("%1, refused").arg(command)))
                << command << QStringLiteral("1,2");
        }
    }
    void openEditIsStoredBeforeACommand() {
        QFETCH(QString, command);
        QFETCH(QString, typed);
        // A comma is the character the cell refuses, so each command is paired with an accepted
        // "77" and a refused "1,2". The first character is typed on the grid to open the editor,
        // and the rest is typed into it.
        const bool refused = typed.contains(QLatin1Char(','));
        // This is the expected second line once the edit is stored: 77 in column 4, the fifth
        // field.
        const QString stored = QStringLiteral("2,G01,30,40,77,,,100,");
        ShowPlan(PlanOf({"1,G01,10,20,,,,100,", "2,G01,30,40,,,,100,"}));
        w->PlanNumberButton(0)->click();
        Grid()->SetRowCol(2, 4);
        QTest::keyClick(Grid(), typed.at(0).toLatin1());
        QVERIFY(w->TextEditor()->isVisible());
        QTest::keyClicks(w->TextEditor(), typed.mid(1));
        link->TakeSent();
        dialogs.Clear();
        const QString path = dir.filePath("edit.csv");
        QFile::remove(path);
        if (command == "write") {
            Click(0);
            const QByteArray sent = link->TakeSent();
            QCOMPARE(sent.contains(stored.toLatin1()), !refused);
            QCOMPARE(sent.isEmpty(), refused);
        } else if (command == "save") {
            if (!refused) dialogs.AnswerFile(path);  // a refused edit asks for no file
            w->mnuFileSaveAs_Click();
            QCOMPARE(ReadTestFile(path).contains(stored.toLatin1()), !refused);
            QCOMPARE(QFile::exists(path), !refused);
        } else if (command == "insert row") {
            w->Action("mnuEditItem1")->trigger();
            // Inserting a row above the edited line moves that line to row 3, so a stored edit
            // shows as 77 at (3, 4). A refused edit also stops the insert, leaving 3 rows: the
            // heading plus two lines.
            QCOMPARE(Grid()->Rows(), refused ? 3 : 4);
            QCOMPARE(Grid()->TextMatrix(3, 4), refused ? QString() : QStringLiteral("77"));
        } else {
            // SelectPage returns false when the refused edit blocks leaving the program page; the
            // program page is then selected again so the cell can be read back.
            QCOMPARE(w->SelectPage(frmMain::kPageParameters), !refused);
            QVERIFY(w->SelectPage(frmMain::kPageProgram));
            QCOMPARE(Grid()->TextMatrix(2, 4), refused ? QString() : QStringLiteral("77"));
        }
        QVERIFY(!w->TextEditor()->isVisible());
        const QStringList messages = dialogs.Messages();
        if (refused) {
            QCOMPARE(messages.value(0), QStringLiteral("プログラムに使用できない文字があります。 [,]"));
            QCOMPARE(Grid()->TextMatrix(2, 4), QString());  // the cell keeps what it held
        } else {
            // Saving may show a message, the prompt asking whether to create the new file, so only
            // the other commands must stay silent.
            QVERIFY2(messages.isEmpty() || command == "save", qPrintable(messages.join('|')));
        }
    }

    // The size check measures the text that goes out: lines below a cleared line number still go
    // out as empty lines and count.
    void sizeCheckCountsTheEmptyLines() {
        QStringList lines;
        for (int i = 1; i <= 2200; ++i)
            lines << QStringLiteral("%1,N,,,,,,,").arg(i);
        ShowPlan(PlanOf(lines));
        // Clearing row 3's line number must not drop that line or the ones after it from the
        // measured text. The size is taken from GetPlanString after the clear, and the refusal
        // must quote that same number.
        Grid()->SetTextMatrix(3, 0, QString());
        const qint64 size = w->GetPlanGridObject()->GetPlanString().size();
        QVERIFY(size > 4096);
        w->PlanNumberButton(10)->click();
        link->TakeSent();
        Click(0);
        QCOMPARE(dialogs.Messages().size(), 1);
        QVERIFY2(dialogs.Messages().first().contains(QLocale(QLocale::English).toString(size) + "byte\r\n"),
                 qPrintable(dialogs.Messages().first()));
        QVERIFY(link->TakeSent().isEmpty());
    }

    // One verdict for a program file on every way in: opening it (the grid then holds what the write
    // sends), the split run and qx742ctl's write-program refuse the same files with the same message
    // and line, before anything reaches the line; a file taken is taken everywhere.
    void programFileVerdictOnEveryPath_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");  // empty: taken
        const QByteArray head = "[Plan]\r\n1,G90,,,,,,,\r\n";
        const QString byteAt3 =
            QStringLiteral("プログラム・ファイルの3行目に使用できない文字（%1）があるため、読み込めません。");
        const QString fieldAt3 = QStringLiteral(
            "プログラム・ファイルの3行目の「%1」に使用できない文字（%2）があるため、読み込めません。");
        const QString noProgram = QStringLiteral("プログラム・ファイルにプログラムがありません。");
        QTest::newRow("LF line ends")
            << QByteArray("[Plan]\n1,G90,,,,,,,\n2,G01,5,,,,,100,\n3,END,,,,,,,\n") << QString();
        QTest::newRow("Shift-JIS in a field the code leaves unused")
            << head + TextCodec::ToCp932(QStringLiteral("2,CM,,,,,,,メモ\r\n")) << QString();
        QTest::newRow("Ctrl-Z")
            << head + "2,G01,5,,,,,100,\x1a\r\n3,END,,,,,,,\r\n"
            << QStringLiteral("プログラム・ファイルの3行目に制御文字（0x1a）があるため、読み込めません。");
        QTest::newRow("0x80") << head + "2,CM,,,,,,,\x80\r\n" << byteAt3.arg("0x80");
        QTest::newRow("0xA0") << head + "2,CM,,,,,,,\xA0\r\n" << byteAt3.arg("0xa0");
        QTest::newRow("0xFD") << head + "2,G01,\xFD,,,,,100,\r\n" << byteAt3.arg("0xfd");
        QTest::newRow("lead byte at the line end") << head + "2,CM,,,,,,,\x82\r\n" << byteAt3.arg("0x82");
        QTest::newRow("ten fields")
            << head + "2,G90,,,,,,,,\r\n"
            << QStringLiteral("プログラム・ファイルに読み込めない行があります。（3行目: 2,G90,,,,,,,,）");
        QTest::newRow("short line")
            << head + "2,G01,5\r\n3,END,,,,,,,\r\n"
            << QStringLiteral("プログラム・ファイルに読み込めない行があります。（3行目: 2,G01,5）");
        QTest::newRow("header only") << QByteArray("[Plan]\r\n") << noProgram;
        QTest::newRow("empty") << QByteArray("") << noProgram;
        // Saved in UTF-8: the bytes of 原点 are Shift-JIS of other characters.
        QTest::newRow("UTF-8 code") << head + "2,\xE5\x8E\x9F\xE7\x82\xB9,,,,,,,\r\n"
                                    << fieldAt3.arg(QStringLiteral("コード"),
                                                    QStringLiteral("蜴 = 0xe5 0x8e"));
        QTest::newRow("full-width digit in X")
            << head + TextCodec::ToCp932(QStringLiteral("2,G01,１,,,,,100,\r\n"))
            << fieldAt3.arg(QStringLiteral("X"), QStringLiteral("１ = 0x82 0x50"));
        QTest::newRow("UTF-8 full-width digit in X") << head + "2,G01,\xEF\xBC\x91,,,,,100,\r\n"
                                                     << byteAt3.arg("0xef 0xbc");
    }
    void programFileVerdictOnEveryPath() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        const QString path = dir.filePath("verdict.csv");
        QVERIFY(!WriteTestFile(path, file).isNull());

        // Each file is opened over a grid holding a single "9,CM" line, so a refused file is
        // recognisable by that line still being shown.
        ShowPlan(PlanOf({"9,CM,,,,,,,"}));
        dialogs.Clear();
        dialogs.AnswerFile(path);
        w->mnuFileOpen_Click();
        link->TakeSent();
        if (message.isEmpty()) {
            QCOMPARE(w->StatusText(), QStringLiteral("◎プログラム・ファイルを読み込みました。"));
            Click(0);
            QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));
            // The eight bytes after the file's first line must appear in what was sent; for the LF
            // and the CR LF files alike, that is the start of "1,G90,,,".
            QVERIFY(link->TakeSent().contains(file.mid(file.indexOf('\n') + 1, 8)));
            // PlanCut::Cut is expected to return just the input path for each accepted file,
            // giving the same verdict on the split run.
            QCOMPARE(PlanCut::Cut(path, dir.path()), QStringList{path});
        } else {
            // Not shown: the write would send what the grid held before.
            QCOMPARE(w->StatusText(), QStringLiteral("●") + message);
            QCOMPARE(Grid()->Rows(), 2);
            QCOMPARE(Grid()->TextMatrix(1, 1), QStringLiteral("CM"));
            // The device refuses the same file directly, and ErrMsg ends with the message, a space
            // and the path.
            QVERIFY(!dev->DoPlanFromFile(path));
            QVERIFY2(dev->ErrMsg().endsWith(message + QLatin1Char(' ') + path), qPrintable(dev->ErrMsg()));
            QVERIFY(link->TakeSent().isEmpty());
        }
        QVERIFY(dialogs.Messages().isEmpty());

#ifdef QX742_CTL_EXE
        // qx742ctl checks the file before it opens a port: a taken file fails at the port only.
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QX742_COM8 is set to a path in the temporary directory that is never created, so the
        // tool exits nonzero even for an accepted file. Only a refused file prints the
        // program-file message with its mark.
        env.insert(QStringLiteral("QX742_COM8"), dir.filePath("no-port"));
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral(QX742_CTL_EXE), {"--port", "COM8", "write-program", path, "1"});
        // Waits up to 30 seconds, so a tool that hangs fails here instead of blocking the run.
        QVERIFY(ctl.waitForFinished(30000));
        const QString out = QString::fromUtf8(ctl.readAllStandardOutput() + ctl.readAllStandardError());
        QVERIFY(ctl.exitCode() != 0);
        if (message.isEmpty())
            QVERIFY2(!out.contains(QStringLiteral("プログラム・ファイル")), qPrintable(out));
        else
            QVERIFY2(out.contains(QStringLiteral("●") + message), qPrintable(out));
#endif
    }

    // A value the controller and the derivations read as a number is checked before anything is
    // sent, and the refusal names its parameter.
    void nonNumericParameterIsRefusedByName() {
        QVERIFY(w->SelectPage(frmMain::kPageParameters));
        const QString old = Grid()->TextMatrix(5, 2);
        Grid()->SetTextMatrix(5, 2, QStringLiteral("xyz"));
        link->TakeSent();
        // The value is restored afterwards so that later writes from the parameter page pass the
        // same check.
        Click(0);
        QCOMPARE(w->StatusText(), QStringLiteral("●パラメータの書き込みに失敗しました。パラメータが数値ではありません。 "
                                                 "[5番目 STAGE1_START_SPEED (mm/sec)]"));
        QVERIFY(!link->TakeSent().contains("F:MD"));
        Grid()->SetTextMatrix(5, 2, old);
    }

    void writeOnAFailingLineIsAFailure() {
        ShowPlan(PlanOf({"1,END,,,,,,,"}));
        // FailWrite makes port 1's writes fail with the given error until it is set back to 0. The
        // status names the failing device call and its error number, and once the failure is over,
        // write and read are offered again.
        ports->Port(1)->FailWrite(ErrNo::PortWrite);
        Click(0);
        QVERIFY2(w->StatusText().startsWith(
                     QStringLiteral("●プログラムの書き込みに失敗しました。[CQX742_DownloadPlan] 8015:")),
                 qPrintable(w->StatusText()));
        ports->Port(1)->FailWrite(0);
        QVERIFY(Btn(0)->isEnabled() && Btn(1)->isEnabled());
    }

    void cancelledLongWriteShowsCancelled() {
        QStringList lines;
        for (int i = 1; i <= 1000; ++i)
            lines << QStringLiteral("%1,G01,10,20,,,,100,").arg(i);
        ShowPlan(PlanOf(lines));
        w->PlanNumberButton(0)->click();
        // A zero-interval timer fires on each event-loop pass while the write runs. It finds the
        // visible frmCommTransfer among the top-level widgets, clicks its Cancel once, and then
        // stops polling.
        QTimer presser;
        connect(&presser, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<frmCommTransfer*>(top); d && d->isVisible()) {
                    d->cmdCancel->click();
                    presser.stop();
                }
        });
        presser.start(0);
        Click(0);
        // The holder got the beginning of the program only: said, not taken for written.
        QCOMPARE(w->StatusText(),
                 QStringLiteral("○中止しました。プログラム「0」は途中までしか書き込まれていません。"));
        // The global CancelRequested flag must be back to false once the cancelled write has
        // returned.
        QVERIFY(!CancelRequested);
    }

    void readProgramFromHolder() {
        const QString text = PlanOf({"1,G91,,,,,,,", "2,END,,,,,,,"});
        // DownloadPlan fills holder 4 through the device itself, so the read is checked against
        // known contents; button 3 addresses plan 4 on the line.
        QVERIFY(dev->DownloadPlan(4, text));
        ShowPlan(PlanOf({"1,G90,,,,,,,"}));
        w->PlanNumberButton(3)->click();
        link->TakeSent();
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("◎プログラムを読み出しました。"));
        QVERIFY(link->TakeSent().contains("F:P4U\r\n"));
        QCOMPARE(w->GetPlanGridObject()->GetPlanString(), text);

        // An empty holder reads as a failure and leaves one empty line.
        w->PlanNumberButton(12)->click();
        Click(1);
        QVERIFY(w->StatusText().startsWith(QStringLiteral("●プログラムの読み出しに失敗しました。")));
        QCOMPARE(Grid()->Rows(), 2);
        QCOMPARE(Grid()->TextMatrix(1, 0), QStringLiteral("1"));
        QCOMPARE(Grid()->TextMatrix(1, 1), QString());
    }

    void readFromCard() {
        ShowPlan(PlanOf({"1,G90,,,,,,,"}));
        w->TargetTabs()->setCurrentIndex(1);
        // Cancelling the file dialog changes nothing, not even the status line.
        w->SetStatusText(QStringLiteral("before"));
        link->TakeSent();
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("before"));
        QVERIFY(!link->TakeSent().contains("F:PC"));

        // With local.csv answered, the card read saves the card file there byte for byte as
        // card.csv, then loads it into the grid.
        const QString local = dir.filePath("local.csv");
        dialogs.AnswerFile(local);
        Click(1);
        QCOMPARE(w->StatusText(), QStringLiteral("◎プログラムを読み出しました。"));
        QCOMPARE(ReadTestFile(local), ReadTestFile(dir.filePath("card.csv")));
        QCOMPARE(Grid()->TextMatrix(1, 1), QStringLiteral("G90"));
        QCOMPARE(Grid()->TextMatrix(2, 1), QStringLiteral("END"));
        w->TargetTabs()->setCurrentIndex(0);
    }

    void runEndsOnComp() {
        ShowPlan(PlanOf({"1,G90,,,,,,,", "2,END,,,,,,,"}));
        w->PlanNumberButton(0)->click();
        // The program is written to the same holder before the run is started.
        Click(0);
        Click(2);
        // While running, button 2 carries the stop caption and button 10 is enabled for pausing.
        // The other commands stay off until the simulator reports COMP, which the QTRY waits for
        // for up to 6 seconds.
        QCOMPARE(w->StatusText(), QStringLiteral("...駆動プログラム実行中です..."));
        QCOMPARE(Btn(2)->text(), QStringLiteral("プログラム中止(&C)"));
        QVERIFY(Btn(10)->isEnabled());
        for (int n : {0, 1, 4, 5, 6, 9})
            QVERIFY(!Btn(n)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(Btn(2)->text(), QStringLiteral("プログラム実行(&G)"), 6000);
        QVERIFY(w->StatusText().contains(QStringLiteral("COMP")));
        QVERIFY(!Btn(10)->isEnabled());
        QVERIFY(Btn(0)->isEnabled() && Btn(4)->isEnabled());
    }

    void pauseResumeAndStop() {
        // A G04 line with 4000 in its last field keeps the run going long enough for the pause,
        // the resume and the stop below.
        ShowPlan(PlanOf({"1,G04,,,,,,,4000", "2,END,,,,,,,"}));
        w->PlanNumberButton(1)->click();
        Click(0);
        Click(2);
        // Coming back to the window during a run offers the busy-tested commands, the stop and the terminal.
        QWidget other;
        // Activating another window and then this one makes the window recompute its buttons on
        // activation. QTRY waits because activation is delivered through the event loop.
        other.show();
        QApplication::setActiveWindow(&other);
        QApplication::setActiveWindow(w.get());
        QTRY_VERIFY(w->isActiveWindow());
        for (int n : {0, 1, 2, 7})
            QVERIFY2(Btn(n)->isEnabled(), qPrintable(QString::number(n)));
        for (int n : {4, 5, 6, 9})
            QVERIFY2(!Btn(n)->isEnabled(), qPrintable(QString::number(n)));
        Click(10);
        QCOMPARE(Btn(10)->text(), QStringLiteral("プログラム再開"));
        Click(10);
        QCOMPARE(Btn(10)->text(), QStringLiteral("プログラム一時停止"));
        QString captionAtStop;
        // The hook records button 2's caption at the moment the L:W frame is written, which shows
        // that the caption is back to the run text before that frame goes out.
        link->onWrite = [&](const QByteArray& bytes) {
            if (bytes.startsWith("L:W")) captionAtStop = Btn(2)->text();
        };
        link->TakeSent();
        Click(2);
        link->onWrite = nullptr;
        QCOMPARE(captionAtStop, QStringLiteral("プログラム実行(&G)"));
        const QByteArray sent = link->TakeSent();
        // The stop sends P:E, then P:H, then L:W, in that order.
        QVERIFY(sent.indexOf("P:E\r\n") < sent.indexOf("P:H\r\n"));
        QVERIFY(sent.indexOf("P:H\r\n") < sent.indexOf("L:W\r\n"));
        QVERIFY(!Btn(10)->isEnabled());
    }

    // A start that could not be sent leaves the window idle with the reason.
    void runThatCannotStartRestoresIdle() {
        ShowPlan(PlanOf({"1,END,,,,,,,"}));
        ports->Port(1)->FailWrite(ErrNo::PortWrite);
        Click(2);
        ports->Port(1)->FailWrite(0);
        QVERIFY2(w->StatusText().startsWith(
                     QStringLiteral("●プログラムの実行に失敗しました。[CQX742_StartPlan] 8015:")),
                 qPrintable(w->StatusText()));
        // After the failed start, the run caption, the disabled pause button, the enabled write
        // button and a device status of 0 all match an idle window.
        QCOMPARE(Btn(2)->text(), QStringLiteral("プログラム実行(&G)"));
        QVERIFY(!Btn(10)->isEnabled());
        QVERIFY(Btn(0)->isEnabled());
        QCOMPARE(dev->Status(), 0);
    }

    void cellEditing() {
        ShowPlan(PlanOf({"1,G01,100,,,,,,", "2,G90,,,,,,,", "3,END,,,,,,,"}));
        // A typed digit opens the text box with that digit; Enter stores it.
        Grid()->SetRow(1);
        Grid()->SetCol(3);
        // A character passed to BeginCellEdit opens the editor seeded with it and the cursor after
        // it, as a keystroke on the grid would.
        w->BeginCellEdit('5');
        QVERIFY(w->TextEditor()->isVisible());
        QCOMPARE(w->TextEditor()->text(), QStringLiteral("5"));
        QCOMPARE(w->TextEditor()->cursorPosition(), 1);
        QTest::keyClick(w->TextEditor(), Qt::Key_Return);
        QVERIFY(!w->TextEditor()->isVisible());
        QCOMPARE(Grid()->TextMatrix(1, 3), QStringLiteral("5"));
        // A double click keeps the text; Esc drops the edit.
        Grid()->SetCol(2);
        w->BeginCellEdit(32);
        QCOMPARE(w->TextEditor()->text(), QStringLiteral("100"));
        QTest::keyClicks(w->TextEditor(), "7");
        QTest::keyClick(w->TextEditor(), Qt::Key_Escape);
        QCOMPARE(Grid()->TextMatrix(1, 2), QStringLiteral("100"));
        // Grey cells open nothing.
        Grid()->SetRow(2);
        Grid()->SetCol(2);
        w->BeginCellEdit('5');
        QVERIFY(!w->TextEditor()->isVisible());
        // A new code recolours its line at once.
        Grid()->SetRow(1);
        Grid()->SetCol(1);
        w->BeginCellEdit(32);
        // Changing row 1's code to G04 clears the X value 100 in column 2 and greys that cell at
        // once, without any scrolling.
        w->TextEditor()->setText(QStringLiteral("G04"));
        QTest::keyClick(w->TextEditor(), Qt::Key_Return);
        QCOMPARE(Grid()->TextMatrix(1, 2), QString());
        Grid()->SetCol(2);
        QCOMPARE(Grid()->CellBackColor(), CPlanGrid::DisabledColor());
        // Up on line 1 stays on line 1; Down on the last line stays there.
        Grid()->SetRow(1);
        Grid()->SetCol(8);
        w->BeginCellEdit('9');
        QTest::keyClick(w->TextEditor(), Qt::Key_Up);
        QCOMPARE(Grid()->Row(), 1);
        QCOMPARE(Grid()->TextMatrix(1, 8), QStringLiteral("9"));
        // Delete empties a white cell.
        Grid()->SetRow(3);
        Grid()->SetCol(0);
        QTest::keyClick(Grid(), Qt::Key_Delete);
        QCOMPARE(Grid()->TextMatrix(3, 0), QString());
    }

    void scrollingColoursTheRowsComingIntoView() {
        QStringList lines;
        for (int i = 1; i <= 300; ++i)
            lines << QStringLiteral("%1,G90,,,,,,,").arg(i);
        ShowPlan(PlanOf(lines));
        Grid()->SetTextMatrix(250, 2, QStringLiteral("5"));  // G90 uses no X: greyed once coloured
        // Row 250 is off-screen, so its new text is not coloured yet. SetTopRow(245) brings it
        // into view and triggers the colouring, which QTRY waits for because it runs from the
        // event loop.
        QVERIFY(!Grid()->RowIsVisible(250));
        Grid()->SetTopRow(245);
        QTRY_COMPARE(Grid()->TextMatrix(250, 2), QString());
        QCOMPARE(Grid()->Model()->BackColor(250, 2), CPlanGrid::DisabledColor());
    }

    // The current cell moves only where the operator moves it: scrolling by wheel or scroll bar and
    // the colouring of the rows coming into view leave it alone, an arrow moves exactly one line, and
    // a row command then acts on that line.
    void currentLineStaysWhereTheOperatorPutIt_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("row");
        QTest::newRow("Down past the view's edge") << "down 25" << 26;
        QTest::newRow("then Up") << "down 25, up 3" << 23;
        QTest::newRow("wheel") << "wheel" << 20;
        QTest::newRow("scroll bar") << "scroll bar" << 5;
        QTest::newRow("Ctrl+End") << "ctrl+end" << 50;
        QTest::newRow("Ctrl+Home, Down") << "ctrl+home, down" << 2;
        QTest::newRow("jump") << "jump" << 7;
    }
    void currentLineStaysWhereTheOperatorPutIt() {
        QFETCH(QString, action);
        QFETCH(int, row);
        QStringList lines;
        for (int i = 1; i <= 50; ++i)
            lines << QStringLiteral("%1,G01,%1,,,,,100,").arg(i);
        ShowPlan(PlanOf(lines));
        Grid()->setFocus();
        // Sends each key to the grid the given number of times, one press and release per
        // repetition.
        const auto keys = [this](Qt::Key key, int times, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            for (int i = 0; i < times; ++i)
                QTest::keyClick(Grid(), key, mods);
        };
        if (action.startsWith("down")) {
            Grid()->SetRowCol(1, 1);
            keys(Qt::Key_Down, 25);
            if (action.contains("up")) keys(Qt::Key_Up, 3);
        } else if (action == "wheel") {
            Grid()->SetRowCol(20, 1);
            // Two wheel steps down over the viewport scroll the view, so TopRow moves past 1, but
            // the current row must stay at 20.
            QWheelEvent wheel(QPointF(20, 20), Grid()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                              QPoint(0, -2 * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(Grid()->viewport(), &wheel);
            QVERIFY(Grid()->TopRow() > 1);
        } else if (action == "scroll bar") {
            Grid()->SetRowCol(5, 1);
            // Moving the scroll bar to 30 hides row 5, yet row 5 stays current.
            Grid()->verticalScrollBar()->setValue(30);
            QVERIFY(!Grid()->RowIsVisible(5));
        } else if (action.startsWith("ctrl+end")) {
            Grid()->SetRowCol(10, 1);
            keys(Qt::Key_End, 1, Qt::ControlModifier);
        } else if (action.startsWith("ctrl+home")) {
            Grid()->SetRowCol(30, 1);
            keys(Qt::Key_Home, 1, Qt::ControlModifier);
            keys(Qt::Key_Down, 1);
        } else {
            // The jump command (edit item 10) takes its target, 20, from the input dialog and
            // scrolls row 20 to the top while the current row stays at 7.
            Grid()->SetRowCol(7, 3);
            dialogs.AnswerInput(QStringLiteral("20"));
            w->Action("mnuEditItem10")->trigger();
            QCOMPARE(Grid()->TopRow(), 20);
        }
        QTest::qWait(20);  // what the scroll left to the event loop
        QCOMPARE(Grid()->Row(), row);
        w->Action("mnuEditItem2")->trigger();  // 行切り取り: exactly that line goes
        // Rows was 51 (the heading plus 50 lines) and drops to 50. No remaining line holds the cut
        // line's number in its X column, and the clipboard starts with that line as tab-separated
        // fields.
        QCOMPARE(Grid()->Rows(), 50);
        for (int r = 1; r < Grid()->Rows(); ++r)
            QVERIFY(Grid()->TextMatrix(r, 2) != QString::number(row));
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("%1\tG01\t%1\t").arg(row)));
    }

    // Headings and line numbers up to 9999999 are shown whole with this platform's fonts.
    void columnTextsShownWhole() {
        // A text counts as whole when eliding it to the section width minus margins leaves it
        // unchanged. Headings use the header's font and twice the header margin; cells use the
        // grid's font and twice the focus-frame margin plus one.
        const auto whole = [this](const QString& text, int col, bool heading) {
            const QHeaderView* header = Grid()->horizontalHeader();
            const QFontMetrics fm = heading ? header->fontMetrics() : Grid()->fontMetrics();
            const int margin = heading ? 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header)
                                       : 2 * (Grid()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
            return fm.elidedText(text, Qt::ElideRight, header->sectionSize(col) - margin) == text;
        };
        ShowPlan(PlanOf({"1,G90,,,,,,,"}));
        for (int c = 0; c < Grid()->Cols(); ++c)
            QVERIFY2(whole(Grid()->TextMatrix(0, c), c, true), qPrintable(Grid()->TextMatrix(0, c)));
        QVERIFY(whole(QStringLiteral("9999999"), 0, false));
        QVERIFY(w->SelectPage(frmMain::kPageParameters));
        for (int c = 0; c < Grid()->Cols(); ++c)
            QVERIFY2(whole(Grid()->TextMatrix(0, c), c, true), qPrintable(Grid()->TextMatrix(0, c)));
        // The items' names too ("STAGE1_START_SPEED (mm/sec)" was cut).
        for (int r = 1; r < Grid()->Rows(); ++r)
            QVERIFY2(whole(Grid()->TextMatrix(r, 1), 1, false), qPrintable(Grid()->TextMatrix(r, 1)));
    }

    void valueListOnTheParameterPage() {
        QVERIFY(w->SelectPage(frmMain::kPageParameters));
        Grid()->SetRow(1);
        Grid()->SetCol(2);
        // Row 1 of the parameter page takes ON or OFF, so editing it opens the list editor instead
        // of a text box, with no item selected.
        w->BeginCellEdit('a');
        QVERIFY(w->ListEditor()->isVisible());
        QCOMPARE(w->ListEditor()->count(), 2);
        QCOMPARE(w->ListEditor()->item(0)->text(), QStringLiteral("ON"));
        QCOMPARE(w->ListEditor()->item(1)->text(), QStringLiteral("OFF"));
        QVERIFY(w->ListEditor()->selectedItems().isEmpty());
        const QString old = Grid()->TextMatrix(1, 2);
        QVERIFY(!old.isEmpty());
        // Closed without a choice, by Enter or by moving to another cell: the old value stays.
        QTest::keyClick(w->ListEditor(), Qt::Key_Return);
        QVERIFY(!w->ListEditor()->isVisible());
        QCOMPARE(Grid()->TextMatrix(1, 2), old);
        w->BeginCellEdit('a');
        Grid()->SetRow(2);
        QVERIFY(!w->ListEditor()->isVisible());
        QCOMPARE(Grid()->TextMatrix(1, 2), old);
        Grid()->SetRow(1);
        // Choosing an item stores it at once: the first arrow key chooses the first name.
        w->BeginCellEdit('a');
        QTest::keyClick(w->ListEditor(), Qt::Key_Down);
        QVERIFY(!w->ListEditor()->isVisible());
        QCOMPARE(Grid()->TextMatrix(1, 2), QStringLiteral("ON"));
        w->BeginCellEdit('a');
        // Selecting item 1 from code stores OFF and closes the list, just as choosing by key does.
        w->ListEditor()->item(1)->setSelected(true);
        QVERIFY(!w->ListEditor()->isVisible());
        QCOMPARE(Grid()->TextMatrix(1, 2), QStringLiteral("OFF"));
    }

    void saveAndOpenFiles() {
        QVERIFY(w->SelectPage(frmMain::kPageProgram));
        const QString text = PlanOf({"1,G90,,,,,,,", "2,G01,10,20,,,,100,", "3,END,,,,,,,"});
        w->GetPlanGridObject()->DisplayPlanData(text);
        const QString planPath = dir.filePath("plan.csv");
        // The file answer queued before Clear is still used by the save below.
        dialogs.AnswerFile(planPath);
        dialogs.Clear();
        w->mnuFileSaveAs_Click();
        QCOMPARE(w->StatusText(), QStringLiteral("◎ファイルに保存しました。"));
        // The saved file is the plan text under a [Plan] heading line that ends in CR LF.
        QCOMPARE(ReadTestFile(planPath), "[Plan]\r\n" + text.toLatin1());
        // A new file is created only once the user agreed; "No" goes back to the dialog.
        QCOMPARE(dialogs.Messages(), QStringList{Dlg::CreatePrompt(planPath)});
        const QString refused = dir.filePath("refused.csv");
        dialogs.Clear();
        dialogs.AnswerFile(refused);
        dialogs.AnswerMsg(Dlg::No);  // and the dialog shown again is cancelled
        w->mnuFileSaveAs_Click();
        QVERIFY(!QFile::exists(refused));
        // Three dialogs are logged: the save dialog, the creation prompt answered No, and the save
        // dialog shown again preset to refused.csv, which the now-empty script cancels.
        QCOMPARE(dialogs.Log().size(), size_t(3));
        QCOMPARE(dialogs.Log()[2].kind, Dlg::ScriptedDialogs::Shown::Save);
        QCOMPARE(dialogs.Log()[2].file.fileName, refused);
        dialogs.Clear();
        dialogs.AnswerFile(planPath);  // an existing file: no question about creating it
        w->mnuFileSaveAs_Click();
        QCOMPARE(dialogs.Messages(), QStringList());

        QVERIFY(w->SelectPage(frmMain::kPageParameters));
        // A [MEMSW] file with 70 values in which value i is i, except that the third is 12. Row r
        // of the grid then shows value r, so row 3 reads 12 and row 67 reads 67.
        QByteArray memsw = "[MEMSW]\r\n";
        for (int i = 1; i <= 70; ++i)
            memsw += (i == 3 ? QByteArray("12") : QByteArray::number(i)) + "\r\n";
        QVERIFY(!WriteTestFile(dir.filePath("memsw.csv"), memsw).isEmpty());
        dialogs.AnswerFile(dir.filePath("memsw.csv"));
        w->mnuFileOpen_Click();
        QCOMPARE(w->StatusText(), QStringLiteral("◎パラメータ・ファイルを読みこみました。"));
        QCOMPARE(Grid()->TextMatrix(3, 2), QStringLiteral("12"));
        QCOMPARE(Grid()->TextMatrix(67, 2), QStringLiteral("67"));

        // Opening a plan file from the parameter page switches to the program page on its own.
        dialogs.AnswerFile(planPath);
        w->mnuFileOpen_Click();
        QVERIFY(w->IsProgramPage());
        QCOMPARE(w->StatusText(), QStringLiteral("◎プログラム・ファイルを読み込みました。"));
        QCOMPARE(w->GetPlanGridObject()->GetPlanString(), text);

        // A file starting with neither heading is reported as an unknown format.
        QVERIFY(!WriteTestFile(dir.filePath("other.csv"), "hello\r\n").isEmpty());
        dialogs.AnswerFile(dir.filePath("other.csv"));
        w->mnuFileOpen_Click();
        QCOMPARE(w->StatusText(), QStringLiteral("●不明な形式のファイルです。"));
    }

#ifdef Q_OS_UNIX
    // A save that fails half-way leaves the old file as it was.
    void failedSaveKeepsTheOldFile() {
        QVERIFY(w->SelectPage(frmMain::kPageProgram));
        QStringList lines;
        for (int i = 1; i <= 400; ++i)
            lines << QStringLiteral("%1,G01,10,20,,,,100,").arg(i);
        w->GetPlanGridObject()->DisplayPlanData(PlanOf(lines));
        const QString path = dir.filePath("keep.csv");
        const QByteArray good = "[Plan]\r\n1,END,,,,,,,\r\n";
        QVERIFY(!WriteTestFile(path, good).isEmpty());

        // SIGXFSZ is ignored for the duration, so exceeding the size limit makes the write fail
        // with an error instead of ending the process. The limit and the handler are both restored
        // before any check, so a failing check cannot leave them in place.
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 1024;  // writes beyond 1 KiB fail
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        dialogs.AnswerFile(path);
        w->mnuFileSaveAs_Click();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(w->StatusText(), QStringLiteral("●ファイル保存に失敗しました。"));
        QVERIFY(dialogs.Messages().last().contains(QStringLiteral("mnuFileSaveAs_Click")));
        QCOMPARE(ReadTestFile(path), good);
        // The 400 lines exceed the limit. Afterwards the old contents are intact, and no extra
        // file starting with keep.csv is left beside it.
        QCOMPARE(QDir(dir.path()).entryList({"keep.csv*"}, QDir::Files), QStringList{"keep.csv"});
    }
#endif

    void menusFollowTheState() {
        QVERIFY(w->SelectPage(frmMain::kPageProgram));
        w->GetPlanGridObject()->DisplayPlanData(PlanOf({"1,END,,,,,,,"}));
        link->TakeSent();
        // Emitting aboutToShow runs the same state update as opening the menu, without showing it.
        emit w->DeviceMenu()->aboutToShow();
        QCOMPARE(link->TakeSent(), QByteArray("!:\r\n"));  // one status query each time it opens
        QVERIFY(w->Action("mnuDeviceConnectTest")->isEnabled());
        QVERIFY(w->Action("mnuDeviceRemote")->isEnabled());
        emit w->EditMenu()->aboutToShow();
        QVERIFY(w->Action("mnuEditItem1")->isEnabled());
        Grid()->SetRow(1);
        // Once the only line is cut, insert row is turned off while item 0 stays on.
        w->GetPlanGridObject()->DoCommand(CPlanGrid::CmdCutRow);
        emit w->EditMenu()->aboutToShow();
        QVERIFY(!w->Action("mnuEditItem1")->isEnabled());
        QVERIFY(w->Action("mnuEditItem0")->isEnabled());
        emit w->FileMenu()->aboutToShow();
        QVERIFY(w->Action("mnuFileSaveAs")->isEnabled());
        QVERIFY(w->Action("mnuFileWriteROMData")->isEnabled());
    }

    // Last: leaves the controller unconnected.
    void connectionTestFailure() {
        QVERIFY(w->SelectPage(frmMain::kPageParameters));
        // FailOpen makes opening port 1 fail until it is reset to 0, which happens before the
        // checks. The failure dialog's title and text, its style bits under the 0x70 mask, and the
        // status line are checked, and only the connection test stays enabled.
        ports->Port(1)->FailOpen(ErrNo::PortOpen);
        Click(4);
        ports->Port(1)->FailOpen(0);
        QCOMPARE(dialogs.Log().back().title, QStringLiteral("接続テスト失敗"));
        QCOMPARE(dialogs.Log().back().prompt, QStringLiteral("COMポートのOPENに失敗しました。"));
        QCOMPARE(dialogs.Log().back().style & 0x70, int(Dlg::Exclamation));
        QCOMPARE(w->StatusText(), QStringLiteral("●接続テスト失敗 : COMポートのOPENに失敗しました。"));
        for (int n : {0, 1, 6, 7, 9})
            QVERIFY(!Btn(n)->isEnabled());
        QVERIFY(Btn(4)->isEnabled());
    }
};

QTEST_MAIN(TestFrmMain)
#include "tst_frmMain.moc"
