/*
 * Checks the controller's parameter block. It covers the table of names and value lists, and the
 * block as an indexed property that comes into being on first assignment. It also covers reading
 * the block with F:MU, writing it with F:MD after checks that run before anything is sent,
 * deriving each axis's step per pulse and speed levels from a written block, and InitMEMSW's reset
 * followed by a read back. Each test builds a Rig whose in-memory port answers per received line,
 * so both the bytes written and the reply are exactly known. Block() drops trailing empty entries,
 * so an absent block compares as an empty list.
 */
#include <QtTest>

#include "device/CQX742.h"
#include "parameters/MEMSWTable.h"
#include "platform/AppError.h"
#include "platform/MemorySerialPort.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"

namespace {

// The 0x1A byte ends a block, both in replies and in what SetMEMSW sends.
const QByteArray kCtrlZ("\x1a");

QStringList Defaults() {
    QStringList block;
    for (int n = 1; n <= MEMSWTable::kCount; ++n)
        block << MEMSWTable::DefaultValue(n);
    return block;
}

// The entries of the block up to its last non-empty one (an absent block gives none).
QStringList Block(const CQX742& dev) {
    // The longest block here has 70 entries and reads outside the block give empty text, so 100
    // reads cover the whole block.
    QStringList block;
    for (int i = 0; i < 100; ++i)
        block << dev.MEMSW(i);
    while (!block.isEmpty() && block.last().isEmpty())
        block.removeLast();
    return block;
}

// The first assignment creates the 67-entry block. Indices outside the block are ignored, so only
// lists of up to 67 entries are copied whole.
void Fill(CQX742& dev, const QStringList& values) {
    for (int i = 0; i < values.size(); ++i)
        dev.MEMSW(i, values.at(i));
}

// A controller on an in-memory COM1 whose other end answers "!:" with "R" and "F:MU" with
// muReply (nothing when it is empty).
struct Rig {
    MemoryPorts ports;
    CQX742 dev;
    MemorySerialPort* port = nullptr;
    QByteArray muReply;

    // Any line other than these two, such as the F:MD write, gets no reply.
    Rig() {
        port = ports.Port(1);
        OpenPort(port, 38400, "N", 8, 1, 2);
        port->SetResponder(MemorySerialPort::LineResponder([this](const QByteArray& line) {
            if (line == "!:") return QByteArray("R\r\n");
            // muReply is read each time the request arrives, so a test can change it between
            // calls, as the initialisation test does.
            if (line == "F:MU") return muReply;
            return QByteArray();
        }));
    }
};

using Levels = std::array<std::array<int, 3>, 6>;
// For each of the 6 speed levels this gathers the slow speed, the fast speed and the rate.
Levels LevelsOf(const CQX742J& axis) {
    Levels l;
    for (int level = 0; level < 6; ++level)
        l[level] = {axis.SpeedSlow(level), axis.SpeedFast(level), axis.SpeedRate(level)};
    return l;
}
// The speed levels of the default table (lead 0.5, divide 2).
const Levels kDefaultLevels = {
    {{1000, 3000, 34}, {120, 120, 0}, {120, 120, 0}, {600, 600, 0}, {1000, 3000, 34}, {1000, 6000, 84}}};

}  // namespace

class tst_CQX742Memsw : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void tableAndBlockProperty();
    void readBlock_data();
    void readBlock();
    void writeBlockExactBytesThenDerive();
    void writeRefusedBeforeAnythingIsSent_data();
    void writeRefusedBeforeAnythingIsSent();
    void longerBlockReadIsWrittenBackWhole();
    void writeFailsWhenTheLineFails_data();
    void writeFailsWhenTheLineFails();
    void derivationOutcomesOfAWrite();
    void initialiseResetsAndReadsBack();
};

// Names are numbered from 1, so numbers 0 and 68 fall outside the table and give empty text. A
// parameter without a value list also gives empty text.
void tst_CQX742Memsw::tableAndBlockProperty() {
    MemoryPorts ports;
    CQX742 dev;
    QCOMPARE(dev.MEMSWCount(), 67);
    QCOMPARE(dev.MEMSWName(0), QString());
    QCOMPARE(dev.MEMSWName(68), QString());
    QCOMPARE(dev.MEMSWName(25), QStringLiteral("STAGE2_MAX_SPEED (mm/sec)"));
    QCOMPARE(dev.MEMSWValueNameList(3), QString());
    QCOMPARE(dev.MEMSWValueNameList(1), QStringLiteral("ON|OFF"));

    // Absent block: reads empty, fails the check.
    QCOMPARE(dev.MEMSW(0), QString());
    QVERIFY(!dev.CheckMEMSW());
    QCOMPARE(dev.ErrMsg(), QStringLiteral("取得したパラメータに内容がありません。"));

    // The first assignment creates 67 empty entries; others outside the block are ignored.
    dev.MEMSW(5, "0.3");
    dev.MEMSW(67, "x");
    dev.MEMSW(-1, "x");
    QCOMPARE(dev.MEMSW(5), QStringLiteral("0.3"));
    for (int i = 0; i < 67; ++i)
        if (i != 5) QCOMPARE(dev.MEMSW(i), QString());
    QCOMPARE(dev.MEMSW(67), QString());
    QVERIFY(!dev.CheckMEMSW());
    // Check messages count from 1, so the empty entry at index 0 is reported as number 1.
    QCOMPARE(dev.ErrMsg(), QStringLiteral("パラメータ:1番が空白です。"));
}

