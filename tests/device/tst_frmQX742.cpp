// The detail settings dialog: its values through the settings file, the port it closes, when it
// refuses to close it, and the closing question.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ControllerRig.h"
#include "device/DetailSettingsRules.h"
#include "device/frmQX742.h"
#include "platform/Dialogs.h"
#include "platform/GuardedTabBar.h"
#include "platform/SettingsFile.h"
#include "support/QuickLine.h"

namespace {
// The single message every row of busyControllerKeepsThePortOpen expects when a save is refused,
// whether the controller, a program run or the line is busy.
const QString kBusy = QStringLiteral("QX-742がBUSYです。しばらく時間をおいて再実行してください。");
// The closing question, asked only when a value was edited; closingQuestion checks that it comes
// first and is shown in Yes/No/Cancel style.
const QString kQuestion = QStringLiteral("設定内容が変更されています。保存しますか。");
}  // namespace

// Each test builds its own dialog on the controller of a rig that init has just connected, so no
// test sees another's edits, port state or status.
class tst_frmQX742 : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void init();
    void savedValuesGoThroughTheSettingsFile();
    void saveClosesThePortEvenWhenUnchanged();
    void busyControllerKeepsThePortOpen_data();
    void busyControllerKeepsThePortOpen();
    void closingQuestion_data();
    void closingQuestion();
    void programValuesAreNeverCutTypingIs();
    void tabChangeRefusedWithEmptyUnit();
    void valueRules_data();
    void valueRules();
    void everyValueCheckedBeforeAnyIsApplied();
    void hintNamesTheDeviceOfTheChosenPort();

private:
    // The rig the tests use, taken from mOwned in init; valueRules never reads it, as init returns
    // before setting it for that test.
    ControllerRig* mRig = nullptr;
    // Owns the rig; each init replaces it, so a rig lives until the next test's init or the end of
    // the test object.
    std::unique_ptr<ControllerRig> mOwned;
};

// A failed connection fails the test here, before its body runs.
void tst_frmQX742::init() {
    // The value rules need no controller, whose connection test pauses for two seconds.
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("valueRules")) return;
    mOwned = std::make_unique<ControllerRig>();
    mRig = mOwned.get();
    QVERIFY(mRig->Connect());
}

// The combo index, the time-outs and the step and unit of two axes are edited, saved, written to a
// file and read back into a fresh controller, so only values that reached the controller survive.
void tst_frmQX742::savedValuesGoThroughTheSettingsFile() {
    CQX742& dev = *mRig->dev;
    Dlg::ScriptedDialogs dialogs;
    frmQX742 dialog(&dev);
    dialog.show();
    QCOMPARE(dialog.DeviceConnect()->currentText(), QStringLiteral("COM1"));
    QCOMPARE(dialog.TimeOutBox()->text(), QStringLiteral("1"));
    QCOMPARE(dialog.StopTimeOutBox()->text(), QStringLiteral("60"));
    QCOMPARE(dialog.StepPerPulseBox()->text(), QStringLiteral("0.001"));
    QVERIFY(!dialog.Changed());

    // Index 2 is COM3: the copy read back reports port number 3.
    dialog.DeviceConnect()->setCurrentIndex(2);
    dialog.TimeOutBox()->setText(QStringLiteral("0"));  // a time-out of 0 is accepted
    dialog.StopTimeOutBox()->setText(QStringLiteral("90"));
    // The step and unit boxes show the axis of the selected tab; tab 2 is axis 3 and tab 0 is axis
    // 1.
    QVERIFY(dialog.Tabs()->SelectTab(2));
    dialog.StepPerPulseBox()->setText(QStringLiteral("0.00025"));
    dialog.UnitBox()->setText(QStringLiteral("deg"));
    QVERIFY(dialog.Tabs()->SelectTab(0));  // the Z values are kept when leaving the tab
    dialog.UnitBox()->setText(QStringLiteral("μm"));
    // Switching tabs alone writes nothing.
    QCOMPARE(dev.Axes(3)->StepPerPulse(), 0.001);
    // Function(0) is the save button; a save with valid values shows no message and accepts the
    // dialog.
    QTest::mouseClick(dialog.Function(0), Qt::LeftButton);
    QVERIFY2(dialogs.Messages().isEmpty(), qPrintable(dialogs.Messages().join(QLatin1Char('\n'))));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Written by dev and read by a new CQX742, so nothing the dialog itself still holds can make
    // the checks pass.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qx742tool.ini"));
    {
        SettingsFile out;
        out.OpenWrite(path);
        QVERIFY(dev.WriteObject(out));
        out.Close();
    }
    CQX742 copy;
    SettingsFile in;
    in.OpenRead(path);
    QVERIFY(copy.ReadObject(in));
    QCOMPARE(copy.GetPortNumber(), 3);
    QCOMPARE(copy.TimeOut(), 0);
    QCOMPARE(copy.StopTimeOut(), 90);
    QCOMPARE(copy.Axes(3)->StepPerPulse(), 0.00025);
    QCOMPARE(copy.Axes(3)->Unit(), QStringLiteral("deg"));
    QCOMPARE(copy.Axes(1)->Unit(), QStringLiteral("μm"));
    // Axis 2 was never edited and keeps its 0.001.
    QCOMPARE(copy.Axes(2)->StepPerPulse(), 0.001);
}

