#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"
#include "device/CQX742.h"
#include "device/Directions.h"
#include "device/JogControl.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/XlsxBook.h"
#include "programs/CPlanGrid.h"
#include "programs/CTranslator742.h"
#include "remote/CControlAxis.h"
#include "remote/CExcelOutputHelper.h"
#include "remote/RemoteKeys.h"
#include "remote/frmSTRemote.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/SimLink.h"
#include "support/TestFiles.h"
#include "support/WrittenLines.h"

namespace {

frmSTRemote* OpenRemote() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<frmSTRemote*>(w); r && r->isVisible()) return r;
    return nullptr;
}
}  // namespace

// The remote window as an operator uses it, offscreen, against the simulated controller, opened
// from the main window's remote command.
class TestFrmSTRemote : public QObject {
    Q_OBJECT

    Dlg::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<MemoryPorts> ports;
    std::unique_ptr<SimLink> link;
    std::unique_ptr<frmMain> main;
    frmSTRemote* w = nullptr;

    void Activate(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QTRY_VERIFY(window->isActiveWindow());
    }
    // A jog that has run a little, then the bytes since it started.
    QStringList JogThen(const std::function<void()>& start, const std::function<void()>& end) {
        link->TakeSent();
        start();
        QTest::qWait(60);
        end();
        for (int n = 0; n < 500 && w->Panel().Moving(); ++n)
            QTest::qWait(10);
        return Commands(link->TakeSent());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        ResetDirections();
        CQX742::SetConnectTestPauseMs(20);
        ports = std::make_unique<MemoryPorts>();
        link = std::make_unique<SimLink>(ports->Port(1), qxsim::SimOptions());
        CurrentDevice = std::make_shared<CQX742>();
        {
            // Not connected yet: panels disabled, units and block sizes shown; the connection
            // coming up makes them usable.
            frmSTRemote notConnected;
            notConnected.mobjST = CurrentDevice.get();
            notConnected.show();
            QVERIFY(!notConnected.cmdStop[1]->isEnabled());
            QCOMPARE(notConnected.lblUnit[1]->text(), "mm");
            QCOMPARE(notConnected.txtBlockMoveSize[1]->text(), "0.001");
            QVERIFY(notConnected.lblPosition[1]->text().isEmpty());
            QVERIFY(CurrentDevice->ConnectTest());
            QTRY_VERIFY(notConnected.cmdStop[1]->isEnabled());
            QTRY_COMPARE(notConnected.lblPosition[1]->text(), "0");
        }
        ConnectMainWindow();
        main = std::make_unique<frmMain>();
        main->show();
        // The remote command twice: one window, brought to the front again.
        main->FunctionButton(6)->click();
        w = OpenRemote();
        QVERIFY(w);
        main->FunctionButton(6)->click();
        int count = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            count += qobject_cast<frmSTRemote*>(t) != nullptr;
        QCOMPARE(count, 1);
        QCOMPARE(w->windowTitle(), "リモート操作");
        Activate(w);
    }
    void cleanupTestCase() {
        CQX742::SetConnectTestPauseMs(0);
        if (w) delete w;
        main.reset();
        CurrentDevice.reset();
        link.reset();
        ports.reset();
    }
    void init() {
        dialogs.Clear();
        QVERIFY(w);
        Activate(w);
        QTest::qWait(20);  // activation changes of the previous test are delivered before this one's
    }

    void loadStates() {
        QVERIFY(w->cmdMoveF[0]->isEnabled());
        QCOMPARE(w->lblUnit[0]->text(), "mm");
        QCOMPARE(w->txtBlockMoveSize[0]->text(), "0.001");
        QCOMPARE(w->lblPosition[0]->text(), "0");
        frmSTRemote bare;
        bare.show();
        QVERIFY(!bare.cmdMoveF[0]->isEnabled() && !bare.cmdReset[2]->isEnabled());
        QVERIFY(bare.lblUnit[0]->text().isEmpty() && bare.txtBlockMoveSize[1]->text().isEmpty());
        QVERIFY(bare.cmdOutputXYZ->isEnabled() && bare.cmdExit->isEnabled());
    }

