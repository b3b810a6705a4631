// The stage selection dialog against the simulated controller (in-process, on a memory port):
// the block bytes written for the all-axes and per-axis choices, the checks before writing, and
// a refused write that leaves the tool's copy as it was.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "device/CQX742.h"
#include "parameters/MEMSWTable.h"
#include "parameters/frmQX742AutoSetting.h"
#include "platform/Dialogs.h"
#include "platform/GuardedTabBar.h"
#include "platform/MemorySerialPort.h"
#include "platform/ModCommon.h"
#include "platform/TextCodec.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/SimLink.h"

using namespace StageSelection;

namespace {

// "One": a single-axis stage; "Tri": three axes with distinct groups.
const QString kTable = QStringLiteral(
    "Name,One\r\nAxesCount,1\r\nMAX_SPEED,10\r\nSTART_SPEED,0.5\r\nRATE,100\r\nLEAD,1\r\n"
    "1SPEED,0.1\r\n2SPEED,0.5\r\n3SPEED,2\r\n4SPEED,10\r\nORG_OFFSET1,500\r\nORG_OFFSET2,400\r\n"
    "DIRECTION,NEG\r\n"
    "Name,\"Tri, 三軸\"\r\nAxesCount,3\r\n"
    "MAX_SPEED,20\r\nSTART_SPEED,1\r\nRATE,150\r\nLEAD,2\r\n1SPEED,0.2\r\n2SPEED,1\r\n3SPEED,5\r\n"
    "4SPEED,20\r\nORG_OFFSET1,500\r\nORG_OFFSET2,500\r\nDIRECTION,NEG\r\n"
    "2_MAX_SPEED,21\r\n2_START_SPEED,1\r\n2_RATE,150\r\n2_LEAD,2\r\n2_1SPEED,0.2\r\n2_2SPEED,1\r\n"
    "2_3SPEED,5\r\n2_4SPEED,20\r\n2_ORG_OFFSET1,500\r\n2_ORG_OFFSET2,500\r\n2_DIRECTION,POS\r\n"
    "3_MAX_SPEED,5\r\n3_START_SPEED,0.5\r\n3_RATE,200\r\n3_LEAD,0.5\r\n3_1SPEED,0.05\r\n3_2SPEED,0.25\r\n"
    "3_3SPEED,1\r\n3_4SPEED,5\r\n3_ORG_OFFSET1,300\r\n3_ORG_OFFSET2,300\r\n3_DIRECTION,POS\r\n");

// The "One" record's axis-1 values as written into the block.
const QStringList kOneValues = {"10", "0.5", "100", "1", "0.1", "0.5", "2", "10", "500", "400"};

// SimLine pairs a device object with the simulated controller on memory port 1, and every byte
// sent on the port is collected into `written`. The constructor reads the parameter block once, so
// `dev` starts with the simulator's copy. Tests check `ok` before anything else, because a failed
// read would make every later comparison meaningless.
class SimLine {
public:
    // The initialisers depend on declaration order. `ports` is declared before `port`, and `port`
    // before `link`, so Port(1) exists before the link binds to it.
    SimLine() : port(ports.Port(1)), link(port) {
        // The hook is set before the port is opened and read, so the read's traffic is collected
        // too; the constructor then drops it.
        link.onWrite = [this](const QByteArray& bytes) { written += bytes; };
        dev = std::make_unique<CQX742>();
        OpenPort(port, 38400, "N", 8, 1, 2);
        ok = dev->GetMEMSW();
        // From here on `written` holds only what the dialog sends. This is why a test can require
        // it to start with the busy query "!:\r\n", or require it to be empty after a refusal.
        written.clear();
    }

    // DeviceBlock is the tool's copy, read entry by entry for indices 0 to kCount-1. SimBlock,
    // below, is the simulator's copy. A test compares the two to show that a write reached the
    // controller and that both copies agree.
    QStringList DeviceBlock() const {
        QStringList block;
        for (int i = 0; i < MEMSWTable::kCount; ++i)
            block << dev->MEMSW(i);
        return block;
    }
    QStringList SimBlock() {
        QStringList block;
        for (const std::string& v : link.Sim().Parameters())
            block << QString::fromStdString(v);
        return block;
    }