void tst_CQX742Memsw::readBlock_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("block");  // empty: absent
    QTest::addColumn<QString>("errMsg");

    // This marker means ErrMsg must keep the text it held before the read.
    const QString unchanged = QStringLiteral("(before)");
    // Blanks around fields are removed, and a block of only 4 entries is still accepted.
    QTest::newRow("blanks removed, short block accepted")
        << QByteArray("OFF, HI,10 , 3\x1a") << true << QStringList{"OFF", "HI", "10", "3"} << unchanged;
    // The block is still stored, but the read fails and names the first empty field, counted from
    // 1.
    QTest::newRow("empty field") << QByteArray("OFF,,10\x1a") << false << QStringList{"OFF", "", "10"}
                                 << QStringLiteral("パラメータ:2番が空白です。");
    QTest::newRow("trailing comma") << QByteArray("OFF,HI,\x1a") << false << QStringList{"OFF", "HI"}
                                    << QStringLiteral("パラメータ:3番が空白です。");
    // Parameter 3 must be numeric. STAGE1_DIRECTION is not read as a number, so "abc" passes
    // there.
    QTest::newRow("abc for TRG WIDTH")
        << QByteArray("OFF,HI,abc\x1a") << false << QStringList{"OFF", "HI", "abc"}
        << QStringLiteral("パラメータ:3番が数値ではありません。");
    QStringList direction = Defaults();
    direction[12] = "abc";  // STAGE1_DIRECTION is not numeric
    QTest::newRow("abc for STAGE1_DIRECTION")
        << direction.join(',').toLatin1() + kCtrlZ << true << direction << unchanged;
    QStringList stageNumber = Defaults();
    stageNumber[58] = "NEG";  // parameter 59, STAGE3_LOST
    QTest::newRow("text in stage 3 numeric row")
        << stageNumber.join(',').toLatin1() + kCtrlZ << false << stageNumber
        << QStringLiteral("パラメータ:59番が数値ではありません。");
    // An end mark alone, or no reply at all, leaves the block absent and fails without touching
    // ErrMsg.
    QTest::newRow("only the end mark") << kCtrlZ << false << QStringList() << unchanged;
    QTest::newRow("nothing") << QByteArray() << false << QStringList() << unchanged;
    // Without the end mark, the fields received so far are discarded and a cut-short message is
    // set.
    QTest::newRow("cut short without end mark") << QByteArray("OFF,HI,10") << false << QStringList()
                                                << QStringLiteral("パラメータの受信が途中で途切れました。");
}

void tst_CQX742Memsw::readBlock() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, result);
    QFETCH(QStringList, block);
    QFETCH(QString, errMsg);

    Rig rig;
    rig.muReply = reply;
    // A prior block with its first entry cleared makes CheckMEMSW set a message, which the
    // unchanged rows then expect to find still in ErrMsg.
    Fill(rig.dev, Defaults());  // the block held before must not survive any read
    rig.dev.MEMSW(0, "");
    QVERIFY(!rig.dev.CheckMEMSW());
    const QString before = rig.dev.ErrMsg();
    rig.port->PeerWrite("stale,input\x1a");  // waiting input is discarded first

    QCOMPARE(rig.dev.GetMEMSW(), result);
    // Exactly one request line is sent, whatever the reply turns out to be.
    QCOMPARE(rig.port->Written(), QByteArray("F:MU\r\n"));
    QCOMPARE(Block(rig.dev), block);
    QCOMPARE(rig.dev.ErrMsg(), errMsg == "(before)" ? before : errMsg);
    if (block.isEmpty()) {
        QVERIFY(!rig.dev.CheckMEMSW());
        QCOMPARE(rig.dev.ErrMsg(), QStringLiteral("取得したパラメータに内容がありません。"));
    }
}

