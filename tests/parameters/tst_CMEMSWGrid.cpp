/*
 * Checks the editor that shows a controller's 67-entry parameter block in a grid. It covers the
 * grid layout and how the value column is filled from the block or from the table's defaults. It
 * also covers how UpdateMEMSW copies the column back into the block and how value lines are saved
 * and loaded. init makes fresh in-memory ports, a device and a grid for every test and attaches
 * that grid to the one editor member. The editor must notice when its grid is destroyed under it.
 * Value checks read column 2 from row 1 down, below the header row.
 */
#include <QBuffer>
#include <QtTest>

#include "device/CQX742.h"
#include "parameters/CMEMSWGrid.h"
#include "parameters/MEMSWTable.h"
#include "platform/AppError.h"
#include "platform/GridControl.h"
#include "platform/TextCodec.h"
#include "support/MemoryPorts.h"

namespace {

// Row 0 is the header, so the list has Rows() - 1 entries, which is 67 after the editor's layout.
QStringList ValueColumn(const GridControl& grid) {
    QStringList values;
    for (int r = 1; r < grid.Rows(); ++r)
        values << grid.TextMatrix(r, CMEMSWGrid::kColValue);
    return values;
}

// Table numbers run from 1 to kCount, so list index i holds DefaultValue(i + 1).
QStringList Defaults() {
    QStringList block;
    for (int n = 1; n <= MEMSWTable::kCount; ++n)
        block << MEMSWTable::DefaultValue(n);
    return block;
}

QStringList Repeat(const QString& text, int n) {
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << text;
    return list;
}

}  // namespace

class tst_CMEMSWGrid : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutWithoutBlock();
    void shortBlockLeavesLowerCellsEmpty();
    void defaultsThenUpdateCreateTheDefaultBlock();
    void displayReplacesDefaultsWithTheBlock();
    void saveWritesValueLinesInCp932();
    void load_data();
    void load();
    void withoutGridFails();

private:
    std::unique_ptr<MemoryPorts> mPorts;
    std::unique_ptr<CQX742> mDev;
    std::unique_ptr<GridControl> mGrid;
    CMEMSWGrid mEditor;
};

// mEditor is a member and persists across tests. Initialize rebinds it to each new grid, so no
// test sees a previous test's grid.
void tst_CMEMSWGrid::init() {
    mPorts = std::make_unique<MemoryPorts>();
    mDev = std::make_unique<CQX742>();
    mGrid = std::make_unique<GridControl>();
    mEditor.Initialize(mGrid.get());
}

// The editor member outlives these objects; the next init attaches it to a new grid before it is
// used again.
void tst_CMEMSWGrid::cleanup() {
    mGrid.reset();
    mDev.reset();
    mPorts.reset();
}

void tst_CMEMSWGrid::layoutWithoutBlock() {
    // Whatever the program page left behind is replaced.
    mGrid->SetRows(5);
    mGrid->SetCols(9);
    mGrid->SetTextMatrix(3, 2, "G01");
    mGrid->SetColAlignment(2, Qt::AlignRight);

    mEditor.DisplayMEMSW(*mDev);
    const GridControl& g = *mGrid;
    // There are 67 parameter rows plus one header row, whatever row count was set before.
    QCOMPARE(g.Rows(), 68);
    QCOMPARE(g.Cols(), 3);
    QCOMPARE(g.FixedRows(), 1);
    QCOMPARE(g.FixedCols(), 2);
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("番号"));
    QCOMPARE(g.TextMatrix(0, 1), QStringLiteral("項目名"));
    QCOMPARE(g.TextMatrix(0, 2), QStringLiteral("値"));
    for (int r = 1; r <= 67; ++r) {
        QCOMPARE(g.TextMatrix(r, 0), QString::number(r));
        QCOMPARE(g.TextMatrix(r, 1), MEMSWTable::Name(r));
    }
    QCOMPARE(ValueColumn(g), Repeat("", 67));
    // Widths are set in twips but kept as whole pixels, so the expected value is 600 after a round
    // trip through pixels, which may differ from 600 itself.
    QCOMPARE(g.ColWidth(0), g.PixelsToTwipsX(g.TwipsToPixelsX(600)));   // whole pixels
    QCOMPARE(g.ColWidth(1), g.PixelsToTwipsX(g.TwipsToPixelsX(3400)));  // whole pixels
    QCOMPARE(g.ColWidth(2), g.PixelsToTwipsX(g.TwipsToPixelsX(1300)));  // whole pixels
    QCOMPARE(g.Model()->ColAlignment(0), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(g.Model()->ColAlignment(1), Qt::AlignLeft | Qt::AlignVCenter);
    // Column 2 is compared with a freshly made 3-column grid rather than with a fixed value. The
    // right alignment set above must therefore be undone back to the grid's own default.
    GridControl fresh;
    fresh.SetCols(3);
    QCOMPARE(g.Model()->ColAlignment(2), fresh.Model()->ColAlignment(2));  // the grid's default
    QCOMPARE(g.Row(), g.TopRow());
    QVERIFY(g.Redraw());
    QVERIFY(!mDev->CheckMEMSW());  // showing does not create the block
}

