/*
 * These tests check GridControl, a grid addressed by row and column with fixed leading rows and
 * columns. They cover its current cell and selection corner, copying and pasting the selection as
 * tab- and CR-separated text, and moving rows together with their cell colours. They also cover
 * resizing, scrolling and row visibility, the fixed row acting as the view's header,
 * enter/leave/key signals, painting held back while redraw is off, Clear, and out-of-range
 * addresses. Fill gives every cell a "row,column" text so moved or pasted cells can be traced.
 * Column reads one column back, the fixed row included.
 */
#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>

#include "platform/AppError.h"
#include "platform/GridControl.h"

namespace {
// A cell colour that can be followed through row moves and cleared by Clear.
const QColor kGrey(0xC0, 0xC0, 0xC0);

// Fills rows x cols with "r,c" texts; row 0 fixed.
void Fill(GridControl& g, int rows, int cols) {
    // The size is set before any text, because text for cells that do not exist yet would be
    // ignored, as outOfRangeCellIsRejected shows.
    g.SetRows(rows);
    g.SetCols(cols);
    g.SetFixedRows(1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            g.SetTextMatrix(r, c, QStringLiteral("%1,%2").arg(r).arg(c));
}

QStringList Column(const GridControl& g, int col) {
    QStringList out;
    for (int r = 0; r < g.Rows(); ++r)
        out << g.TextMatrix(r, col);
    return out;
}
}  // namespace

class TestGridControl : public QObject {
    Q_OBJECT
private slots:
    void clipReadsSelectionAsTabAndCr();
    void clipWriteFillsFromTopLeftWithinSelection_data();
    void clipWriteFillsFromTopLeftWithinSelection();
    void moveRowShiftsTextsAndColoursButNotCurrentRow();
    void resizeKeepsTextsAndClampsCurrentCell();
    void scrollingAndRowVisibility();
    void fixedRowIsHeaderAndFixedColumnsNeverCurrent();
    void leaveCellSeesOldCellAndRedrawOffDefersPaint();
    void clearEmptiesTextsAndColoursOnly();
    void outOfRangeCellIsRejected();
};

// Row/Col is the current cell and RowSel/ColSel is the far corner of the selection, which may lie
// above and to the left. Clip orders the corners, so current (3,2) and corner (2,1) give rows 2–3
// and columns 1–2. Cells are joined by tabs and rows by CR, with no CR at the end.
void TestGridControl::clipReadsSelectionAsTabAndCr() {
    GridControl g;
    Fill(g, 5, 4);
    g.SetRow(3);
    g.SetCol(2);
    g.SetRowSel(2);  // far corner above-left of the current cell
    g.SetColSel(1);
    QCOMPARE(g.Clip(), QStringLiteral("2,1\t2,2\r3,1\t3,2"));
    // Moving the current cell by code resets the corner to the new current cell, (1,2), so Clip
    // then holds one cell.
    g.SetRow(1);  // moving the current cell collapses the selection to it
    QCOMPARE(g.RowSel(), 1);
    QCOMPARE(g.ColSel(), 2);
    QCOMPARE(g.Clip(), QStringLiteral("1,2"));
}

// The selection is rows 1–3 and columns 1–2. Pasting starts at its top left and splits lines on CR
// and cells on tab. Anything outside the selection is dropped: in the second row, "y" would fall
// in column 3 and "d" in row 4. A line that is too short leaves its other cells alone.
// "a\r\nb\r\n" splits into "a", "\nb" and "\n", so each LF stays at the start of the next cell's
// text.
void TestGridControl::clipWriteFillsFromTopLeftWithinSelection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("col1");  // column 1 after the paste, rows 0..4
    QTest::addColumn<QStringList>("col2");
    QTest::newRow("short line keeps the rest")
        << QStringLiteral("a\rb\tc") << QStringList{"0,1", "a", "b", "3,1", "4,1"}
        << QStringList{"0,2", "1,2", "c", "3,2", "4,2"};
    QTest::newRow("beyond selection dropped")
        << QStringLiteral("a\tx\ty\rb\rc\rd") << QStringList{"0,1", "a", "b", "c", "4,1"}
        << QStringList{"0,2", "x", "2,2", "3,2", "4,2"};
    QTest::newRow("CR LF leaves the LF, final CR adds nothing")
        << QStringLiteral("a\r\nb\r\n") << QStringList{"0,1", "a", "\nb", "\n", "4,1"}
        << QStringList{"0,2", "1,2", "2,2", "3,2", "4,2"};
    QTest::newRow("empty cell between tabs is written")
        << QStringLiteral("\tz") << QStringList{"0,1", "", "2,1", "3,1", "4,1"}
        << QStringList{"0,2", "z", "2,2", "3,2", "4,2"};
}