// A save with nothing changed still closes the port and disables the controller, while the port
// number stays 1.
void tst_frmQX742::saveClosesThePortEvenWhenUnchanged() {
    Dlg::ScriptedDialogs dialogs;
    frmQX742 dialog(mRig->dev.get());
    dialog.show();
    // Calls the save handler directly, as a click on Function(0) does.
    dialog.cmdFunction_Click(0);
    QVERIFY(dialogs.Messages().isEmpty());
    QVERIFY(!mRig->dev->Enabled());
    QVERIFY(!mRig->port->PortOpen());
    QCOMPARE(mRig->dev->GetPortNumber(), 1);
}

// Three causes of refusal: the status reply "B"; a watched program run with reply "R"; and a held
// line with reply "R".
void tst_frmQX742::busyControllerKeepsThePortOpen_data() {
    QTest::addColumn<QByteArray>("status");  // the reply to the status query
    QTest::addColumn<bool>("running");       // a program run is being watched
    QTest::addColumn<bool>("held");          // another exchange holds the line
    QTest::newRow("controller busy") << QByteArray("B") << false << false;
    QTest::newRow("program running") << QByteArray("R") << true << false;
    QTest::newRow("line held") << QByteArray("R") << false << true;
}

// In every row the save is refused whole: one message, the dialog stays, the port stays open, and
// the controller's time-out stays 1 while the box keeps the typed 9.
void tst_frmQX742::busyControllerKeepsThePortOpen() {
    QFETCH(QByteArray, status);
    QFETCH(bool, running);
    QFETCH(bool, held);
    CQX742& dev = *mRig->dev;
    mRig->defaultStatus = status;
    if (running) dev.SetStatus(CQX742::kStatusRunning);
    Dlg::ScriptedDialogs dialogs;
    frmQX742 dialog(&dev);
    dialog.show();
    dialog.TimeOutBox()->setText(QStringLiteral("9"));
    {
        // Only the "line held" row takes the line; the hold ends with this block, before the
        // checks below.
        std::unique_ptr<CQX742::LineHold> hold;
        if (held) hold = std::make_unique<CQX742::LineHold>(dev);
        dialog.cmdFunction_Click(0);
    }
    QCOMPARE(dialogs.Messages(), QStringList{kBusy});
    QVERIFY(dialog.isVisible());
    QVERIFY(dev.Enabled());
    QVERIFY(mRig->port->PortOpen());
    QCOMPARE(dev.TimeOut(), 1);
    QCOMPARE(dialog.TimeOutBox()->text(), QStringLiteral("9"));
    dev.SetStatus(CQX742::kStatusIdle);
}