    // The window sees the keys before its controls: with the focus in a block-size box, Shift+Q
    // jogs and the box gets nothing.
    void keysJogAxis1() {

        w->txtBlockMoveSize[0]->setFocus();
        const QString before = w->txtBlockMoveSize[0]->text();
        const QStringList sent = JogThen([&] { QTest::keyPress(w->txtBlockMoveSize[0], Qt::Key_Q, Qt::ShiftModifier); },
                                         [&] { QTest::keyRelease(w->txtBlockMoveSize[0], Qt::Key_Q, Qt::ShiftModifier); });
        QCOMPARE(sent, (QStringList{"D:1S200F200R0", "M:1+P9999999", "G:", "L:1"}));
        QCOMPARE(w->txtBlockMoveSize[0]->text(), before);
        QVERIFY(w->lblPosition[0]->text().toDouble() > 0);
        // Shift+"!" (the physical 1 key) picks the slowest speed, Shift+"$" the fastest.
        QTest::keyClick(w, Qt::Key_Dollar, Qt::ShiftModifier);
        QCOMPARE(w->Keyboard().KeyboardSpeed(), 3);
        QTest::keyClick(w, Qt::Key_Exclam, Qt::ShiftModifier);
        QCOMPARE(w->Keyboard().KeyboardSpeed(), 0);
        w->Panel().ReturnR(0);
    }

