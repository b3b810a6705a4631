/*
 * Tests the MEMSW parameter table, which gives each row 1 to 67 a name, a drop-down value list and
 * a default, and the MEMSWNumber helpers that decide and convert number text. Rows are numbered
 * from 1 while block entries are zero-based, so row n is entry n - 1. Three stage groups of 21
 * rows repeat one pattern, which GroupNumber and GroupEntry address by stage and offset.
 * Conversion failures arrive as AppError exceptions carrying an ErrNo number, so the tests catch
 * them.
 */
#include <QtTest>

#include "parameters/MEMSWNumber.h"
#include "parameters/MEMSWTable.h"
#include "platform/AppError.h"

class tst_MEMSWTable : public QObject {
    Q_OBJECT
private slots:
    void namesAtGroupBoundaries_data();
    void namesAtGroupBoundaries();
    void rowsOutsideTheTable();
    void numericRowsMatchTheCheckedEntries();
    void valueListsAreExactlyTheListRows();
    void defaultsOfOneGroupRepeatInEveryGroup();
    void numberTest_data();
    void numberTest();
    void conversions();
};

void tst_MEMSWTable::namesAtGroupBoundaries_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("valueList");
    QTest::addColumn<QString>("defaultValue");
    // U+03BC is the Greek small mu, the micro sign in the micrometre units of some names.
    const QString mu = QString(QChar(0x03BC));
    QTest::newRow("1") << 1 << "COMM RES"
                       << "ON|OFF"
                       << "OFF";
    QTest::newRow("2") << 2 << "TRG LEV"
                       << "HI|LO"
                       << "HI";
    QTest::newRow("3") << 3 << "TRG WIDTH"
                       << ""
                       << "10";
    QTest::newRow("4 first of stage 1") << 4 << "STAGE1_MAX_SPEED (mm/sec)"
                                        << ""
                                        << "3";
    QTest::newRow("5") << 5 << "STAGE1_START_SPEED (mm/sec)"
                       << ""
                       << "0.5";
    QTest::newRow("12") << 12 << "STAGE1_DIVIDE"
                        << "1|2"
                        << "2";
    QTest::newRow("13") << 13 << "STAGE1_DIRECTION"
                        << "POS|NEG"
                        << "POS";
    QTest::newRow("15") << 15 << "STAGE1_ORG/LEV"
                        << "NC|NO|NOT"
                        << "NO";
    // Rows 17 and 21 pin the exact spacing before the unit bracket, which differs between names.
    QTest::newRow("17 one blank") << 17 << "STAGE1_LOST (" + mu + "m)"
                                  << ""
                                  << "0";
    QTest::newRow("20") << 20 << "STAGE1_ORG_SEL"
                        << "0|1|2|3|4|5"
                        << "1";
    QTest::newRow("21 no blank") << 21 << "STAGE1_ORG_SPEED1(%)"
                                 << ""
                                 << "50";
    QTest::newRow("24 last of stage 1") << 24 << "STAGE1_ORG_OFFSET2 (" + mu + "m)"
                                        << ""
                                        << "500";
    // Rows 4, 25 and 46 start stages 1 to 3, 21 rows each, with row 3 before them and row 67
    // after.
    QTest::newRow("25 first of stage 2") << 25 << "STAGE2_MAX_SPEED (mm/sec)"
                                         << ""
                                         << "3";
    QTest::newRow("45 last of stage 2") << 45 << "STAGE2_ORG_OFFSET2 (" + mu + "m)"
                                        << ""
                                        << "500";
    QTest::newRow("46 first of stage 3") << 46 << "STAGE3_MAX_SPEED (mm/sec)"
                                         << ""
                                         << "3";
    QTest::newRow("54") << 54 << "STAGE3_DIVIDE"
                        << "1|2"
                        << "2";
    QTest::newRow("66 last of stage 3") << 66 << "STAGE3_ORG_OFFSET2 (" + mu + "m)"
                                        << ""
                                        << "500";
    QTest::newRow("67") << 67 << "E-STOP-MODE"
                        << "0|1|2"
                        << "0";
}

void tst_MEMSWTable::namesAtGroupBoundaries() {
    QFETCH(int, number);
    QFETCH(QString, name);
    QFETCH(QString, valueList);
    QFETCH(QString, defaultValue);
    QCOMPARE(MEMSWTable::Name(number), name);
    QCOMPARE(MEMSWTable::ValueNameList(number), valueList);
    QCOMPARE(MEMSWTable::DefaultValue(number), defaultValue);
}

void tst_MEMSWTable::rowsOutsideTheTable() {
    // Numbers outside 1 to 67 give empty texts and are not numeric, rather than failing.
    for (int number : {-1, 0, 68, 1000}) {
        QCOMPARE(MEMSWTable::Name(number), QString());
        QCOMPARE(MEMSWTable::ValueNameList(number), QString());
        QCOMPARE(MEMSWTable::DefaultValue(number), QString());
        QVERIFY(!MEMSWTable::IsNumericRow(number));
    }
    // Names are unique, so a lookup by name cannot confuse two rows.
    QSet<QString> names;
    for (int n = 1; n <= MEMSWTable::kCount; ++n)
        names.insert(MEMSWTable::Name(n));
    QCOMPARE(names.size(), MEMSWTable::kCount);
}