void tst_frmQX742::closingQuestion_data() {
    QTest::addColumn<QString>("edit");       // text typed into the step box; empty: no change
    QTest::addColumn<bool>("escape");        // closed with Esc instead of the cancel button
    QTest::addColumn<int>("answer");         // the answer to the question
    QTest::addColumn<QStringList>("shown");  // messages shown
    QTest::addColumn<bool>("open");          // the dialog is still open
    QTest::addColumn<bool>("saved");         // the step reached the axis

    const QString refuse = QStringLiteral("0以外の数字を入力してください。");
    // With nothing edited, cancel closes at once and asks nothing.
    QTest::newRow("no change: nothing asked") << "" << false << 0 << QStringList() << false << false;
    QTest::newRow("no: closes unsaved")
        << "2" << false << int(Dlg::No) << QStringList{kQuestion} << false << false;
    QTest::newRow("cancel: stays") << "2" << false << int(Dlg::Cancel) << QStringList{kQuestion} << true
                                   << false;
    QTest::newRow("yes: saves") << "2" << false << int(Dlg::Yes) << QStringList{kQuestion} << false << true;
    QTest::newRow("esc asks too") << "2" << true << int(Dlg::Cancel) << QStringList{kQuestion} << true
                                  << false;
    // Yes runs the save, which refuses a step of 0 with its own message, so the dialog stays open
    // and nothing is stored.
    QTest::newRow("yes with a refused value stays")
        << "0" << true << int(Dlg::Yes) << QStringList{kQuestion, refuse} << true << false;
}