void tst_CMEMSWGrid::shortBlockLeavesLowerCellsEmpty() {
    // Entries 10 to 66 are assigned empty text, so only the first 10 cells receive values.
    for (int i = 0; i < 67; ++i)
        mDev->MEMSW(i, i < 10 ? QString::number(i) : QString());
    mEditor.DisplayMEMSW(*mDev);
    const QStringList values = ValueColumn(*mGrid);
    QCOMPARE(values.mid(0, 10), (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    QCOMPARE(values.mid(10), Repeat("", 57));
}

// DisplayDefaultValues fills only the grid. The block first exists when UpdateMEMSW copies the
// column into it, and CheckMEMSW then passes on the defaults.
void tst_CMEMSWGrid::defaultsThenUpdateCreateTheDefaultBlock() {
    mEditor.DisplayMEMSW(*mDev);
    mEditor.DisplayDefaultValues();
    QCOMPARE(ValueColumn(*mGrid), Defaults());
    QVERIFY(!mDev->CheckMEMSW());  // the block itself is untouched

    mEditor.UpdateMEMSW(*mDev);
    for (int i = 0; i < 67; ++i)
        QCOMPARE(mDev->MEMSW(i), Defaults().at(i));
    QVERIFY(mDev->CheckMEMSW());
}

// A second DisplayMEMSW rewrites every cell, so defaults shown earlier vanish from rows whose
// block entry is empty.
void tst_CMEMSWGrid::displayReplacesDefaultsWithTheBlock() {
    mEditor.DisplayMEMSW(*mDev);
    mEditor.DisplayDefaultValues();
    mDev->MEMSW(0, "ON");
    mDev->MEMSW(66, "2");
    mEditor.DisplayMEMSW(*mDev);
    QStringList expected = Repeat("", 67);
    expected[0] = "ON";
    expected[66] = "2";
    QCOMPARE(ValueColumn(*mGrid), expected);
}

// Grid row 2 is list index 1 and row 3 is index 2. The file holds one value per CRLF-ended line,
// with no header line, encoded in CP932.
void tst_CMEMSWGrid::saveWritesValueLinesInCp932() {
    mEditor.DisplayMEMSW(*mDev);
    mEditor.DisplayDefaultValues();
    mGrid->SetTextMatrix(2, 2, QStringLiteral("低"));
    mGrid->SetTextMatrix(3, 2, "");
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    mEditor.SaveToFile(file);

    QStringList lines = Defaults();
    lines[1] = QStringLiteral("低");
    lines[2] = "";
    QCOMPARE(file.data(), TextCodec::ToCp932(lines.join("\r\n") + "\r\n"));
    // The default 0.5 must appear as a line of its own, written as plain text.
    QVERIFY(file.data().contains("\r\n0.5\r\n"));
}

void tst_CMEMSWGrid::load_data() {
    QTest::addColumn<QByteArray>("rest");  // the file after its "[MEMSW]" line
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("values");

    // Every cell starts as "old", so any row the file does not reach keeps "old". with()
    // overwrites only the leading entries.
    const QStringList old = Repeat("old", 67);
    auto with = [&](std::initializer_list<QString> first) {
        QStringList v = old;
        int i = 0;
        for (const QString& s : first)
            v[i++] = s;
        return v;
    };
    QStringList seventy;
    for (int i = 1; i <= 70; ++i)
        seventy << QString::number(i);
    // With 70 lines, the first 67 fill the grid and the load returns false because lines remain.
    QTest::newRow("70 lines load 67") << seventy.join("\r\n").toLatin1() + "\r\n"
                                      << false << seventy.mid(0, 67);
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << "v" + QString::number(i);
    QTest::newRow("10 lines change 10")
        << ten.join("\r\n").toLatin1() + "\r\n"
        << true << with({"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10"});
    QTest::newRow("empty lines are values")
        << QByteArray("OFF\r\n\r\n10\r\n") << true << with({"OFF", "", "10"});
    QTest::newRow("last line without line end") << QByteArray("OFF\r\nLO") << true << with({"OFF", "LO"});
    // With no lines after the header, every cell is left alone and the load returns true.
    QTest::newRow("nothing after the header") << QByteArray() << true << old;
    QTest::newRow("CP932 text") << TextCodec::ToCp932(QStringLiteral("高\r\n")) << true
                                << with({QStringLiteral("高")});
    // An extra empty line after 67 values still counts as too many. The load returns false even
    // though all 67 cells were filled.
    QTest::newRow("68th line is empty")
        << (Repeat("x", 67).join("\r\n") + "\r\n\r\n").toLatin1() << false << Repeat("x", 67);
}

void tst_CMEMSWGrid::load() {
    QFETCH(QByteArray, rest);
    QFETCH(bool, result);
    QFETCH(QStringList, values);
    mEditor.DisplayMEMSW(*mDev);
    for (int r = 1; r <= 67; ++r)
        mGrid->SetTextMatrix(r, 2, "old");

    // The header is put in front and then read off below, so LoadFromFile starts at the first
    // value line, as it does after a caller has matched the header.
    QByteArray bytes = "[MEMSW]\r\n" + rest;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    file.readLine();  // the caller has read the first line
    QCOMPARE(mEditor.LoadFromFile(file), result);
    QCOMPARE(ValueColumn(*mGrid), values);
    // Loading never changes the row count, even when the file has 70 lines.
    QCOMPARE(mGrid->Rows(), 68);
}

// An editor that was never given a grid throws AppError from both display calls. The member editor
// throws from UpdateMEMSW once its grid is destroyed.
void tst_CMEMSWGrid::withoutGridFails() {
    CMEMSWGrid editor;
    QVERIFY_THROWS_EXCEPTION(AppError, editor.DisplayMEMSW(*mDev));
    QVERIFY_THROWS_EXCEPTION(AppError, editor.DisplayDefaultValues());
    // The grid went away under the editor.
    mGrid.reset();
    QVERIFY_THROWS_EXCEPTION(AppError, mEditor.UpdateMEMSW(*mDev));
}

QTEST_MAIN(tst_CMEMSWGrid)
#include "tst_CMEMSWGrid.moc"