    MemoryPorts ports;
    MemorySerialPort* port = nullptr;
    SimLink link;
    std::unique_ptr<CQX742> dev;
    QByteArray written;
    bool ok = false;
};

// BlockBytes builds the exact frame a block write must produce: "F:MD\r\n", then the entries
// joined by commas in Latin-1, then a 0x1a byte. For example, {"1","2"} gives "F:MD\r\n1,2\x1a".
QByteArray BlockBytes(const QStringList& block) {
    return "F:MD\r\n" + block.join(QLatin1Char(',')).toLatin1() + "\x1a";
}

// PutValues overwrites one axis's kFieldCount entries in field order, plus its direction entry.
// The axis here is 0-based, as in Entry, while Axes() is 1-based: PutValues(…, 1, …) is the axis
// that Axes(2) names. `values` needs at least kFieldCount items; kOneValues has ten.
void PutValues(QStringList& block, int axis, const QStringList& values, const QString& direction) {
    for (int f = 0; f < kFieldCount; ++f)
        block[Entry(axis, Field(f))] = values.at(f);
    block[DirectionEntry(axis)] = direction;
}

}  // namespace

class tst_frmQX742AutoSetting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void allAxesWritesTheXStageIntoEveryAxis();
    void perAxisWritesOnlyTheAxesWithAStage();
    void threeAxisStageFillsEveryAxisAndSwitchesToPerAxis();
    void saveRunsTheRangeChecksAndSendsNothingOutOfRange_data();
    void saveRunsTheRangeChecksAndSendsNothingOutOfRange();
    void tabChangeIsRefusedBeforeItHappens();
    void refusedWriteRestoresTheBlockAndStageNames();
    void busyLineRefusesTheWrite();
    void noStageChosenIsRefused();
    void unreadableTableWarnsAndDisablesSave();
    void unkeepableStageNameIsLeftOutWithAWarning();
    void valuesShowInTheGeneralNumberForm();

private:
    // WriteTable gives each call a new numbered file in the test's temporary folder, through a
    // static counter, so no table ever overwrites another. If the file cannot be opened, the path
    // is still returned and nothing exists there.
    QString WriteTable(const QByteArray& bytes);
    QTemporaryDir mDir;
    QString mTable;
};

void tst_frmQX742AutoSetting::initTestCase() {
    QVERIFY(mDir.isValid());
    // The shared two-record table is encoded with ToCp932, as every readable table in these tests
    // is. The bad tables below are written as raw bytes instead.
    mTable = WriteTable(TextCodec::ToCp932(kTable));
}