void tst_frmQX742::closingQuestion() {
    QFETCH(QString, edit);
    QFETCH(bool, escape);
    QFETCH(int, answer);
    QFETCH(QStringList, shown);
    QFETCH(bool, open);
    QFETCH(bool, saved);
    CQX742& dev = *mRig->dev;
    Dlg::ScriptedDialogs dialogs;
    dialogs.AnswerMsg(answer);
    frmQX742 dialog(&dev);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (!edit.isEmpty()) {
        dialog.StepPerPulseBox()->setFocus();
        // Ctrl+A selects the box's text so that the typed text replaces it.
        QTest::keyClick(dialog.StepPerPulseBox(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog.StepPerPulseBox(), edit);
    }
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(dialog.Function(1), Qt::LeftButton);
    QCOMPARE(dialogs.Messages(), shown);
    // Log().front() is the closing question, the first dialog shown.
    if (!shown.isEmpty()) QCOMPARE(dialogs.Log().front().style, int(Dlg::YesNoCancel));
    QCOMPARE(dialog.isVisible(), open);
    QCOMPARE(dev.Axes(1)->StepPerPulse(), saved ? 2.0 : 0.001);
    // A save closes the port, so the controller stays enabled exactly when nothing was saved.
    QCOMPARE(dev.Enabled(), !saved);
}

// The step box stops typing at 6 characters, yet a value set by the program, such as 0.000125 with
// 8 characters, is shown and saved in full.
void tst_frmQX742::programValuesAreNeverCutTypingIs() {
    CQX742& dev = *mRig->dev;
    dev.Axes(2)->SetStepPerPulse(0.000125);  // 8 characters in a box of 6
    dev.Axes(2)->SetUnit(QStringLiteral("micrometre"));
    Dlg::ScriptedDialogs dialogs;
    frmQX742 dialog(&dev);
    dialog.show();
    QVERIFY(dialog.Tabs()->SelectTab(1));
    QCOMPARE(dialog.StepPerPulseBox()->text(), QStringLiteral("0.000125"));
    // Loading an axis into the boxes on a tab change does not count as an edit.
    QVERIFY(!dialog.Changed());  // showing a tab is no change
    dialog.cmdFunction_Click(0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The save did not cut the shown text, so the stored step is unchanged.
    QCOMPARE(dev.Axes(2)->StepPerPulse(), 0.000125);

    frmQX742 again(&dev);
    again.show();
    QLineEdit* step = again.StepPerPulseBox();
    step->setFocus();
    step->selectAll();
    QTest::keyClicks(step, QStringLiteral("0.12345678"));
    // Typing stops at the sixth character: "0.12345678" becomes "0.1234".
    QCOMPARE(step->text(), QStringLiteral("0.1234"));
    // A longer text already there can still be shortened.
    QVERIFY(again.Tabs()->SelectTab(1));
    step->end(false);
    QTest::keyClick(step, Qt::Key_Backspace);
    // Selecting tab 1 reloads "0.000125"; one Backspace at the end leaves 7 characters, so text
    // over the limit can still shrink.
    QCOMPARE(step->text(), QStringLiteral("0.00012"));
    // Letters and "-" do not get into the seconds boxes.
    again.TimeOutBox()->setFocus();
    again.TimeOutBox()->clear();
    QTest::keyClicks(again.TimeOutBox(), QStringLiteral("-1.5s9"));
    // '-', '.' and the letter are dropped, leaving only the digits 1, 5 and 9.
    QCOMPARE(again.TimeOutBox()->text(), QStringLiteral("159"));
}

// An emptied unit box blocks a tab change: one message, tab 0 stays selected, currentChanged never
// fires, and the box stays empty rather than being refilled.
void tst_frmQX742::tabChangeRefusedWithEmptyUnit() {
    Dlg::ScriptedDialogs dialogs;
    frmQX742 dialog(mRig->dev.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.UnitBox()->clear();
    QSignalSpy changed(dialog.Tabs(), &QTabBar::currentChanged);
    // A real click on tab 1's centre goes through the tab bar's own mouse handling, not through
    // SelectTab.
    QTest::mouseClick(dialog.Tabs(), Qt::LeftButton, {}, dialog.Tabs()->tabRect(1).center());
    QCOMPARE(dialogs.Messages(), QStringList{QStringLiteral("文字列を入力してください。")});
    QCOMPARE(dialog.Tabs()->currentIndex(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(dialog.UnitBox()->text(), QString());
}

// Pasted text passes the key filters: what each box accepts.
void tst_frmQX742::valueRules_data() {
    QTest::addColumn<int>("box");  // 0 seconds, 1 step, 2 unit
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("seconds 0") << 0 << "0" << true;
    QTest::newRow("seconds 99999 with blanks") << 0 << " 99999 " << true;
    // The seconds limit lies between 99999, which is accepted, and 100000, which is refused.
    QTest::newRow("seconds 100000") << 0 << "100000" << false;
    QTest::newRow("seconds 9e9") << 0 << "9e9" << false;
    QTest::newRow("seconds 1.5") << 0 << "1.5" << false;
    QTest::newRow("seconds -1") << 0 << "-1" << false;
    QTest::newRow("step 0.00025") << 1 << "0.00025" << true;
    QTest::newRow("step .5") << 1 << ".5" << true;
    QTest::newRow("step 0") << 1 << "0.0" << false;
    QTest::newRow("step -0.5") << 1 << "-0.5" << false;
    // Only plain decimal text is taken for a step; exponent notation is refused even when its
    // value is valid.
    QTest::newRow("step 1e-3") << 1 << "1e-3" << false;
    QTest::newRow("unit μm") << 2 << "μm" << true;
    QTest::newRow("unit in half-width kana") << 2 << "ｲﾝﾁ" << true;
    QTest::newRow("unit with a double quote") << 2 << "in\"" << false;
    QTest::newRow("unit with a line break") << 2 << "a\nb" << false;
    QTest::newRow("unit not in Shift-JIS") << 2 << "caf\u00e9" << false;
}

// The rules are called directly with a null second argument, with no dialog or controller; init
// builds no rig for this test.
void tst_frmQX742::valueRules() {
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    using namespace DetailSettingsRules;
    if (box == 0) QCOMPARE(ReadSeconds(text, nullptr), accepted);
    if (box == 1) QCOMPARE(ReadStepPerPulse(text, nullptr), accepted);
    if (box == 2) QCOMPARE(UnitProblem(text).isEmpty(), accepted);
}

// A refused value is named in its message before anything is applied: the other tab's edit, the
// port and the time-outs stay as they were, and the dialog stays open.
void tst_frmQX742::everyValueCheckedBeforeAnyIsApplied() {
    CQX742& dev = *mRig->dev;
    Dlg::ScriptedDialogs dialogs;
    frmQX742 dialog(&dev);
    dialog.show();
    QVERIFY(dialog.Tabs()->SelectTab(1));
    dialog.UnitBox()->setText(QStringLiteral("deg"));
    QVERIFY(dialog.Tabs()->SelectTab(0));
    // Unit messages end with the refused character in brackets; a control character is shown as
    // hex, so "\n" gives [0x0a].
    const struct {
        QLineEdit* box;
        const char* text;
        QString message;
    } refusals[] = {
        {dialog.TimeOutBox(), "9e9", DetailSettingsRules::SecondsRefusal()},
        {dialog.StopTimeOutBox(), "-1", DetailSettingsRules::SecondsRefusal()},
        {dialog.StepPerPulseBox(), "1e-3", DetailSettingsRules::StepPerPulseRefusal()},
        {dialog.UnitBox(), "in\"", QStringLiteral("表示単位に使用できない文字があります。 [\"]")},
        {dialog.UnitBox(), "a\nb", QStringLiteral("表示単位に使用できない文字があります。 [0x0a]")},
    };
    // Each bad value is saved alone and must give exactly its one message while the pending "deg"
    // on axis 2, the step, both time-outs and the open port stay as they were; the box is then
    // restored for the next pass.
    for (const auto& r : refusals) {
        const QString before = r.box->text();
        r.box->setText(QString::fromUtf8(r.text));
        dialogs.Clear();
        dialog.cmdFunction_Click(0);
        QCOMPARE(dialogs.Messages(), QStringList{r.message});
        QVERIFY(dialog.isVisible());
        QCOMPARE(dev.Axes(2)->Unit(), QStringLiteral("mm"));
        QCOMPARE(dev.Axes(1)->StepPerPulse(), 0.001);
        QCOMPARE(dev.TimeOut(), 1);
        QCOMPARE(dev.StopTimeOut(), 60);
        QVERIFY(dev.Enabled());
        r.box->setText(before);
    }
    // All boxes are back to valid text, so this save succeeds, applies the pending "deg" to axis 2
    // and closes the port.
    QVERIFY(!dialog.Saved());
    dialogs.Clear();
    dialog.cmdFunction_Click(0);
    QVERIFY(dialogs.Messages().isEmpty());
    QVERIFY(dialog.Saved());
    QCOMPARE(dev.Axes(2)->Unit(), QStringLiteral("deg"));
    QVERIFY(!dev.Enabled());
}

void tst_frmQX742::hintNamesTheDeviceOfTheChosenPort() {
#ifdef Q_OS_WIN
    QSKIP("COMn is the device itself on Windows");
#endif
    // With no variable for COM2, its hint shows /dev/ttyS1.
    qunsetenv("QX742_COM2");
    const QByteArray device = "/dev/serial/by-id/usb-made-up-adapter-if00-port0";
    // COM3 points at a long made-up path, so the label's shortening and the tool tip's full text
    // can be checked.
    qputenv("QX742_COM3", device);
    Dlg::ScriptedDialogs dialogs;
    frmQX742 dialog(mRig->dev.get());
    dialog.show();
    QVERIFY(dialog.DeviceHint()->text().contains(QStringLiteral("COM1")));

    dialog.DeviceConnect()->setCurrentIndex(1);
    QVERIFY2(dialog.DeviceHint()->text().contains(QStringLiteral("/dev/ttyS1")),
             qPrintable(dialog.DeviceHint()->text()));
    dialog.DeviceConnect()->setCurrentIndex(2);
    // A long path may be shortened on the label, never in its tool tip.
    QVERIFY2(dialog.DeviceHint()->toolTip().contains(QString::fromLatin1(device)),
             qPrintable(dialog.DeviceHint()->toolTip()));
    // A port with its own variable does not show the /dev/ttyS default.
    QVERIFY(!dialog.DeviceHint()->text().contains(QStringLiteral("/dev/ttyS2")));
    // Every line of the label must fit its width, which is why a long path is shortened there.
    for (const QString& line : dialog.DeviceHint()->text().split(QLatin1Char('\n')))
        QVERIFY2(dialog.DeviceHint()->fontMetrics().horizontalAdvance(line) <= dialog.DeviceHint()->width(),
                 qPrintable(line));
    // Cleared so that later tests never see the made-up device.
    qunsetenv("QX742_COM3");
}

QTEST_MAIN(tst_frmQX742)
#include "tst_frmQX742.moc"