void tst_MEMSWTable::numericRowsMatchTheCheckedEntries() {
    // The block entries whose text must be a number: 2-11, 16-32, 37-53, 58-66.
    QSet<int> numericEntries;
    // Entry e is row e + 1, so the ranges cover row 3, the first nine and last eight rows of each
    // stage group, and row 67.
    for (auto [from, to] : {std::pair{2, 11}, {16, 32}, {37, 53}, {58, 66}})
        for (int e = from; e <= to; ++e)
            numericEntries.insert(e);
    for (int n = 1; n <= MEMSWTable::kCount; ++n)
        QVERIFY2(MEMSWTable::IsNumericRow(n) == numericEntries.contains(n - 1),
                 qPrintable(QString::number(n)));
}

void tst_MEMSWTable::valueListsAreExactlyTheListRows() {
    // The rows that get a drop-down list in the cell editor.
    const QSet<int> listRows = {1,  2,  12, 13, 14, 15, 16, 20, 33, 34, 35,
                                36, 37, 41, 54, 55, 56, 57, 58, 62, 67};
    // Rows such as 12 and 20 are in the list set and also numeric, so a drop-down row can still be
    // required to hold a number.
    for (int n = 1; n <= MEMSWTable::kCount; ++n)
        QVERIFY2(MEMSWTable::ValueNameList(n).isEmpty() != listRows.contains(n),
                 qPrintable(QString::number(n)));
}

void tst_MEMSWTable::defaultsOfOneGroupRepeatInEveryGroup() {
    using namespace MEMSWTable;
    for (int k = 0; k < kGroupSize; ++k) {
        // Each offset is compared against stage 1, so the groups share defaults, lists and numeric
        // flags, and their names differ only in the STAGE prefix.
        const int n1 = GroupNumber(1, k);
        for (int stage = 2; stage <= kStageCount; ++stage) {
            const int n = GroupNumber(stage, k);
            QCOMPARE(DefaultValue(n), DefaultValue(n1));
            QCOMPARE(ValueNameList(n), ValueNameList(n1));
            QCOMPARE(IsNumericRow(n), IsNumericRow(n1));
            QCOMPARE(Name(n), QString(Name(n1)).replace("STAGE1", "STAGE" + QString::number(stage)));
        }
    }
    // Stage 2 starts at row 25, entry 24, so entry 27 is offset 3 of that group, the kLead offset.
    QCOMPARE(GroupEntry(2, kLead), 27);
    // Some rows have a stage dialog label, trailing blank included; others, such as divide, give
    // an empty string.
    QCOMPARE(StageDialogLabel(GroupNumber(3, kOrgOffset1)), QStringLiteral("原点OFFSET1 "));
    QCOMPARE(StageDialogLabel(GroupNumber(1, kDivide)), QString());
}

void tst_MEMSWTable::numberTest_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    // Accepted: a sign, a dot with digits on one side only, an exponent, surrounding blanks and
    // leading zeros.
    for (const char* yes : {"0", "10", "-3", "+2.5", "0.5", ".5", "5.", "1e3", "1.5E-2", " 12 ", "007"})
        QTest::newRow(yes) << QString::fromLatin1(yes) << true;
    // Refused: empty or blank text, lone signs or dots, a comma decimal, hex, inf and nan, inner
    // blanks, a bare exponent, and 1e400, which overflows a double.
    for (const char* no : {"", " ", "abc", ".", "-", "1.2.3", "1e", "e3", "1,5", "inf", "nan", "0x10", "1 2",
                           "POS", "--1", "1e+", "1e400"})
        QTest::newRow(no) << QString::fromLatin1(no) << false;
}

void tst_MEMSWTable::numberTest() {
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QCOMPARE(MEMSWNumber::IsNumber(text), isNumber);
}

void tst_MEMSWTable::conversions() {
    // Halves go to the even neighbour.
    const std::pair<const char*, int> cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"0.4", 0}, {"1e2", 100}};
    // 0.4 rounds to 0 and 1e2 reads as 100, so exponents work in integer entries too.
    for (auto [text, value] : cases)
        QCOMPARE(MEMSWNumber::ToLong(text), value);
    // True only for an AppError with the given number; a call that returns normally gives false.
    const auto failsWith = [](auto f, int number) {
        try {
            f();
        } catch (const AppError& e) {
            return e.Number() == number;
        }
        return false;
    };
    QVERIFY(failsWith([] { MEMSWNumber::ToDouble("abc"); }, ErrNo::TypeMismatch));
    QVERIFY(failsWith([] { MEMSWNumber::ToDouble(""); }, ErrNo::TypeMismatch));
    // A double out of range is reported as TypeMismatch, while 3e9 as a long is reported as
    // Overflow.
    QVERIFY(failsWith([] { MEMSWNumber::ToDouble("1e400"); }, ErrNo::TypeMismatch));
    QVERIFY(failsWith([] { MEMSWNumber::ToLong("3e9"); }, ErrNo::Overflow));
}

QTEST_APPLESS_MAIN(tst_MEMSWTable)
#include "tst_MEMSWTable.moc"
