/*
 * Tests the MEMSW derivations that turn one axis's entries of a parameter block into six speed
 * levels of S, F and R, and into a step per pulse, plus the IsValidValue check. Each case starts
 * from the table's defaults and swaps a few entries of one axis through With, so only what the row
 * names changes. A refused block comes back as false with a message, checked in a fixed order.
 * Entries outside those checks throw AppError when their text fails to convert.
 */
#include <QtTest>

#include "parameters/MEMSWDerivation.h"
#include "parameters/MEMSWTable.h"
#include "platform/AppError.h"

using namespace MEMSWDerivation;
using MEMSWTable::GroupEntry;

namespace {

// Index n - 1 holds the default of parameter n, the zero-based layout that GroupEntry indexes
// into.
QStringList DefaultBlock() {
    QStringList block;
    for (int n = 1; n <= MEMSWTable::kCount; ++n)
        block << MEMSWTable::DefaultValue(n);
    return block;
}

// The block with some entries of one axis replaced: {offset, text}.
QStringList With(int axis, std::initializer_list<std::pair<int, const char*>> changes,
                 QStringList block = DefaultBlock()) {
    // The block arrives as a copy, so edits never reach DefaultBlock's result or the caller's
    // list.
    for (auto [offset, text] : changes)
        block[GroupEntry(axis, offset)] = QString::fromUtf8(text);
    return block;
}

}  // namespace

Q_DECLARE_METATYPE(MEMSWDerivation::SpeedLevels)

class tst_MEMSWDerivation : public QObject {
    Q_OBJECT
private slots:
    void workedExampleOfTheDefaultTable();
    void speedLevels_data();
    void speedLevels();
    void stepPerPulse_data();
    void stepPerPulse();
    void refusals_data();
    void refusals();
    void uncheckedEntriesThatDoNotConvertFail();
    void validValue();
};

void tst_MEMSWDerivation::workedExampleOfTheDefaultTable() {
    for (int axis = 1; axis <= 3; ++axis) {
        SpeedLevels levels;
        QString err;
        QVERIFY(AxisSpeedLevels(DefaultBlock(), axis, &levels, &err));
        // The rows fit pps(v) = 2000 v, S = 1000 for the 0.5 mm/sec start speed, and R = ceil((F -
        // S) / 60), 60 being the top 6000 pps over the default rate. A level at or below the start
        // speed gets S = F and R = 0.
        const std::array<std::array<int, 3>, 6> expected = {{
            {1000, 3000, 34},  // level 0: 3 x 50 / 100 = 1.5 mm/sec
            {120, 120, 0},     // level 1: 3 x 2 / 100 = 0.06
            {120, 120, 0},     // 0.06
            {600, 600, 0},     // 0.3
            {1000, 3000, 34},  // 1.5: 2000 / 60 = 33.3 rounds up
            {1000, 6000, 84},  // 3
        }};
        for (int level = 0; level < kLevelCount; ++level) {
            QCOMPARE(levels[level].S, expected[level][0]);
            QCOMPARE(levels[level].F, expected[level][1]);
            QCOMPARE(levels[level].R, expected[level][2]);
        }
        // 0.0005 mm is one over the 2000 pulses per mm behind the levels; um scales it by 1000 to
        // 0.5.
        double step = 0;
        QVERIFY(StepPerPulse(DefaultBlock(), axis, "mm", &step, &err));
        QCOMPARE(step, 0.0005);
        QVERIFY(StepPerPulse(DefaultBlock(), axis, "um", &step, &err));
        QCOMPARE(step, 0.5);
    }
    QCOMPARE(kLevelOrder, (std::array<int, 6>{2, 3, 4, 5, 0, 1}));
}