QString tst_frmQX742AutoSetting::WriteTable(const QByteArray& bytes) {
    static int n = 0;
    const QString path = mDir.filePath(QStringLiteral("table%1.ini").arg(++n));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

// With the all-axes choice, the "One" record goes into every axis, even though Y already names the
// three-axis stage. The expected block is the old block with each axis's ten fields and NEG
// replaced. Both the simulator's copy and every axis's stage name must then match it.
void tst_frmQX742AutoSetting::allAxesWritesTheXStageIntoEveryAxis() {
    SimLine line;
    QVERIFY(line.ok);
    line.dev->Axes(2)->SetStageID(QStringLiteral("Tri, 三軸"));  // Y has its own stage: overridden
    const QStringList before = line.DeviceBlock();
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    // There are two entries, one for each Name record in kTable.
    QCOMPARE(dialog.StageType()->count(), 2);
    dialog.ActionType(0)->setChecked(true);
    dialog.ChooseStage(QStringLiteral("One"));
    QCOMPARE(dialog.Value(MaxSpeed)->text(), QStringLiteral("10"));
    QVERIFY(dialog.Value(MaxSpeed)->isEnabled());

    // This is a real click on the write button, not a call to the slot, so the button's connection
    // is exercised as well.
    QTest::mouseClick(dialog.Function(0), Qt::LeftButton);
    QVERIFY2(dialogs.Messages().isEmpty(), qPrintable(dialogs.Messages().join(QLatin1Char('\n'))));
    QVERIFY(dialog.Wrote());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QStringList expected = before;
    for (int a = 0; a < kAxes; ++a)
        PutValues(expected, a, kOneValues, QStringLiteral("NEG"));
    QVERIFY(line.written.startsWith("!:\r\n"));  // the busy test first
    // Everything from "F:MD" on must be exactly one block frame. The busy query before it is
    // checked separately.
    QCOMPARE(line.written.mid(line.written.indexOf("F:MD")), BlockBytes(expected));
    QCOMPARE(line.SimBlock(), expected);
    for (int a = 1; a <= kAxes; ++a)
        QCOMPARE(line.dev->Axes(a)->StageID(), QStringLiteral("One"));
}

// With the per-axis choice, choosing a one-axis stage only fills the boxes of the current tab.
// WorkingValues index 1 stays empty until the tab is left, and what is stored then is the box text
// as edited (12.5), not the table's 10. Only that axis's entries change in the written block. Only
// Axes(2) gets a stage name; X and Z keep empty names.
void tst_frmQX742AutoSetting::perAxisWritesOnlyTheAxesWithAStage() {
    SimLine line;
    QVERIFY(line.ok);
    const QStringList before = line.DeviceBlock();
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    dialog.ActionType(1)->setChecked(true);
    // A one-axis stage on tab Y fills the boxes only; leaving the tab stores them into Y.
    QVERIFY(dialog.Tabs()->SelectTab(1));
    dialog.ChooseStage(QStringLiteral("One"));
    QVERIFY(dialog.WorkingValues()[1].stageName.isEmpty());
    dialog.Value(MaxSpeed)->setText(QStringLiteral("12.5"));
    QVERIFY(dialog.Tabs()->SelectTab(2));
    QCOMPARE(dialog.WorkingValues()[1].stageName, QStringLiteral("One"));
    QCOMPARE(dialog.WorkingValues()[1].values[MaxSpeed], 12.5);
    // Z has no stage, so its boxes are blank and disabled rather than showing the previous tab's
    // values.
    QVERIFY(dialog.Value(MaxSpeed)->text().isEmpty());  // Z has no stage
    QVERIFY(!dialog.Value(MaxSpeed)->isEnabled());

    dialog.cmdFunction_Click(0);
    QVERIFY2(dialog.Wrote(), qPrintable(dialogs.Messages().join(QLatin1Char('\n'))));
    QStringList expected = before;
    QStringList values = kOneValues;
    values[MaxSpeed] = QStringLiteral("12.5");
    PutValues(expected, 1, values, QStringLiteral("NEG"));
    QCOMPARE(line.written.mid(line.written.indexOf("F:MD")), BlockBytes(expected));
    QCOMPARE(line.dev->Axes(1)->StageID(), QString());
    QCOMPARE(line.dev->Axes(2)->StageID(), QStringLiteral("One"));
    QCOMPARE(line.dev->Axes(3)->StageID(), QString());
}

// A three-axis record fills all three working axes at once and forces the per-axis choice. Axis 0
// takes the unprefixed keys (MAX_SPEED 20), axis 1 takes the "2_" group (21), and axis 2 takes the
// "3_" group (LEAD 0.5, DIRECTION POS). The current tab Z therefore shows 5 and POS. After
// writing, entry Speed1 of axis 2 is "0.05", from 3_1SPEED.
void tst_frmQX742AutoSetting::threeAxisStageFillsEveryAxisAndSwitchesToPerAxis() {
    SimLine line;
    QVERIFY(line.ok);
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    QVERIFY(dialog.Tabs()->SelectTab(2));
    dialog.ChooseStage(QStringLiteral("Tri, 三軸"));
    QVERIFY(dialog.ActionType(1)->isChecked());
    QCOMPARE(dialog.Value(MaxSpeed)->text(), QStringLiteral("5"));  // the Z group on tab Z
    QCOMPARE(dialog.Direction()->currentText(), QStringLiteral("POS"));
    const Working& w = dialog.WorkingValues();
    QCOMPARE(w[0].values[MaxSpeed], 20.0);
    QCOMPARE(w[1].values[MaxSpeed], 21.0);
    QCOMPARE(w[2].values[Lead], 0.5);
    QCOMPARE(w[0].direction, QStringLiteral("NEG"));
    for (const AxisValues& a : w)
        QCOMPARE(a.stageName, QStringLiteral("Tri, 三軸"));
    QVERIFY(dialog.Tabs()->SelectTab(1));
    QCOMPARE(dialog.Value(MaxSpeed)->text(), QStringLiteral("21"));

    dialog.cmdFunction_Click(0);
    QVERIFY(dialog.Wrote());
    QCOMPARE(line.dev->MEMSW(Entry(1, MaxSpeed)), QStringLiteral("21"));
    QCOMPARE(line.dev->MEMSW(Entry(2, Speed1)), QStringLiteral("0.05"));
    QCOMPARE(line.SimBlock(), line.DeviceBlock());
}

// Each row sets one box on axis 0 and gives the single message expected, with an empty message
// meaning the write must succeed. The limits shown are: Lead from 0.1 to 50, Speed4 up to 1000,
// and Rate with a minimum printed as -1E-07, which lets 0 pass. Non-numbers, "1.2.3" and empty
// text all get the same request for a number. setText puts text in the box as a paste would,
// bypassing the typing filter shown later.
void tst_frmQX742AutoSetting::saveRunsTheRangeChecksAndSendsNothingOutOfRange_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");  // empty: accepted and written

    QTest::newRow("lead 0") << int(Lead) << "0"
                            << QStringLiteral("入力値が設定可能範囲を下回っています。最小値：0.1");
    QTest::newRow("lead 50.5") << int(Lead) << "50.5"
                               << QStringLiteral("入力値が設定可能範囲を超えています。最大値：50");
    QTest::newRow("pasted negative rate")
        << int(Rate) << "-1" << QStringLiteral("入力値が設定可能範囲を下回っています。最小値：-1E-07");
    QTest::newRow("speed 1001") << int(Speed4) << "1001"
                                << QStringLiteral("入力値が設定可能範囲を超えています。最大値：1000");
    QTest::newRow("pasted text") << int(StartSpeed) << "fast" << QStringLiteral("数字を入力してください。");
    QTest::newRow("empty") << int(MaxSpeed) << "" << QStringLiteral("数字を入力してください。");
    QTest::newRow("home offset not a number")
        << int(OrgOffset2) << "1.2.3" << QStringLiteral("数字を入力してください。");
    QTest::newRow("rate 0 passes") << int(Rate) << "0" << QString();
    QTest::newRow("speed 0 passes") << int(Speed1) << "0" << QString();
    QTest::newRow("lead 50 passes") << int(Lead) << "50" << QString();
}