    // The block-size box takes at most 7 characters of digits, ".", "-"; leaving it sets the size.
    void blockSizeBox() {
        QLineEdit* box = w->txtBlockMoveSize[1];
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, "2a.5x-99999");
        QCOMPARE(box->text(), "2.5-999");
        box->setText("2.5004");
        w->cmdExit->setFocus();
        QCOMPARE(box->text(), "2.5");
        QCOMPARE(CurrentDevice->Axes(2)->BlockMoveSize(), 2500.0);
        CurrentDevice->Axes(2)->SetBlockMoveSize(1);
    }

    void mouseJogEndsOnReleaseOffTheButton() {
        QPushButton* b = w->cmdMoveB[4 + 2];  // axis 2, speed index 2, downwards
        const QStringList sent = JogThen([&] { QTest::mousePress(b, Qt::RightButton); },
                                         [&] { QTest::mouseRelease(b, Qt::RightButton, {}, QPoint(-40, 300)); });
        QCOMPARE(sent, (QStringList{"D:2S500F2000R100", "M:2+P9999999", "G:", "L:2"}));
        w->Panel().ReturnR(1);
    }

    void jogEndsWhenTheWindowLosesTheKeyboard_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("another window activated") << 0;
        QTest::newRow("window hidden") << 1;
        QTest::newRow("application deactivated") << 2;
        QTest::newRow("message box from the window") << 3;
    }
    void jogEndsWhenTheWindowLosesTheKeyboard() {
        QFETCH(int, how);
        QWidget other;
        const QStringList sent = JogThen([&] { QTest::keyPress(w, Qt::Key_F4, Qt::ControlModifier); },
                                         [&] {
                                             if (how == 0) {
                                                 other.show();
                                                 Activate(&other);
                                             }
                                             if (how == 1) w->hide();
                                             if (how == 2)
                                                 QMetaObject::invokeMethod(qApp, "applicationStateChanged",
                                                                           Q_ARG(Qt::ApplicationState,
                                                                                 Qt::ApplicationInactive));
                                             if (how == 3) {
                                                 w->optOutputTo[1]->setChecked(true);
                                                 w->cmdOutputXYZ_Click();  // no workbook chosen: a warning
                                             }
                                         });
        QCOMPARE(sent, (QStringList{"D:2S200F200R0", "M:2+P9999999", "G:", "L:2"}));
        QCOMPARE(w->Keyboard().KeyAxis(), -1);
        if (how == 3) QCOMPARE(dialogs.Messages().size(), 1);
        // The late key release changes nothing.
        QTest::keyRelease(w, Qt::Key_F4, Qt::ControlModifier);
        QCOMPARE(Commands(link->TakeSent()), QStringList());
        w->optOutputTo[0]->setChecked(true);
        w->show();
        w->Panel().ReturnR(1);
    }

    // A context menu takes the keyboard without deactivating the window: the key's release goes to
    // the menu. The menu ends the jog, and the next press jogs again.
    void popupEndsAKeyJog() {
        QLineEdit* box = w->txtBlockMoveSize[0];
        box->setFocus();
        const auto press = [&] { QTest::keyPress(box, Qt::Key_Q, Qt::ShiftModifier); };
        const QStringList sent = JogThen(press, [&] {
            QTimer::singleShot(100, [] {
                if (QWidget* menu = QApplication::activePopupWidget()) {
                    QTest::keyRelease(menu, Qt::Key_Q, Qt::ShiftModifier);
                    menu->close();
                }
            });
            // The box's own menu, open until the timer closes it.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(box, &menu);
        });
        QCOMPARE(sent.mid(sent.size() - 3), (QStringList{"M:1+P9999999", "G:", "L:1"}));
        QCOMPARE(sent.count("L:1"), 1);
        QCOMPARE(w->Keyboard().KeyAxis(), -1);
        Activate(w);
        box->setFocus();
        const QStringList again = JogThen(press, [&] { QTest::keyRelease(box, Qt::Key_Q, Qt::ShiftModifier); });
        QCOMPARE(again, (QStringList{"M:1+P9999999", "G:", "L:1"}));
        w->Panel().ReturnR(0);
    }

    // Alt+O belongs to both 開く(&O) and 座標出力(&O): inside the output frame it opens a workbook,
    // elsewhere it captures.
    void sharedMnemonic() {
        w->optOutputTo[0]->setFocus();
        QTest::keyClick(w, Qt::Key_O, Qt::AltModifier);
        QCOMPARE(dialogs.Log().size(), size_t(1));
        QCOMPARE(int(dialogs.Log()[0].kind), int(Dlg::ScriptedDialogs::Shown::Open));
        QCOMPARE(dialogs.Log()[0].file.title, "座標出力ファイルの指定");
        QCOMPARE(dialogs.Log()[0].file.filter, "Excel Book (*.xlsx)");
        QVERIFY(w->optOutputTo[0]->isChecked());  // cancelled: the target stays
        dialogs.Clear();
        w->txtBlockMoveSize[2]->setFocus();
        w->optOutputTo[1]->setChecked(true);
        QTest::keyClick(w, Qt::Key_O, Qt::AltModifier);
        QCOMPARE(dialogs.Messages().size(), 1);  // the capture: no workbook yet
        QVERIFY(dialogs.Messages()[0].contains("出力先のブックが指定されていません。"));
        w->optOutputTo[0]->setChecked(true);
    }

    void captureIntoWorkbook() {
        const QString path = dir.filePath("captures.xlsx");
        dialogs.AnswerFile(path);
        w->cmdExcelNewBook->click();
        QVERIFY(w->optOutputTo[1]->isChecked());
        QCOMPARE(int(dialogs.Log().back().kind), int(Dlg::ScriptedDialogs::Shown::Save));
        CurrentDevice->Axes(1)->SetBlockMoveSize(250);
        for (int n = 0; n < 3; ++n) {
            w->Panel().BlockMove(0, "+");
            w->cmdOutputXYZ->click();
        }
        QCOMPARE(Xlsx::ActiveCell(path), (Xlsx::CellRef{4, 1}));
        QVERIFY(dialogs.Messages().isEmpty());
        // Held open by another program: the capture fails with a warning and the file stays.
        QFile lock(dir.filePath(".~lock.captures.xlsx#"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        w->cmdOutputXYZ->click();
        // Said in the operator's words, naming the file; the tag stays in ErrMsg.
        QCOMPARE(dialogs.Messages(),
                 QStringList{
                     QStringLiteral("座標を出力できませんでした。\r\nブックは他のプログラムで開かれています。"
                                    "閉じてから再実行してください。\r\n") +
                     QDir::toNativeSeparators(path)});
        QVERIFY(w->Output().ErrMsg().startsWith("[CExcelOutputHelper_SetXYZCoord] 70:"));
        QCOMPARE(Xlsx::ActiveCell(path), (Xlsx::CellRef{4, 1}));
        QFile::remove(lock.fileName());
        // A file that is not a workbook is refused at 開く with a clear message and left alone.
        QFile text(dir.filePath("notes.xlsx"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a workbook");
        text.close();
        dialogs.Clear();
        w->optOutputTo[0]->setChecked(true);
        dialogs.AnswerFile(text.fileName());
        w->cmdExcelOpenBook->click();
        QCOMPARE(dialogs.Messages(),
                 QStringList{
                     QStringLiteral("ブックを開けませんでした。\r\nブックとして読めないファイルです。\r\n") +
                     QDir::toNativeSeparators(text.fileName())});
        QVERIFY(w->optOutputTo[0]->isChecked());
        // The window names the book it writes to; after a refused 開く it writes to none (not to the
        // one before, which the operator meant to leave) until one is chosen.
        const auto reopen = [&] {
            dialogs.AnswerFile(path);
            w->cmdExcelOpenBook->click();
            QCOMPARE(w->Output().BookFileName(), path);
            QCOMPARE(w->fraOutputTo->title(), QStringLiteral("出力先: captures.xlsx"));
            QCOMPARE(w->fraOutputTo->toolTip(), QDir::toNativeSeparators(path));
        };
        QCOMPARE(w->Output().BookFileName(), QString());
        reopen();
        // A read-only book would be replaced all the same: refused at 開く, and at the capture.
        const QString readOnly = dir.filePath("readonly.xlsx");
        Xlsx::CreateNew(readOnly);
        QVERIFY(QFile::setPermissions(
            readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        dialogs.Clear();
        dialogs.AnswerFile(readOnly);
        w->cmdExcelOpenBook->click();
        QCOMPARE(dialogs.Messages().size(), 1);
        QVERIFY2(dialogs.Messages()[0].contains(QStringLiteral("ブックは読み取り専用です。")),
                 qPrintable(dialogs.Messages()[0]));
        QCOMPARE(w->Output().BookFileName(), QString());
        QCOMPARE(w->fraOutputTo->title(), QStringLiteral("出力先"));
        const QByteArray untouched = ReadTestFile(path);
        w->optOutputTo[1]->setChecked(true);
        dialogs.Clear();
        w->cmdOutputXYZ->click();
        QCOMPARE(dialogs.Messages().size(), 1);
        QVERIFY(dialogs.Messages()[0].contains("出力先のブックが指定されていません。"));
        QCOMPARE(ReadTestFile(path), untouched);
        reopen();
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const QByteArray before = ReadTestFile(path);
        w->optOutputTo[1]->setChecked(true);
        dialogs.Clear();
        w->cmdOutputXYZ->click();
        QCOMPARE(dialogs.Messages().size(), 1);
        QVERIFY2(dialogs.Messages()[0].startsWith(
                     QStringLiteral("座標を出力できませんでした。\r\nブックは読み取り専用です。")),
                 qPrintable(dialogs.Messages()[0]));
        QCOMPARE(ReadTestFile(path), before);
        // Deleted since it was chosen: missing, not unreadable.
        QVERIFY(QFile::remove(path));
        dialogs.Clear();
        w->cmdOutputXYZ->click();
        QCOMPARE(dialogs.Messages(),
                 QStringList{QStringLiteral("座標を出力できませんでした。\r\nブックが見つかりません。\r\n") +
                             QDir::toNativeSeparators(path)});
        w->optOutputTo[0]->setChecked(true);
        w->Panel().ReturnR(0);
    }

    // A formula in a cell a capture would write is replaced only when the operator says so.
    void formulaIsReplacedOnlyWhenAsked() {
        const QString path = dir.filePath("formula.xlsx");
        const QString script = qEnvironmentVariable("QX742_TEST_SOURCE_DIR") + "/platform/xlsx_reader.py";
        // Debian's interpreter, where python3-openpyxl installs.
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, "make", path, "D5"}), 0);
        dialogs.Clear();
        dialogs.AnswerFile(path);
        w->cmdExcelOpenBook->click();
        QCOMPARE(w->Output().BookFileName(), path);
        w->optOutputTo[1]->setChecked(true);
        const QByteArray before = ReadTestFile(path);
        dialogs.Clear();
        dialogs.AnswerMsg(Dlg::No);
        w->cmdOutputXYZ->click();
        QCOMPARE(dialogs.Messages().size(), 1);
        QVERIFY2(dialogs.Messages()[0].startsWith(QStringLiteral("F5 には数式があります。")),
                 qPrintable(dialogs.Messages()[0]));
        QCOMPARE(ReadTestFile(path), before);
        dialogs.AnswerMsg(Dlg::Yes);
        w->cmdOutputXYZ->click();
        QCOMPARE(dialogs.Messages().size(), 2);
        QCOMPARE(Xlsx::ActiveCell(path), (Xlsx::CellRef{6, 4}));
        w->optOutputTo[0]->setChecked(true);
    }

    // Into the program grid: an open cell edit is finished in its own row first.
    void captureIntoProgramGrid() {
        QVERIFY(main->SelectPage(frmMain::kPageProgram));
        main->GetPlanGridObject()->DisplayPlanData("1,G01,,,,,,,\r\n2,G01,,,,,,,\r\n");
        GridControl* g = main->Grid();
        g->SetRow(1);
        g->SetCol(PlanCode::Speed);
        main->BeginCellEdit('7');
        QVERIFY(main->TextEditor()->isVisible());
        w->optOutputTo[0]->setChecked(true);
        w->cmdOutputXYZ->click();
        QCOMPARE(g->TextMatrix(1, PlanCode::Speed), "7");
        QCOMPARE(g->TextMatrix(1, PlanCode::X), w->lblPosition[0]->text());
        QCOMPARE(g->TextMatrix(2, PlanCode::Speed), QString());
        QVERIFY(!main->TextEditor()->isVisible());
        QCOMPARE(g->Row(), 2);
        // On the parameter page nothing happens.
        QVERIFY(main->SelectPage(frmMain::kPageParameters));
        w->cmdOutputXYZ->click();
        QVERIFY(dialogs.Messages().isEmpty());
        // Without a position there is nothing to capture: reported, never written as 0.
        w->lblPosition[1]->clear();
        w->cmdOutputXYZ->click();
        QCOMPARE(dialogs.Messages().size(), 1);
        QVERIFY(dialogs.Messages()[0].contains("frmSTRemote cmdOutputXYZ_Click"));
        w->Panel().ShowPosition();
    }

    // A block move goes by what its box shows: a size still being typed counts (the picture
    // buttons take no focus), Enter takes it at once, and text that is no number moves nothing.
    void blockSizeTakenBeforeTheMove() {
        QLineEdit* box = w->txtBlockMoveSize[0];
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->setText("0.5");
        link->TakeSent();
        w->cmdBlockMove[1]->click();
        QVERIFY(Commands(link->TakeSent()).contains("M:1+P500"));
        QCOMPARE(CurrentDevice->Axes(1)->BlockMoveSize(), 500.0);
        box->setText("0.25");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(CurrentDevice->Axes(1)->BlockMoveSize(), 250.0);
        box->setText("1-2");
        w->cmdBlockMove[0]->click();
        QCOMPARE(link->TakeSent(), QByteArray());
        QCOMPARE(box->text(), "0.25");
        // Home and return to zero take the box too, and move whatever it held.
        box->setText("2");
        w->cmdReturnR[0]->click();
        QCOMPARE(CurrentDevice->Axes(1)->BlockMoveSize(), 2000.0);
        QVERIFY(Commands(link->TakeSent()).contains("A:1+P0"));
        CurrentDevice->Axes(1)->SetBlockMoveSize(1);
        box->setText("0.001");
    }

    // A stop with no line to go on is shown in the window at once; a new connection clears it.
    void stopAlarmShown() {
        ClosePort(ports->Port(1));
        w->cmdStop[0]->click();
        QVERIFY(w->lblAlarm->isVisible());
        QVERIFY(w->lblAlarm->text().startsWith("停止コマンドを送信できません。"));
        QVERIFY(CurrentDevice->ConnectTest());
        QTRY_VERIFY(!w->lblAlarm->isVisible());
    }

    // Closing the window while another exchange holds the line mid-jog: the jog's stop goes out at
    // once, and the window closes once the jog is over.
    void closeDuringAHeldLineStopsTheJogFirst() {
        QTest::keyPress(w, Qt::Key_Q, Qt::ShiftModifier);
        QTRY_VERIFY(w->Panel().Moving() && CurrentDevice->Jog().GetState() == JogControl::State::Running);
        link->TakeSent();
        QPointer<frmSTRemote> remote(w);
        QStringList sentUnderTheHold;
        QTimer::singleShot(0, [&] {
            CQX742::LineHold hold(*CurrentDevice);
            CommandScope scope;
            w->cmdExit->click();
            sentUnderTheHold = Commands(link->TakeSent());
            QTest::qWait(50);
        });
        QTRY_VERIFY(!sentUnderTheHold.isEmpty());
        QCOMPARE(sentUnderTheHold, QStringList{"L:1"});
        QTRY_VERIFY_WITH_TIMEOUT(!remote, 5000);
        QCOMPARE(Commands(link->TakeSent()), QStringList());
        main->FunctionButton(6)->click();
        w = OpenRemote();
        QVERIFY(w);
        w->Panel().ReturnR(0);
    }

    // The tool's shutdown closes the window even while the controller is busy (it runs only once
    // every command has ended); the remote command then opens a new one.
    void shutdownClosesRegardless() {
        CurrentDevice->Axes(3)->DriveStart(1000000);
        QPointer<frmSTRemote> remote(w);
        w->close();
        QTRY_VERIFY(!remote);  // deleted on close
        CurrentDevice->Axes(3)->DriveStop(false);
        main->FunctionButton(6)->click();
        w = OpenRemote();
        QVERIFY(w && w != remote);
    }

    // A window the shutdown has closed but not yet deleted runs nothing of its own any more: a jog
    // that settles afterwards reads no position for it (its deletion could come inside that read).
    void closedWindowTakesNoLaterJogSignal() {
        QPointer<frmSTRemote> remote(w);
        w->close();
        QVERIFY(remote);  // deleted from the event loop
        link->TakeSent();
        emit CurrentDevice->Jog().Settled(1);
        QVERIFY(!link->TakeSent().contains("Q:"));
        QTRY_VERIFY(!remote);
        main->FunctionButton(6)->click();
        w = OpenRemote();
        QVERIFY(w && w != remote);
    }

    // The operator's close (閉じる(&X); the title bar takes the same path) is refused while the
    // controller is busy; a jog of this window is ended first, so it does not count as busy.
    void closeRefusedWhileBusy() {
        CurrentDevice->Axes(3)->DriveStart(1000000);
        w->cmdExit->click();
        QVERIFY(w->isVisible());
        w->Panel().StopJ(2);
        w->Panel().MoveStart(2, 0, "+");
        QVERIFY(w->Panel().Moving());
        QPointer<frmSTRemote> remote(w);
        w->cmdExit->click();
        QTRY_VERIFY(!remote);
        w = nullptr;
        QVERIFY(!CurrentDevice->IsBusy());
    }
};

QTEST_MAIN(TestFrmSTRemote)
#include "tst_frmSTRemote.moc"
