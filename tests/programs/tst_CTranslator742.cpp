/*
 * Checks two things: CTranslator742, which parses program text into a table of nine columns per
 * line and names those columns, and PlanCode::UsesColumn, which tells which of columns 2 to 8 a
 * code may fill. Each parse test starts from a fresh translator, and reads and writes outside the
 * table are shown to have no effect.
 */
#include <QtTest>

#include "programs/CTranslator742.h"

namespace {
// Each row of the table as its nine cells joined by "|".
QStringList Rows(const CTranslator742& t) {
    QStringList out;
    // Walks every row and all nine columns through GetPlanData; an empty table gives an empty
    // list.
    for (int r = 0; r < t.GetPlanRows(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.GetPlanCols(); ++c)
            cells << t.GetPlanData(r, c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}
// A row whose nine cells are all empty, shown as eight separators.
const QString kEmpty = QStringLiteral("||||||||");
}  // namespace

class TestTranslator : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void reparseReplacesTable();
    void cellsOutsideTheTable();
    void columnsUsedByCode_data();
    void columnsUsedByCode();
};

void TestTranslator::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("two complete lines") << QStringLiteral("1,G90,,,,,,,\r\n2,G01,10,20,,,,100,\r\n")
                                        << QStringList{"1|G90|||||||", "2|G01|10|20||||100|"};
    // Only text ended by CR LF makes a row, so a last line without it is dropped, and a single
    // such line leaves the table empty.
    QTest::newRow("no final CR LF loses the last line")
        << QStringLiteral("1,G90,,,,,,,\r\n2,END,,,,,,,") << QStringList{"1|G90|||||||"};
    QTest::newRow("one line without CR LF") << QStringLiteral("1,G90,,,,,,,") << QStringList();
    // The row count follows the number of CR LF pairs, but filling stops at a line with fewer than
    // nine fields. Row 1 keeps its four fields, and row 2 stays empty even though its line is
    // complete.
    QTest::newRow("short first line ends the parse")
        << QStringLiteral("1,G01,5,6\r\n2,END,,,,,,,\r\n") << QStringList{"1|G01|5|6|||||", kEmpty};
    // An empty line stops filling the same way, so the END line after it is not read.
    QTest::newRow("empty line in the middle") << QStringLiteral("1,CM,,,,,,,\r\n\r\n3,END,,,,,,,\r\n")
                                              << QStringList{"1|CM|||||||", kEmpty, kEmpty};
    // Fields past the ninth are dropped.
    QTest::newRow("ten fields keep nine")
        << QStringLiteral("1,G01,1,2,3,4,5,6,7,extra\r\n") << QStringList{"1|G01|1|2|3|4|5|6|7"};
    // Only the pair CR LF ends a line; a CR or LF alone stays in the text of the last field.
    QTest::newRow("lone CR and LF stay in the field")
        << QStringLiteral("1,N,,,,,,,a\rb\n\r\n") << QStringList{"1|N|||||||a\rb\n"};
    QTest::newRow("double-byte text passes through")
        << QStringLiteral("１,ＬＡ,,,,,,,\r\n") << QStringList{"１|ＬＡ|||||||"};
}

void TestTranslator::parse() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    CTranslator742 t;
    t.SetPlanString(text);
    QCOMPARE(t.GetPlanCols(), 9);
    QCOMPARE(Rows(t), rows);
}

void TestTranslator::reparseReplacesTable() {
    CTranslator742 t;
    t.SetPlanString(QStringLiteral("1,G01,1,,,,,,\r\n2,G01,2,,,,,,\r\n"));
    // A second parse replaces the table instead of adding to it, and a line of three fields gets
    // empty cells for the rest.
    t.SetPlanString(QStringLiteral("1,G00,\r\n"));
    QCOMPARE(Rows(t), QStringList{"1|G00|||||||"});
    t.SetPlanString(QString());
    QCOMPARE(t.GetPlanRows(), 0);
}

void TestTranslator::cellsOutsideTheTable() {
    QCOMPARE(CTranslator742::PlanColName(0), QStringLiteral("行番号"));
    QCOMPARE(CTranslator742::PlanColName(8), QStringLiteral("ウエイト時間"));
    // Names exist only for columns 0 to 8.
    QCOMPARE(CTranslator742::PlanColName(9), QString());
    QCOMPARE(CTranslator742::PlanColName(-1), QString());
    CTranslator742 t;
    t.SetPlanString(QStringLiteral("1,G90,,,,,,,\r\n"));
    QCOMPARE(t.GetPlanData(1, 0), QString());
    QCOMPARE(t.GetPlanData(0, 9), QString());
    QCOMPARE(t.GetPlanData(-1, 0), QString());
    // A write outside the table is ignored and does not grow the table; a write inside it changes
    // the cell.
    t.SetPlanData(1, 0, QStringLiteral("x"));  // ignored
    t.SetPlanData(0, 2, QStringLiteral("7"));
    QCOMPARE(t.GetPlanRows(), 1);
    QCOMPARE(t.GetPlanData(0, 2), QStringLiteral("7"));
}

void TestTranslator::columnsUsedByCode_data() {
    // Columns 2..8 (X Y Z R output speed wait) a code may fill, as 7 flags.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("used");
    // Codes match by prefix, so LOWER reads as LO and HA1 as HA, but L alone is unknown. An
    // unknown, empty or lower-case code is taken to use all seven columns, as G02 does.
    QTest::newRow("G90") << "G90"
                         << "0000000";
    QTest::newRow("N") << "N"
                       << "0000000";
    QTest::newRow("END") << "END"
                         << "0000001";
    QTest::newRow("G04") << "G04"
                         << "0000101";
    QTest::newRow("LA") << "LA"
                        << "1000101";
    QTest::newRow("LO with more letters") << "LOWER"
                                          << "1000101";
    QTest::newRow("HA") << "HA1"
                        << "1000101";
    QTest::newRow("L alone is not LA") << "L"
                                       << "1111111";
    QTest::newRow("G01") << "G01"
                         << "1110111";
    QTest::newRow("RH") << "RH"
                        << "1110111";
    QTest::newRow("G00") << "G00"
                         << "1110101";
    QTest::newRow("F") << "F"
                       << "1000000";
    QTest::newRow("PR") << "PR"
                        << "1100001";
    QTest::newRow("#") << "#"
                       << "1110000";
    QTest::newRow("G02") << "G02"
                         << "1111111";
    QTest::newRow("empty") << ""
                           << "1111111";
    QTest::newRow("lower-case g01 is unknown") << "g01"
                                               << "1111111";
}

void TestTranslator::columnsUsedByCode() {
    QFETCH(QString, code);
    QFETCH(QString, used);
    QString got;
    // Builds a string of seven 0/1 flags, one per column from X to Wait.
    for (int c = PlanCode::X; c <= PlanCode::Wait; ++c)
        got += PlanCode::UsesColumn(code, c) ? '1' : '0';
    QCOMPARE(got, used);
}

QTEST_MAIN(TestTranslator)
#include "tst_CTranslator742.moc"