// With the defaults, axis 1 gets 0.0005. Axis 2, whose unit was set to "um" before the write, gets
// 0.5, a factor of 1000 from the unit alone.
void tst_CQX742Memsw::writeBlockExactBytesThenDerive() {
    Rig rig;
    Fill(rig.dev, Defaults());
    rig.dev.Axes(2)->SetUnit("um");
    rig.port->PeerWrite("stale");

    QVERIFY(rig.dev.SetMEMSW());
    // The bytes sent are the request line, the values joined by commas, and the end mark, with
    // nothing after it.
    QCOMPARE(rig.port->Written(), "F:MD\r\n" + Defaults().join(',').toLatin1() + kCtrlZ);
    QCOMPARE(rig.port->PendingInput(), QByteArray());  // no reply is read, stale input was dropped
    QCOMPARE(rig.dev.Axes(1)->StepPerPulse(), 0.0005);
    QCOMPARE(rig.dev.Axes(2)->StepPerPulse(), 0.5);
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(LevelsOf(*rig.dev.Axes(k)), kDefaultLevels);
}

// Each message names the first offending entry counted from 1. With entries 2 and 41 both empty,
// only 2 is reported.
void tst_CQX742Memsw::writeRefusedBeforeAnythingIsSent_data() {
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<QString>("errMsg");
    QTest::newRow("absent") << QStringList() << QStringLiteral("パラメータの内容がありません。");
    QStringList second = Defaults();
    second[1] = "";
    second[40] = "";
    QTest::newRow("parameter 2 empty")
        << second << QStringLiteral("パラメータに空白の項目があります。 [2番目]");
    QStringList last = Defaults();
    last[66] = "";
    // A comma or the end mark inside a value would collide with the framing. A full-width digit is
    // refused as well.
    const std::pair<int, QString> unfit[] = {{2, "1,5"}, {12, "POS\x1a"}, {66, QStringLiteral("０")}};
    for (const auto& [entry, value] : unfit) {
        QStringList block = Defaults();
        block[entry] = value;
        QTest::newRow(qPrintable("unfit value in " + QString::number(entry + 1)))
            << block
            << QStringLiteral("パラメータに使用できない文字があります。 [") + QString::number(entry + 1) +
                   "番目]";
    }
    QTest::newRow("parameter 67 empty")
        << last << QStringLiteral("パラメータに空白の項目があります。 [67番目]");
    // Read as numbers by the controller and by the axes' derivations: refused by name.
    const std::pair<int, QString> notNumbers[] = {
        {MEMSWTable::GroupEntry(1, MEMSWTable::kMaxSpeed), "abc"},
        {MEMSWTable::GroupEntry(1, MEMSWTable::kStartSpeed), "xyz"},
        {MEMSWTable::GroupEntry(2, MEMSWTable::kRate), "1.2.3"},
        {2, " "}};
    // A value of a single blank in parameter 3 is refused as not a number rather than as empty.
    for (const auto& [entry, value] : notNumbers) {
        QStringList block = Defaults();
        block[entry] = value;
        QTest::newRow(qPrintable("not a number in " + QString::number(entry + 1)))
            << block
            << QStringLiteral("パラメータが数値ではありません。 [") + QString::number(entry + 1) + "番目 " +
                   MEMSWTable::Name(entry + 1) + "]";
    }
}

// Any refusal sends nothing and leaves axis 1 at 0.001, its step per pulse before any derivation.
void tst_CQX742Memsw::writeRefusedBeforeAnythingIsSent() {
    QFETCH(QStringList, block);
    QFETCH(QString, errMsg);
    Rig rig;
    Fill(rig.dev, block);
    QVERIFY(!rig.dev.SetMEMSW());
    QCOMPARE(rig.dev.ErrMsg(), errMsg);
    QCOMPARE(rig.port->Written(), QByteArray());
    QCOMPARE(rig.dev.Axes(1)->StepPerPulse(), 0.001);  // not derived
}

// The three entries past the table's 67 survive the read and are sent back. The written length
// therefore follows what was read, not kCount.
void tst_CQX742Memsw::longerBlockReadIsWrittenBackWhole() {
    Rig rig;
    const QStringList longer = Defaults() << "7"
                                          << "X"
                                          << "9";
    rig.muReply = longer.join(',').toLatin1() + kCtrlZ;
    QVERIFY(rig.dev.GetMEMSW());
    QCOMPARE(rig.dev.MEMSW(69), QStringLiteral("9"));
    // This drops the F:MU request so that only the write is compared.
    rig.port->TakeWritten();
    QVERIFY(rig.dev.SetMEMSW());
    QCOMPARE(rig.port->Written(), "F:MD\r\n" + longer.join(',').toLatin1() + kCtrlZ);
}