void TestGridControl::clipWriteFillsFromTopLeftWithinSelection() {
    QFETCH(QString, text);
    QFETCH(QStringList, col1);
    QFETCH(QStringList, col2);
    GridControl g;
    Fill(g, 5, 4);
    g.SetRow(3);  // selection rows 1..3, columns 1..2, current at the bottom right
    g.SetCol(2);
    g.SetRowSel(1);
    g.SetColSel(1);
    g.SetClip(text);
    QCOMPARE(Column(g, 1), col1);
    QCOMPARE(Column(g, 2), col2);
    // Column 3 is outside the selection, so it keeps its text.
    QCOMPARE(g.TextMatrix(1, 3), QStringLiteral("1,3"));
}

// MoveRow(from, to) takes one row out and puts it back at `to`, shifting the rows between by one.
// The current row number stays 2, so it now holds the moved row. The grey colour travels with its
// text, from row 2 to row 3 and later to row 2. MoveRows(from, count, to) does the same for a
// block, with `to` becoming the block's first row: moving rows 1–2 to 3 yields 5,2,1,4,3.
void TestGridControl::moveRowShiftsTextsAndColoursButNotCurrentRow() {
    GridControl g;
    Fill(g, 6, 2);
    g.SetRow(2);
    g.SetCol(1);
    g.SetCellBackColor(kGrey);
    g.MoveRow(5, 2);  // last row up to 2
    QCOMPARE(Column(g, 0), (QStringList{"0,0", "1,0", "5,0", "2,0", "3,0", "4,0"}));
    QCOMPARE(g.Row(), 2);
    QVERIFY(!g.CellBackColor().isValid());
    QCOMPARE(g.Model()->BackColor(3, 1), kGrey);
    g.MoveRow(1, 4);  // down
    QCOMPARE(Column(g, 0), (QStringList{"0,0", "5,0", "2,0", "3,0", "1,0", "4,0"}));
    QCOMPARE(g.Model()->BackColor(2, 1), kGrey);
    g.MoveRows(4, 2, 1);  // a block of two up
    QCOMPARE(Column(g, 0), (QStringList{"0,0", "1,0", "4,0", "5,0", "2,0", "3,0"}));
    g.MoveRows(1, 2, 3);  // and down again
    QCOMPARE(Column(g, 0), (QStringList{"0,0", "5,0", "2,0", "1,0", "4,0", "3,0"}));
}

// Widening adds empty cells and keeps the texts. Shrinking to 3×2 pulls the current cell from
// (3,2) back to (2,1). Rows removed and then added again come back empty. The model reports 4 rows
// for 5 because the fixed row is not a model row.
void TestGridControl::resizeKeepsTextsAndClampsCurrentCell() {
    GridControl g;
    Fill(g, 4, 3);
    g.SetRow(3);
    g.SetCol(2);
    g.SetCols(5);
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("2,1"));
    QCOMPARE(g.TextMatrix(2, 4), QString());
    g.SetCols(2);
    g.SetRows(3);
    QCOMPARE(g.Row(), 2);
    QCOMPARE(g.Col(), 1);
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("2,1"));
    g.SetRows(5);
    QCOMPARE(g.TextMatrix(3, 0), QString());  // rows that come back are empty
    QCOMPARE(g.Model()->rowCount(), 4);       // the view sees the non-fixed rows
}