void tst_frmQX742AutoSetting::saveRunsTheRangeChecksAndSendsNothingOutOfRange() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    SimLine line;
    QVERIFY(line.ok);
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    // The stage is chosen on the default tab, so the checked box belongs to axis 0, as Entry(0, …)
    // below expects.
    dialog.ChooseStage(QStringLiteral("One"));
    dialog.Value(Field(field))->setText(text);
    dialog.cmdFunction_Click(0);
    if (message.isEmpty()) {
        QVERIFY2(dialog.Wrote(), qPrintable(dialogs.Messages().join(QLatin1Char('\n'))));
        // An accepted value is stored as typed: "50" stays "50", and "0" stays "0".
        QCOMPARE(line.dev->MEMSW(Entry(0, Field(field))), text);
        return;
    }
    QCOMPARE(dialogs.Messages(), QStringList{message});
    // Only the Exclamation bit of the style is required here; other style bits are not checked.
    QCOMPARE(dialogs.Log().front().style & Dlg::Exclamation, int(Dlg::Exclamation));
    QVERIFY(!dialog.Wrote());
    QVERIFY(dialog.isVisible());
    // Not even the busy query went out, so the range checks run before any traffic on the line.
    QVERIFY(line.written.isEmpty());
}

// Leaving a tab runs the same range check as writing. A Lead of 0.05 is below 0.1, so the click on
// tab Y shows the minimum message. The spy proves the tab bar never emitted currentChanged at all,
// so the change is stopped before it happens rather than switched back. The bad text stays in the
// box for correction.
void tst_frmQX742AutoSetting::tabChangeIsRefusedBeforeItHappens() {
    SimLine line;
    QVERIFY(line.ok);
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    // Waiting for exposure gives the tab bar real geometry, which the clicks at
    // tabRect(1).center() depend on.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.ChooseStage(QStringLiteral("One"));
    dialog.Value(Lead)->setText(QStringLiteral("0.05"));
    QSignalSpy changed(dialog.Tabs(), &QTabBar::currentChanged);
    // A click on tab Y: refused before any change.
    QTest::mouseClick(dialog.Tabs(), Qt::LeftButton, {}, dialog.Tabs()->tabRect(1).center());
    QCOMPARE(dialogs.Messages(),
             QStringList{QStringLiteral("入力値が設定可能範囲を下回っています。最小値：0.1")});
    QCOMPARE(dialog.Tabs()->currentIndex(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(dialog.Value(Lead)->text(), QStringLiteral("0.05"));
    // Typed letters do not get in; digits and "." do.
    dialog.Value(Lead)->setFocus();
    dialog.Value(Lead)->clear();
    // Of "a1.5b", the key filter lets only "1.5" in. That value passes the check, so the next
    // click moves to tab Y and stores 1.5 for axis 0.
    QTest::keyClicks(dialog.Value(Lead), QStringLiteral("a1.5b"));
    QCOMPARE(dialog.Value(Lead)->text(), QStringLiteral("1.5"));
    QTest::mouseClick(dialog.Tabs(), Qt::LeftButton, {}, dialog.Tabs()->tabRect(1).center());
    QCOMPARE(dialog.Tabs()->currentIndex(), 1);
    QCOMPARE(dialog.WorkingValues()[0].values[Lead], 1.5);
}

// A write that fails after the checks must leave the tool's state as it was. The block is
// unchanged, X keeps "Old", Y keeps its empty name, and no block frame goes out on the line. The
// dialog stays open and the same dialog can write once the direction is filled in.
void tst_frmQX742AutoSetting::refusedWriteRestoresTheBlockAndStageNames() {
    SimLine line;
    QVERIFY(line.ok);
    line.dev->Axes(1)->SetStageID(QStringLiteral("Old"));
    const QStringList before = line.DeviceBlock();
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    dialog.ActionType(0)->setChecked(true);
    dialog.ChooseStage(QStringLiteral("One"));
    dialog.Direction()->setEditText(QString());  // the controller's copy refuses an empty entry
    dialog.cmdFunction_Click(0);

    // Only the start of the message is fixed; whatever follows it is not checked.
    QCOMPARE(dialogs.Messages().size(), 1);
    QVERIFY2(dialogs.Messages().front().startsWith(
                 QStringLiteral("書き込みに失敗しました。\r\nパラメータに空白の項目があります。")),
             qPrintable(dialogs.Messages().front()));
    QVERIFY(!dialog.Wrote());
    QVERIFY(dialog.isVisible());
    QCOMPARE(line.DeviceBlock(), before);
    QCOMPARE(line.dev->Axes(1)->StageID(), QStringLiteral("Old"));
    QCOMPARE(line.dev->Axes(2)->StageID(), QString());
    QVERIFY(!line.written.contains("F:MD"));

    // Another try with a direction goes through.
    dialogs.Clear();
    SelectComboText(dialog.Direction(), QStringLiteral("POS"));
    dialog.cmdFunction_Click(0);
    QVERIFY(dialog.Wrote());
    QCOMPARE(line.dev->Axes(3)->StageID(), QStringLiteral("One"));
}

// While a LineHold is alive, the write is refused with the busy message before anything is sent.
// The hold ends at the closing brace, after the click has been handled.
void tst_frmQX742AutoSetting::busyLineRefusesTheWrite() {
    SimLine line;
    QVERIFY(line.ok);
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    dialog.ActionType(0)->setChecked(true);
    dialog.ChooseStage(QStringLiteral("One"));
    {
        CQX742::LineHold other(*line.dev);  // another exchange owns the line
        dialog.cmdFunction_Click(0);
    }
    QCOMPARE(dialogs.Messages(),
             QStringList{QStringLiteral("QX-742がBUSYです。しばらく時間をおいて再実行してください。")});
    QVERIFY(line.written.isEmpty());
    QVERIFY(dialog.isVisible());
}

// Writing with no stage chosen anywhere is refused, and the dialog goes back to tab index 0 even
// though tab 2 was current.
void tst_frmQX742AutoSetting::noStageChosenIsRefused() {
    SimLine line;
    QVERIFY(line.ok);
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    dialog.show();
    QVERIFY(dialog.Tabs()->SelectTab(2));
    dialog.ActionType(0)->setChecked(true);
    dialog.cmdFunction_Click(0);
    QCOMPARE(dialogs.Messages(), QStringList{QStringLiteral("ステージ種類が設定されていません。")});
    QCOMPARE(dialog.Tabs()->currentIndex(), 0);
    QVERIFY(line.written.isEmpty());
}

// There are three unreadable tables: a missing file, a duplicate Name record, and a quote left
// open. Each one gives exactly one message, which names StageParam.ini whatever path was passed.
// Each also leaves the stage list empty and the write button disabled, while Function(1) stays
// usable. A fresh ScriptedDialogs inside the loop keeps each table's messages apart.
void tst_frmQX742AutoSetting::unreadableTableWarnsAndDisablesSave() {
    const QString message = QStringLiteral(
        "ステージ設定ファイル "
        "StageParam.iniの読み込みに失敗しました。ファイルが本アプリケーションの実行ファイルと同じ"
        "フォルダに存在するか確認してください。");
    SimLine line;
    QVERIFY(line.ok);
    const QStringList bad = {mDir.filePath(QStringLiteral("missing.ini")), WriteTable("Name,A\r\nName,A\r\n"),
                             WriteTable("Name,\"A\r\n")};
    for (const QString& path : bad) {
        Dlg::ScriptedDialogs dialogs;
        frmQX742AutoSetting dialog(line.dev.get(), nullptr, path);
        QCOMPARE(dialogs.Messages(), QStringList{message});
        QVERIFY(!dialog.Function(0)->isEnabled());
        QVERIFY(dialog.Function(1)->isEnabled());
        QCOMPARE(dialog.StageType()->count(), 0);
    }
}

// A record whose name the settings file could not keep is not offered; the rest of the table is.
void tst_frmQX742AutoSetting::unkeepableStageNameIsLeftOutWithAWarning() {
    SimLine line;
    QVERIFY(line.ok);
    const QString path =
        WriteTable(TextCodec::ToCp932(QStringLiteral("Name,ROT-2\" テーブル\r\nLEAD,5\r\n") + kTable));
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, path);
    QCOMPARE(dialogs.Messages().size(), 1);
    QVERIFY2(dialogs.Messages().front().contains(QStringLiteral("1行目のステージ「ROT-2\" テーブル」")),
             qPrintable(dialogs.Messages().front()));
    QCOMPARE(dialogs.Log().front().style, int(Dlg::OKOnly | Dlg::Exclamation));
    QCOMPARE(dialog.StageType()->count(), 2);
    QCOMPARE(dialog.StageType()->itemText(0), QStringLiteral("One"));
    QVERIFY(dialog.Function(0)->isEnabled());
}

// GeneralNumber keeps up to 15 significant digits (1/3 gives fifteen 3s) and drops trailing zeros.
// It writes 0 as "0" and uses a signed two-digit exponent with "E" for very small or large
// magnitudes, such as -1E-07 and 1E+20.
void tst_frmQX742AutoSetting::valuesShowInTheGeneralNumberForm() {
    const struct {
        double value;
        const char* text;
    } cases[] = {{-0.0000001, "-1E-07"},         {0.5, "0.5"},   {100, "100"}, {0, "0"},
                 {1.0 / 3, "0.333333333333333"}, {1e20, "1E+20"}};
    for (const auto& c : cases)
        QCOMPARE(GeneralNumber(c.value), QString::fromLatin1(c.text));

    SimLine line;
    QVERIFY(line.ok);
    // X's stored stage name makes the dialog open with "One" selected. The boxes then show X's
    // device entries, not the table's values.
    line.dev->Axes(1)->SetStageID(QStringLiteral("One"));
    // These entries use non-canonical forms on purpose. The boxes must show them reformatted:
    // "0.50" as "0.5" and "1.0E2" as "100".
    line.dev->MEMSW(Entry(0, StartSpeed), QStringLiteral("0.50"));
    line.dev->MEMSW(Entry(0, Rate), QStringLiteral("1.0E2"));
    Dlg::ScriptedDialogs dialogs;
    frmQX742AutoSetting dialog(line.dev.get(), nullptr, mTable);
    QCOMPARE(dialog.StageType()->currentText(), QStringLiteral("One"));
    QCOMPARE(dialog.Value(StartSpeed)->text(), QStringLiteral("0.5"));
    QCOMPARE(dialog.Value(Rate)->text(), QStringLiteral("100"));
}

QTEST_MAIN(tst_frmQX742AutoSetting)
#include "tst_frmQX742AutoSetting.moc"