void tst_MEMSWDerivation::speedLevels_data() {
    using namespace MEMSWTable;
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("S");
    QTest::addColumn<int>("F");
    QTest::addColumn<int>("R");
    // Defaults: pps(v) = 2000 v, start 1000, top 6000.
    QTest::newRow("rate 0 acts as 1") << With(1, {{kRate, "0"}}) << 1 << 5 << 1000 << 6000 << 1;
    // R follows ceil((F - S) / (6000 / rate)). Rate 0 acts as 1, so 5000 / 6000 rounds up to 1,
    // and rate 2.5 rounds to 2, so 5000 / 3000 = 1.67 rounds up to 2.
    QTest::newRow("rate rounds half to even") << With(1, {{kRate, "2.5"}}) << 1 << 5 << 1000 << 6000 << 2;
    // Start speed 0.5 mm/sec is 1000 pps, so a level at that speed has nothing to accelerate.
    QTest::newRow("speed equal to start") << With(1, {{kSpeed2, "0.5"}}) << 1 << 3 << 1000 << 1000 << 0;
    QTest::newRow("acceleration time rounds up")
        << With(1, {{kRate, "50"}}) << 1 << 5 << 1000 << 6000 << 42;  // 5000 / 120 = 41.67 -> 42
    // Rate 60 gives slope 6000 / 60 = 100, and 5000 / 100 = 50 exactly, so nothing is added.
    QTest::newRow("exact quotient stays") << With(1, {{kRate, "60"}}) << 1 << 5 << 1000 << 6000 << 50;
    // Level 2 takes kSpeed1. 0.00125 mm/sec x 2000 = 2.5 pps rounds half to even to 2, while
    // 0.00175 gives 3.5 and rounds to 4.
    QTest::newRow("pulse rate half rounds to even")
        << With(1, {{kSpeed1, "0.00125"}}) << 1 << 2 << 2 << 2 << 0;  // 2.5 pps -> 2
    QTest::newRow("pulse rate 3.5 rounds to 4") << With(1, {{kSpeed1, "0.00175"}}) << 1 << 2 << 4 << 4 << 0;
    // Lead 1 at division 1 gives 500 pps per mm/sec, so start 0.5 is 250, top 3 is 1500, slope is
    // 1500 / 100 = 15 and R = ceil(1250 / 15) = 84.
    QTest::newRow("divide 1 lead 1 on axis 2")
        << With(2, {{kLead, "1"}, {kDivide, "1"}}) << 2 << 5 << 250 << 1500 << 84;  // slope 15
    // Level 0 is a percentage of the 3 mm/sec max speed: 100 gives 6000 pps, the same as level 5.
    QTest::newRow("home speed percent of max")
        << With(3, {{kOrgSpeed1, "100"}}) << 3 << 0 << 1000 << 6000 << 84;
    QTest::newRow("blanks around a number") << With(1, {{kSpeed4, " 3 "}}) << 1 << 5 << 1000 << 6000 << 84;
}

void tst_MEMSWDerivation::speedLevels() {
    QFETCH(QStringList, block);
    QFETCH(int, axis);
    QFETCH(int, level);
    QFETCH(int, S);
    QFETCH(int, F);
    QFETCH(int, R);
    SpeedLevels levels;
    QString err;
    QVERIFY2(AxisSpeedLevels(block, axis, &levels, &err), qPrintable(err));
    QCOMPARE(levels[level].S, S);
    QCOMPARE(levels[level].F, F);
    QCOMPARE(levels[level].R, R);
}

void tst_MEMSWDerivation::stepPerPulse_data() {
    using namespace MEMSWTable;
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("step");
    // Lead 1 at division 1 is 0.002 mm per pulse. Only the exact unit text mm keeps millimetres;
    // MM and an empty unit give the step times 1000, as um does.
    const QStringList lead1 = With(1, {{kLead, "1"}, {kDivide, "1"}});
    QTest::newRow("mm lead 1 divide 1") << lead1 << "mm" << 0.002;
    QTest::newRow("MM is another unit") << lead1 << "MM" << 2.0;
    QTest::newRow("empty unit") << lead1 << "" << 2.0;
    QTest::newRow("divide 1.5 rounds to 2") << With(1, {{kLead, "1"}, {kDivide, "1.5"}}) << "mm" << 0.001;
}

void tst_MEMSWDerivation::stepPerPulse() {
    QFETCH(QStringList, block);
    QFETCH(QString, unit);
    QFETCH(double, step);
    double value = 0;
    QString err;
    QVERIFY(StepPerPulse(block, 1, unit, &value, &err));
    QCOMPARE(value, step);
}