// Of 1001 rows in a 300×200 widget, only part can be shown. TopRow starts at the first non-fixed
// row, and the fixed row 0 always counts as visible. Each SetTopRow emits Scroll once. While
// redraw is off, no Scroll is emitted, and turning redraw back on emits a single one. The last
// visible row is found by walking down; it must lie between 501 and 529, depending on row height.
void TestGridControl::scrollingAndRowVisibility() {
    GridControl g;
    g.resize(300, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    Fill(g, 1001, 3);
    QSignalSpy scrolled(&g, &GridControl::Scroll);
    QCOMPARE(g.TopRow(), 1);
    QVERIFY(g.RowIsVisible(0));
    QVERIFY(g.RowIsVisible(1));
    QVERIFY(!g.RowIsVisible(500));
    g.SetTopRow(500);
    QCOMPARE(g.TopRow(), 500);
    QCOMPARE(scrolled.count(), 1);
    g.SetRedraw(false);  // bulk changes: one notice afterwards
    g.SetTopRow(300);
    g.SetTopRow(500);
    QCOMPARE(scrolled.count(), 1);
    g.SetRedraw(true);
    QCOMPARE(scrolled.count(), 2);
    QVERIFY(!g.RowIsVisible(499));
    QVERIFY(g.RowIsVisible(500));
    int last = 500;
    while (g.RowIsVisible(last + 1))
        ++last;
    QVERIFY(last > 500 && last < 530);
    // Moving the current cell by code never scrolls, even while painting is off.
    g.HideGrid();
    g.SetRow(900);
    g.ShowGrid();
    QCoreApplication::processEvents();
    QCOMPARE(g.TopRow(), 500);
    // Near the end the grid scrolls only as far as it can.
    g.SetTopRow(1000);
    QVERIFY(g.TopRow() <= 1000 && g.TopRow() > 900);
    QVERIFY(g.RowIsVisible(1000));
    // The current cell's rectangle lies inside the widget.
    g.SetTopRow(10);
    g.SetRow(11);
    const QRect cell = g.CellRect();
    QVERIFY(g.rect().contains(cell.center()));
    // The view's row 10 is grid row 11, because the fixed row 0 is the header rather than a model
    // row.
    QCOMPARE(g.indexAt(g.viewport()->mapFrom(&g, cell.center())).row(), 10);  // view rows skip the fixed row
}

// With two fixed columns, the header shows row 0's texts and follows later changes to them. Left
// from column 2, the first non-fixed column, does not move the cell. Down moves the row, and the
// selection corner follows it to row 2.
void TestGridControl::fixedRowIsHeaderAndFixedColumnsNeverCurrent() {
    GridControl g;
    g.resize(400, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    Fill(g, 4, 3);
    g.SetFixedCols(2);
    QVERIFY(g.horizontalHeader()->isVisible());
    QCOMPARE(g.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("0,1"));
    g.SetTextMatrix(0, 1, QStringLiteral("name"));
    QCOMPARE(g.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("name"));
    g.SetRow(1);
    g.SetCol(2);
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Left);  // into a fixed column: stays in the first editable one
    QCOMPARE(g.Col(), 2);
    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(g.Row(), 2);
    QCOMPARE(g.RowSel(), 2);
}

// The handlers read Col/Row when they run, so LeaveCell must fire while the old cell is still
// current and EnterCell after the change. A key press and a SetCol by code each produce a
// leave/enter pair: (1,2)→(1,3), then (1,3)→(2,3).
void TestGridControl::leaveCellSeesOldCellAndRedrawOffDefersPaint() {
    GridControl g;
    g.resize(300, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    Fill(g, 10, 3);
    g.SetRow(2);
    g.SetCol(1);
    QList<QPoint> seen;
    connect(&g, &GridControl::LeaveCell, &g, [&] { seen << QPoint(g.Col(), g.Row()); });
    connect(&g, &GridControl::EnterCell, &g, [&] { seen << QPoint(g.Col(), g.Row()); });
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Down);  // by the user
    g.SetCol(2);                        // by code
    QCOMPARE(seen, (QList<QPoint>{{1, 2}, {1, 3}, {1, 3}, {2, 3}}));

    // Typed characters are offered to the caller and never move the cell.
    QStringList typed;
    // KeyPress receives the typed text and a bool pointer, which this handler ignores. Typing "1"
    // reaches it while the row stays 3.
    connect(&g, &GridControl::KeyPress, &g, [&](const QString& t, bool*) { typed << t; });
    QTest::keyClick(&g, Qt::Key_1);
    QCOMPARE(typed, QStringList{"1"});
    QCOMPARE(g.Row(), 3);

    // While redraw is off, nine text changes emit no dataChanged, and turning redraw on emits
    // exactly one. The model's index (0,0) is grid row 1, which now reads "x".
    QSignalSpy changed(g.Model(), &QAbstractItemModel::dataChanged);
    g.SetRedraw(false);
    for (int r = 1; r < 10; ++r)
        g.SetTextMatrix(r, 0, QStringLiteral("x"));
    QCOMPARE(changed.count(), 0);
    g.SetRedraw(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(g.Model()->data(g.Model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("x"));
}

// Clear empties every text, including the fixed row, and every cell colour. It keeps the row
// count, the fixed rows and the column widths.
void TestGridControl::clearEmptiesTextsAndColoursOnly() {
    GridControl g;
    Fill(g, 3, 3);
    g.SetColWidth(1, 1500);
    g.SetRow(1);
    g.SetCol(1);
    g.SetCellBackColor(Qt::white);
    g.Clear();
    QCOMPARE(g.Rows(), 3);
    QCOMPARE(g.FixedRows(), 1);
    QCOMPARE(g.TextMatrix(0, 0), QString());
    QVERIFY(!g.CellBackColor().isValid());
    QVERIFY(qAbs(g.ColWidth(1) - 1500) <= 15);  // one pixel of rounding
}

// Moving the current cell, or a row, to an address outside the grid throws AppError and leaves the
// current row at its initial 0. Reading or writing text out of range does not throw: reading gives
// an empty string and writing is silently ignored.
void TestGridControl::outOfRangeCellIsRejected() {
    GridControl g;
    Fill(g, 3, 3);
    QVERIFY_THROWS_EXCEPTION(AppError, g.SetRow(3));
    QVERIFY_THROWS_EXCEPTION(AppError, g.SetCol(-1));
    QVERIFY_THROWS_EXCEPTION(AppError, g.MoveRow(0, 3));
    QCOMPARE(g.TextMatrix(5, 5), QString());
    g.SetTextMatrix(5, 5, QStringLiteral("ignored"));
    QCOMPARE(g.Row(), 0);
}

QTEST_MAIN(TestGridControl)
#include "tst_GridControl.moc"