// Both failures put the port layer's error number and description inside the message.
void tst_CQX742Memsw::writeFailsWhenTheLineFails_data() {
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("errMsg");
    QTest::newRow("port closed") << true
                                 << QStringLiteral("パラメータの送信に失敗しました。 [") +
                                        QString::number(ErrNo::PortNotOpen) + ":" +
                                        ErrNo::Description(ErrNo::PortNotOpen) + "]";
    QTest::newRow("write fails") << false
                                 << QStringLiteral("パラメータの送信に失敗しました。 [") +
                                        QString::number(ErrNo::PortWrite) + ":" +
                                        ErrNo::Description(ErrNo::PortWrite) + "]";
}

void tst_CQX742Memsw::writeFailsWhenTheLineFails() {
    QFETCH(bool, closed);
    QFETCH(QString, errMsg);
    Rig rig;
    Fill(rig.dev, Defaults());
    if (closed)
        ClosePort(rig.port);
    else
        rig.port->FailWrite(ErrNo::PortWrite);
    QVERIFY(!rig.dev.SetMEMSW());
    QCOMPARE(rig.dev.ErrMsg(), errMsg);
    QCOMPARE(rig.dev.Axes(1)->StepPerPulse(), 0.001);  // the axes follow only a written block
}

void tst_CQX742Memsw::derivationOutcomesOfAWrite() {
    using namespace MEMSWTable;
    const QString prefix = QStringLiteral("[StepPerPulseToMEMSW] パラメータのSTAGE");
    {
        // Axis 2 refused: axis 1 derived, axis 3 untouched; the write itself succeeded.
        Rig rig;
        Fill(rig.dev, Defaults());
        // A lead of 0 for stage 2 stops the derivation at axis 2, after axis 1 has been done.
        rig.dev.MEMSW(GroupEntry(2, kLead), "0");
        const Levels before = LevelsOf(*rig.dev.Axes(3));
        QVERIFY(rig.dev.SetMEMSW());
        QCOMPARE(rig.dev.ErrMsg(), prefix + "2_LEADが不正です。");
        QCOMPARE(rig.dev.Axes(1)->StepPerPulse(), 0.0005);
        QCOMPARE(LevelsOf(*rig.dev.Axes(1)), kDefaultLevels);
        QCOMPARE(rig.dev.Axes(3)->StepPerPulse(), 0.001);
        QCOMPARE(LevelsOf(*rig.dev.Axes(3)), before);
        // Called again on this block, both derivations report failure.
        QVERIFY(!rig.dev.SyncSpeedToMEMSW());
        QVERIFY(!rig.dev.StepPerPulseToMEMSW());
    }
    {
        // A maximum speed below one pulse per second is refused instead of dividing by a zero
        // slope; the step per pulse is still derived and the speed failure stays in ErrMsg.
        Rig rig;
        Fill(rig.dev, Defaults());
        // Axis 1's step is 0.0005, so a maximum of 0.0001 is 0.2 pulses per second.
        rig.dev.MEMSW(GroupEntry(1, kMaxSpeed), "0.0001");
        QVERIFY(rig.dev.SetMEMSW());
        QCOMPARE(rig.dev.ErrMsg(), prefix + "1_MAX_SPEEDが不正です。");
        QCOMPARE(rig.dev.Axes(3)->StepPerPulse(), 0.0005);
        QVERIFY(!rig.dev.SyncSpeedToMEMSW());
        // Only the speed derivation fails; the step per pulse is derived for every axis.
        QVERIFY(rig.dev.StepPerPulseToMEMSW());
    }
}

void tst_CQX742Memsw::initialiseResetsAndReadsBack() {
    Rig rig;
    rig.muReply = Defaults().join(',').toLatin1() + kCtrlZ;
    QVERIFY(rig.dev.ConnectTest());
    // The connection test's output is taken so that only InitMEMSW's lines are compared.
    rig.port->TakeWritten();
    // The changed entry and unit must be replaced by the reset and the read back.
    rig.dev.MEMSW(0, "ON");
    rig.dev.Axes(1)->SetUnit("deg");

    QVERIFY(rig.dev.InitMEMSW());
    // InitMEMSW sends the reset, then the line the responder answers with R, then the read
    // request.
    QCOMPARE(rig.port->TakeWritten(), QByteArray("F:MI\r\n!:\r\nF:MU\r\n"));
    QCOMPARE(Block(rig.dev), Defaults());
    // The derivation runs on the block read back, whatever unit was set before.
    QCOMPARE(rig.dev.Axes(1)->StepPerPulse(), 0.5);
    QCOMPARE(LevelsOf(*rig.dev.Axes(2)), kDefaultLevels);

    // No block comes back: the initialisation fails and the block is absent.
    rig.muReply.clear();
    QVERIFY(!rig.dev.InitMEMSW());
    QCOMPARE(Block(rig.dev), QStringList());
}

QTEST_MAIN(tst_CQX742Memsw)
#include "tst_CQX742Memsw.moc"