void tst_MEMSWDerivation::refusals_data() {
    using namespace MEMSWTable;
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<int>("axis");
    QTest::addColumn<bool>("stepRefused");
    QTest::addColumn<QString>("message");
    // Both functions share this prefix and name the axis and the failing entry. Checks run lead,
    // then divide, then max speed, so only the first failing entry is named.
    const QString prefix = QStringLiteral("[StepPerPulseToMEMSW] パラメータのSTAGE");
    QTest::newRow("lead 0") << With(2, {{kLead, "0"}}) << 2 << true << prefix + "2_LEADが不正です。";
    QTest::newRow("lead empty") << With(2, {{kLead, ""}}) << 2 << true << prefix + "2_LEADが不正です。";
    QTest::newRow("lead 0.0 is 0") << With(3, {{kLead, "0.0"}}) << 3 << true << prefix + "3_LEADが不正です。";
    QTest::newRow("lead text") << With(1, {{kLead, "x"}}) << 1 << true << prefix + "1_LEADが不正です。";
    QTest::newRow("lead before divide")
        << With(1, {{kLead, ""}, {kDivide, ""}}) << 1 << true << prefix + "1_LEADが不正です。";
    QTest::newRow("divide 0") << With(1, {{kDivide, "0"}}) << 1 << true << prefix + "1_DIVIDEが不正です。";
    // StepPerPulse checks only lead and divide, so here it succeeds and leaves the message empty.
    QTest::newRow("max speed 0 after lead and divide pass")
        << With(1, {{kLead, "1"}, {kDivide, "2"}, {kMaxSpeed, "0"}}) << 1 << false
        << prefix + "1_MAX_SPEEDが不正です。";
    // 0.0001 mm/sec x 2000 = 0.2 pps, under one pulse per second.
    QTest::newRow("max speed below one pulse per second")
        << With(2, {{kMaxSpeed, "0.0001"}}) << 2 << false << prefix + "2_MAX_SPEEDが不正です。";
    QTest::newRow("absent block") << QStringList() << 1 << true << prefix + "1_LEADが不正です。";
}

void tst_MEMSWDerivation::refusals() {
    QFETCH(QStringList, block);
    QFETCH(int, axis);
    QFETCH(bool, stepRefused);
    QFETCH(QString, message);
    SpeedLevels levels;
    // A marker in level 0 shows whether the refusal wrote into the output.
    levels[0] = {7, 7, 7};
    QString err;
    QVERIFY(!AxisSpeedLevels(block, axis, &levels, &err));
    QCOMPARE(err, message);
    QCOMPARE(levels[0].S, 7);  // untouched on refusal
    double step = -1;
    err.clear();
    QCOMPARE(!StepPerPulse(block, axis, "mm", &step, &err), stepRefused);
    QCOMPARE(err, stepRefused ? message : QString());
}

void tst_MEMSWDerivation::uncheckedEntriesThatDoNotConvertFail() {
    using namespace MEMSWTable;
    // These entries have no validity check, so text that is no number, or 1e12 for the rate,
    // reaches conversion and throws TypeMismatch or Overflow.
    const std::pair<int, const char*> cases[] = {
        {kRate, "abc"}, {kRate, ""}, {kStartSpeed, "fast"}, {kSpeed3, ""}, {kOrgSpeed2, "%"}, {kRate, "1e12"},
    };
    for (auto [offset, text] : cases) {
        SpeedLevels levels;
        QString err;
        bool threw = false;
        try {
            AxisSpeedLevels(With(1, {{offset, text}}), 1, &levels, &err);
        } catch (const AppError& e) {
            threw = e.Number() == ErrNo::TypeMismatch || e.Number() == ErrNo::Overflow;
        }
        QVERIFY2(threw, text);
    }
    // A division that rounds to 0 passes its check (the text is not 0) but cannot be divided by.
    double step = 0;
    QString err;
    QVERIFY_THROWS_EXCEPTION(AppError, StepPerPulse(With(1, {{kDivide, "0.4"}}), 1, "mm", &step, &err));
}

// IsValidValue accepts number text with a sign or blanks; -0, 0e5 and 0.000 count as zero and are
// refused.
void tst_MEMSWDerivation::validValue() {
    for (const char* yes : {"1", "-1", "0.001", " 2 "})
        QVERIFY2(IsValidValue(yes), yes);
    for (const char* no : {"", "0", "-0", "0e5", "abc", "0.000"})
        QVERIFY2(!IsValidValue(no), no);
}

QTEST_APPLESS_MAIN(tst_MEMSWDerivation)
#include "tst_MEMSWDerivation.moc"
