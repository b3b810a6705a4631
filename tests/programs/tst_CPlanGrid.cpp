/*
 * Exercises CPlanGrid bound to a shown GridControl. Program text goes in through DisplayPlanData
 * or LoadFromFile, is edited through the grid and DoCommand, and comes out through GetPlanString
 * and SaveToFile. A colouring pass greys the columns a row's code leaves unused. Row 0 of the grid
 * is the heading, and program lines start at row 1. init builds a fresh grid, binds a new
 * CPlanGrid to it with Initialize and empties the clipboard, and cleanup deletes both, so no test
 * sees another's program, current cell or clipboard.
 */
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"

namespace {
// Three complete program lines of nine comma-separated fields, each ending in CR LF, with code G01
// and X values 1, 2 and 3; used as a known starting program.
const QString kThree = QStringLiteral("1,G01,1,,,,,,\r\n2,G01,2,,,,,,\r\n3,G01,3,,,,,,\r\n");
// Expected back colours: white for a column the row's code uses, grey for one it leaves unused.
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kGrey(0xC0, 0xC0, 0xC0);

// Rows 1.. of the grid, each as its first `cols` cells joined by "|".
QStringList Lines(const GridControl& g, int cols = 3) {
    QStringList out;
    // Starts at 1 so the heading row is never in the result; a grid holding only the heading gives
    // an empty list.
    for (int r = 1; r < g.Rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < cols; ++c)
            cells << g.TextMatrix(r, c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Builds the clipboard text of one grid row, its cells separated by tabs, as row copy and cut are
// expected to produce it.
QString Tabbed(const QStringList& cells) {
    return cells.join(QLatin1Char('\t'));
}

// Makes `lines` program lines numbered from 1, each the number, a comma and `body`, ended by CR
// LF; ProgramOf(2, "N,,,,,,,") gives "1,N,,,,,,,\r\n2,N,,,,,,,\r\n".
QString ProgramOf(int lines, const QString& body) {
    QString text;
    for (int i = 1; i <= lines; ++i)
        text += QStringLiteral("%1,%2\r\n").arg(i).arg(body);
    return text;
}
}  // namespace

class TestPlanGrid : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void displayRenumbersAndColoursVisibleLines();
    void emptyTextShowsKeptProgramOrOneLine();
    void planTextAndFileStopAtEmptyLineNumber();
    void fileRoundTripAndHeadingCut();
    void loadFromFileLines_data();
    void loadFromFileLines();
    void cellTextProblem_data();
    void cellTextProblem();
    void colouringFollowsCodeChange();
    void onlyRowsOnScreenAreColoured();
    void isErrRow_data();
    void isErrRow();
    void countClipboardLines_data();
    void countClipboardLines();
    void rowCommands_data();
    void rowCommands();
    void cutOfTheOnlyLineLeavesHeading();
    void rowCommandsOnTheHeadingKeepIt_data();
    void rowCommandsOnTheHeadingKeepIt();
    void jump_data();
    void jump();
    void setXYZCoord();
    void coordinateText_data();
    void coordinateText();

private:
    // Both are created in init and deleted in cleanup; mPlan works on mGrid after Initialize.
    GridControl* mGrid = nullptr;
    CPlanGrid* mPlan = nullptr;
};

void TestPlanGrid::init() {
    mGrid = new GridControl;
    mGrid->resize(700, 300);
    // The grid must be on screen and exposed, since the colouring and jump tests depend on which
    // rows RowIsVisible reports.
    mGrid->show();
    QVERIFY(QTest::qWaitForWindowExposed(mGrid));
    mPlan = new CPlanGrid;
    mPlan->Initialize(mGrid);
    // Clears the clipboard so its contents never carry over from an earlier test.
    QGuiApplication::clipboard()->clear();
}

void TestPlanGrid::cleanup() {
    delete mPlan;
    delete mGrid;
}

void TestPlanGrid::displayRenumbersAndColoursVisibleLines() {
    // Line numbers 7 and 9 are replaced by 1 and 2. For G00 the R value 9 and the speed 50 are
    // dropped and their cells greyed, and for END only the wait value 5 stays.
    mPlan->DisplayPlanData(QStringLiteral("7,G00,1,2,3,9,1,50,2\r\n9,END,1,,,,,,5\r\n"));
    GridControl& g = *mGrid;
    QCOMPARE(g.Rows(), 3);
    QCOMPARE(g.Cols(), 9);
    QCOMPARE(g.FixedRows(), 1);
    QCOMPARE(g.FixedCols(), 0);
    QCOMPARE(g.TextMatrix(0, 1), QStringLiteral("コード"));
    QCOMPARE(Lines(g, 9), (QStringList{"1|G00|1|2|3||1||2", "2|END|||||||5"}));
    // Column 5 (R) is unused by G00, so it is grey; column 2 (X) is used, so it is white.
    QCOMPARE(g.Model()->BackColor(1, 5), kGrey);
    QCOMPARE(g.Model()->BackColor(1, 2), kWhite);
    QCOMPARE(g.Model()->BackColor(2, 8), kWhite);
    // An invalid QColor means no back colour was set at all.
    QVERIFY(!g.Model()->BackColor(1, 0).isValid());  // line number and code are never coloured
    // Column widths are checked within a tolerance of 15 rather than exactly.
    QVERIFY(qAbs(g.ColWidth(1) - 1500) <= 15);
    QVERIFY(qAbs(g.ColWidth(6) - 800) <= 15);
    QVERIFY(g.Redraw());
    // The colouring pass leaves the current cell where it was.
    g.SetRowCol(1, 4);
    mPlan->DisplayPlanData(QStringLiteral("1,G01,1,2,3,,,50,\r\n2,G01,1,,,,,50,\r\n"));
    QCOMPARE(g.Row(), 1);
    QCOMPARE(g.Col(), 4);
}

void TestPlanGrid::emptyTextShowsKeptProgramOrOneLine() {
    // With no text and nothing kept yet, a single blank line numbered 1 is shown.
    mPlan->DisplayPlanData(QString());
    QCOMPARE(Lines(*mGrid), QStringList{"1||"});
    mPlan->DisplayPlanData(kThree);
    // UpdatePlanData keeps the three displayed lines. The blank plan shown next does not replace
    // what was kept, as the empty DisplayPlanData below brings the three lines back.
    mPlan->UpdatePlanData();
    mPlan->DisplayBlankPlan(4);
    QCOMPARE(Lines(*mGrid), (QStringList{"1||", "2||", "3||", "4||"}));
    mPlan->DisplayPlanData(QString());
    QCOMPARE(Lines(*mGrid), (QStringList{"1|G01|1", "2|G01|2", "3|G01|3"}));
    // PlanString returns the kept program text exactly as it was given.
    QCOMPARE(mPlan->PlanString(), kThree);
}

void TestPlanGrid::planTextAndFileStopAtEmptyLineNumber() {
    mPlan->DisplayPlanData(ProgramOf(5, QStringLiteral("G01,1,2,3,,,10,")));
    // Clearing the line number of row 3 marks where the program ends.
    mGrid->SetTextMatrix(3, 0, QString());
    const QString line1 = QStringLiteral("1,G01,1,2,3,,,10,\r\n");
    const QString line2 = QStringLiteral("2,G01,1,2,3,,,10,\r\n");
    // GetPlanString takes no content from the first row with an empty line number onward, yet
    // still emits one bare CR LF for each of rows 3 to 5.
    QCOMPARE(mPlan->GetPlanString(), line1 + line2 + QStringLiteral("\r\n\r\n\r\n"));

    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QVERIFY(mPlan->SaveToFile(file));
    // SaveToFile writes only the two lines above the gap, with no trailing blank lines.
    QCOMPARE(file.data(), (line1 + line2).toLatin1());

    // Leaving and re-entering the program page: the lines below the gap come back empty.
    mPlan->UpdatePlanData();
    mPlan->DisplayPlanData(QString());
    // Rows 3 to 5 still carry the line numbers 3 to 5.
    QCOMPARE(Lines(*mGrid), (QStringList{"1|G01|1", "2|G01|1", "3||", "4||", "5||"}));

    // A file that cannot take the lines is a failure, not a success.
    QBuffer closed;
    // A QBuffer that was never opened cannot be written, and SaveToFile throws AppError instead of
    // returning false.
    QVERIFY_THROWS_EXCEPTION(AppError, mPlan->SaveToFile(closed));

    // With zero blank lines, the plan string is empty.
    mPlan->DisplayBlankPlan(0);
    QCOMPARE(mPlan->GetPlanString(), QString());
}

void TestPlanGrid::fileRoundTripAndHeadingCut() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog.csv"));
    // Lines numbered 4 and 8 are expected back renumbered as 1 and 2.
    mPlan->DisplayPlanData(QStringLiteral("4,LA,5,,,,1,,2\r\n8,G01,1.5,-2,,,,100,\r\n"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Plan]\r\n");
        // SaveToFile writes at the file's current position, after the [Plan] heading written just
        // before, and the compare shows the lines encoded as CP932.
        QVERIFY(mPlan->SaveToFile(f));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    QCOMPARE(bytes,
             TextCodec::ToCp932(QStringLiteral("[Plan]\r\n1,LA,5,,,,1,,2\r\n2,G01,1.5,-2,,,,100,\r\n")));

    CPlanGrid other;
    GridControl g2;
    other.Initialize(&g2);
    // LoadFromFile reads the heading and both lines back into a second grid, which is never shown.
    QVERIFY(other.LoadFromFile(path));
    QCOMPARE(Lines(g2, 9), (QStringList{"1|LA|5||||1||2", "2|G01|1.5|-2||||100|"}));

    // A file of the heading alone holds no program: refused, the grid keeps what it showed.
    other.DisplayPlanData(kThree);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Plan]\r\n");
    f.close();
    // Returns false and sets LoadProblem, while the grid still holds the three lines of kThree.
    QVERIFY(!other.LoadFromFile(path));
    QCOMPARE(other.LoadProblem(), QStringLiteral("プログラム・ファイルにプログラムがありません。"));
    QCOMPARE(Lines(g2).size(), 3);

    // A file that does not exist throws AppError, whereas a file whose content is refused only
    // returns false.
    QVERIFY_THROWS_EXCEPTION(AppError, other.LoadFromFile(dir.filePath(QStringLiteral("missing.csv"))));
}

void TestPlanGrid::loadFromFileLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");  // line number | code | X of each grid row
    QTest::addColumn<int>("problemLine");    // 0: every line read; else refused, the grid unchanged
    QTest::addColumn<QString>("problem");
    QTest::newRow("CR LF") << QByteArray("[Plan]\r\n1,G90,,,,,,,\r\n2,G01,5,,,,,100,\r\n")
                           << QStringList{"1|G90|", "2|G01|5"} << 0 << QString();
    QTest::newRow("LF alone") << QByteArray("[Plan]\n1,G90,,,,,,,\n2,G01,5,,,,,100,\n")
                              << QStringList{"1|G90|", "2|G01|5"} << 0 << QString();
    // A last line with no line end is still read as a line.
    QTest::newRow("last line without its end")
        << TextCodec::ToCp932(QStringLiteral("[Plan]\r\n1,CM,,,,,,,メモ\r\n2,END,,,,,,,"))
        << QStringList{"1|CM|", "2|END|"} << 0 << QString();
    // The three-field line refuses the whole file. The grid keeps the single G90 line loaded
    // before, and the message quotes both the line number and the line text.
    QTest::newRow("short line") << QByteArray("[Plan]\r\n1,G90,,,,,,,\r\n2,G01,5\r\n3,END,,,,,,,\r\n")
                                << QStringList{"1|G90|"} << 3
                                << QStringLiteral(
                                       "プログラム・ファイルに読み込めない行があります。（3行目: 2,G01,5）");
}

void TestPlanGrid::loadFromFileLines() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QFETCH(int, problemLine);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    // A known one-line program, so a refused load can be seen to leave the grid unchanged.
    mPlan->DisplayPlanData(QStringLiteral("1,G90,,,,,,,\r\n"));
    // LoadFromFile returns true only when no line was refused.
    QCOMPARE(mPlan->LoadFromFile(path), problemLine == 0);
    QCOMPARE(Lines(*mGrid, 3), lines);
    QCOMPARE(mPlan->LoadProblemLine(), problemLine);
    QCOMPARE(mPlan->LoadProblem(), problem);
}

void TestPlanGrid::cellTextProblem_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // what the refusal names; empty: the text is taken
    // Numbers, full-width letters and circled digits pass. Comma, CR, LF and Ctrl-Z are named by
    // their hex code, and characters outside Shift-JIS are named as themselves.
    QTest::newRow("number") << QStringLiteral("-12.5") << QString();
    QTest::newRow("Japanese") << QStringLiteral("ＣＭ①") << QString();
    QTest::newRow("comma") << QStringLiteral("1,2") << QStringLiteral(",");
    QTest::newRow("CR") << QStringLiteral("1\r") << QStringLiteral("0x0d");
    QTest::newRow("LF") << QStringLiteral("\n") << QStringLiteral("0x0a");
    // Character code 26 is shown in the message as 0x1a.
    QTest::newRow("Ctrl-Z") << QString(QChar(26)) << QStringLiteral("0x1a");
    QTest::newRow("beyond Shift-JIS") << QStringLiteral("G01\U0001F600") << QStringLiteral("\U0001F600");
    QTest::newRow("Korean") << QStringLiteral("가") << QStringLiteral("가");
}

void TestPlanGrid::cellTextProblem() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const QString problem = CPlanGrid::CellTextProblem(text);
    // An empty expected string means the text must be accepted, and the save checks below are
    // skipped.
    if (shown.isEmpty()) {
        QCOMPARE(problem, QString());
        return;
    }
    QCOMPARE(problem, QStringLiteral("プログラムに使用できない文字があります。 [%1]").arg(shown));
    // A program that holds it is refused by the check before writing, at that cell, and by a save.
    mPlan->DisplayPlanData(kThree);
    // Puts the refused text in row 2, column 4 (Z) of an otherwise accepted program.
    mGrid->SetTextMatrix(2, 4, text);
    int row = 0, col = 0;
    QString message;
    // FindBadCell returns true and reports the row and column of the refused cell through its
    // reference arguments.
    QVERIFY(mPlan->FindBadCell(row, col, message));
    QCOMPARE(row, 2);
    QCOMPARE(col, 4);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(AppError, mPlan->SaveToFile(out));
    QCOMPARE(out.size(), 0);
}

void TestPlanGrid::colouringFollowsCodeChange() {
    mPlan->DisplayPlanData(QStringLiteral("1,G01,1,2,3,,4,5,6\r\n"));
    GridControl& g = *mGrid;
    g.SetRowCol(1, 1);
    // Types G04 into the code cell of row 1.
    g.SetText(QStringLiteral("G04"));
    // SetGridInputAreaRow recolours the current row. G04 uses only output (6) and wait (8), so X,
    // Y, Z, R and speed are emptied and greyed, while the values 4 and 6 stay.
    mPlan->SetGridInputAreaRow();
    QCOMPARE(Lines(g, 9), QStringList{"1|G04|||||4||6"});
    for (int c : {2, 3, 4, 5, 7})
        QCOMPARE(g.Model()->BackColor(1, c), kGrey);
    for (int c : {6, 8})
        QCOMPARE(g.Model()->BackColor(1, c), kWhite);
    // Back to a code that uses them: white again, still empty.
    g.SetTextMatrix(1, 1, QStringLiteral("G02"));
    g.SetCol(5);
    // G02 uses every column, so columns 2 to 8 all turn white, but the values cleared earlier do
    // not return.
    mPlan->SetGridInputAreaRow();
    for (int c = 2; c <= 8; ++c)
        QCOMPARE(g.Model()->BackColor(1, c), kWhite);
    // After the pass, the current cell is on column 1, not on column 5 where it was set.
    QCOMPARE(g.Col(), 1);
    QCOMPARE(g.Row(), 1);
}

void TestPlanGrid::onlyRowsOnScreenAreColoured() {
    // 1000 lines of G00, with R9 in column 5 and S9 in column 7. G00 leaves both columns unused,
    // so a coloured row loses them and an uncoloured row keeps them.
    mPlan->DisplayPlanData(ProgramOf(1000, QStringLiteral("G00,1,2,3,R9,,S9,")));
    GridControl& g = *mGrid;
    int lastShown = 1;
    // Finds the last visible row by stepping down while the next row is still visible.
    while (g.RowIsVisible(lastShown + 1))
        ++lastShown;
    const int firstBelow = lastShown + 1;
    // The pass ends on the first row off screen, coloured too.
    QCOMPARE(g.TextMatrix(firstBelow, 5), QString());
    QCOMPARE(g.TextMatrix(firstBelow + 1, 5), QStringLiteral("R9"));
    QVERIFY(!g.Model()->BackColor(firstBelow + 1, 5).isValid());

    g.SetRowCol(3, 4);
    // After scrolling to row 900, the pass colours from the new top row and leaves the rows above
    // it alone, so row 899 still holds S9.
    g.SetTopRow(900);
    mPlan->SetGridInputArea();
    QCOMPARE(g.TopRow(), 900);  // colouring does not scroll ...
    QCOMPARE(g.Row(), 3);       // ... nor move the current cell
    QCOMPARE(g.Col(), 4);
    QCOMPARE(g.TextMatrix(900, 7), QString());
    QCOMPARE(g.Model()->BackColor(900, 7), kGrey);
    QCOMPARE(g.TextMatrix(899, 7), QStringLiteral("S9"));
}

void TestPlanGrid::isErrRow_data() {
    QTest::addColumn<QStringList>("cells");  // code, X, Y, Z, R
    QTest::addColumn<int>("errCol");         // 0: not faulty
    QTest::addColumn<QString>("message");
    // Expected messages for the three arc faults; the axis fault is reported at column 2, and the
    // radius and centre faults at column 5.
    const QString axes = QStringLiteral("円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。");
    const QString radius = QStringLiteral("円弧補間には半径もしくは中心座標の指定が必要です。");
    const QString centre = QStringLiteral("中心座標の軸指定と駆動軸指定が一致していません。");
    QTest::newRow("not an arc") << QStringList{"G01", "1", "2", "3", ""} << 0 << QString();
    // Only upper-case G02 and G03 are checked, so g02 with a single axis passes.
    QTest::newRow("lower-case arc is not checked") << QStringList{"g02", "1", "", "", ""} << 0 << QString();
    QTest::newRow("radius") << QStringList{"G02", "1", "2", "", "5"} << 0 << QString();
    QTest::newRow("centre X and Y") << QStringList{"G03", "1", "2", "", "I5J-2"} << 0 << QString();
    // Centre letters I, J and K go with X, Y and Z. K names Z while the axes given are X and Y, so
    // column 5 is faulty.
    QTest::newRow("centre names Z") << QStringList{"G02", "1", "2", "", "I5K1"} << 5 << centre;
    QTest::newRow("letter without value names nothing")
        << QStringList{"G02", "1", "2", "", "Ix"} << 0 << QString();
    // Ix has no value, which makes the centre check ignore every letter, so J naming Y beside the
    // axes X and Z is not reported.
    QTest::newRow("one bad letter cancels all") << QStringList{"G02", "1", "", "3", "IxJ2"} << 0 << QString();
    // Blanks around a number, an exponent and a leading point are all taken as numbers, and Y and
    // Z agree with J and K.
    QTest::newRow("centre .5 on Y and Z")
        << QStringList{"G02", "", " 2 ", "-1e2", "J.5K-1"} << 0 << QString();
    QTest::newRow("three axes") << QStringList{"G02", "1", "2", "3", "5"} << 2 << axes;
    QTest::newRow("one axis") << QStringList{"G02", "1", "", "", "5"} << 2 << axes;
    // Text that is not a number counts as no axis, which leaves X alone.
    QTest::newRow("text is not a number") << QStringList{"G02", "1", "abc", "", "5"} << 2 << axes;
    // The two axes given as +1.5 and 2. pass the axis check, so the empty R column is the fault.
    QTest::newRow("no radius") << QStringList{"G03", "+1.5", "2.", "", ""} << 5 << radius;
}

void TestPlanGrid::isErrRow() {
    QFETCH(QStringList, cells);
    QFETCH(int, errCol);
    QFETCH(QString, message);
    mPlan->DisplayBlankPlan(1);
    for (int i = 0; i < cells.size(); ++i)
        mGrid->SetTextMatrix(1, i + 1, cells[i]);
    int col = -1;
    QString msg;
    // IsErrRow returns true for a faulty row and fills col and msg; these are compared only when a
    // fault is expected.
    QCOMPARE(mPlan->IsErrRow(1, col, msg), errCol != 0);
    if (errCol) {
        QCOMPARE(col, errCol);
        QCOMPARE(msg, message);
    }
}

void TestPlanGrid::countClipboardLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    // Lines are counted by splitting the text at each CR and not counting a final empty part. So
    // "a\r" gives 1, while "a\r\n" gives 2 because the trailing LF is a part of its own; an LF
    // alone separates nothing.
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("one row, no end") << "a\tb" << 1;
    QTest::newRow("final CR") << "a\r" << 1;
    QTest::newRow("final CR LF") << "a\r\n" << 2;
    QTest::newRow("two spreadsheet lines") << "a\r\nb\r\n" << 3;
    QTest::newRow("CR between") << "a\rb" << 2;
    QTest::newRow("LF alone") << "a\nb" << 1;
}

void TestPlanGrid::countClipboardLines() {
    QFETCH(QString, text);
    QFETCH(int, lines);
    QGuiApplication::clipboard()->setText(text);
    QCOMPARE(CPlanGrid::CountClipboardLines(), lines);
}

void TestPlanGrid::rowCommands_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("row");            // current row before
    QTest::addColumn<QString>("clipIn");     // clipboard before
    QTest::addColumn<QStringList>("lines");  // rows after: line number|code|X
    QTest::addColumn<int>("rowAfter");       // current row after
    QTest::addColumn<QString>("clipOut");    // clipboard after
    const QStringList three{"1|G01|1", "2|G01|2", "3|G01|3"};
    // Row 2 carries a line number typed by the user: "77".
    const QStringList typed{"1|G01|1", "77|G01|2", "3|G01|3"};
    // Clipboard text of row 2 as copy and cut produce it: all nine cells tab-separated with no
    // line end, keeping the typed 77.
    const QString row2 = Tabbed({"77", "G01", "2", "", "", "", "", "", ""});
    // Two spreadsheet lines ending in CR LF, which count as three clipboard lines.
    const QString spread = QStringLiteral("x\tP\t7\r\nx\tQ\t8\r\n");

    QTest::newRow("add") << 0 << 2 << "" << (QStringList{"1|G01|1", "2|G01|2", "3|G01|3", "4||"}) << 4 << "";
    QTest::newRow("insert") << 1 << 2 << "" << (QStringList{"1|G01|1", "2||", "3|G01|2", "4|G01|3"}) << 2
                            << "";
    QTest::newRow("cut") << 2 << 2 << "" << (QStringList{"1|G01|1", "2|G01|3"}) << 2 << row2;
    // Cutting the last row leaves row 2, the new last row, current.
    QTest::newRow("cut last") << 2 << 3 << "" << (QStringList{"1|G01|1", "2|G01|2"}) << 2
                              << Tabbed({"3", "G01", "3", "", "", "", "", "", ""});
    // Delete all leaves one blank line numbered 1, and it becomes the current row.
    QTest::newRow("delete all") << 3 << 3 << "" << QStringList{"1||"} << 1 << "";
    QTest::newRow("separator") << 4 << 2 << "keep" << typed << 2 << "keep";
    QTest::newRow("copy") << 5 << 2 << "old" << typed << 2 << row2;
    // The three clipboard lines overwrite row 3 and add rows 4 and 5, the last one empty. The
    // pasted x in the line-number column is replaced by renumbering, and the clipboard is left as
    // it was.
    QTest::newRow("paste spreadsheet lines on the last line")
        << 6 << 3 << spread << (QStringList{"1|G01|1", "2|G01|2", "3|P|7", "4|Q|8", "5||"}) << 3 << spread;
    // A one-line paste writes only the two cells it holds, so X of row 1 stays 1, and the pasted 9
    // is renumbered to 1.
    QTest::newRow("paste one row keeps the cells it does not reach")
        << 6 << 1 << "9\tG00" << (QStringList{"1|G00|1", "2|G01|2", "3|G01|3"}) << 1 << "9\tG00";
    QTest::newRow("paste nothing") << 6 << 2 << "" << three << 2 << "";
    // Two lines inserted before current row 2 push the old rows 2 and 3 down to 4 and 5.
    QTest::newRow("insert-paste") << 7 << 2 << "a\tP\r\nb\tQ"
                                  << (QStringList{"1|G01|1", "2|P|", "3|Q|", "4|G01|2", "5|G01|3"}) << 2
                                  << "a\tP\r\nb\tQ";
    QTest::newRow("insert-paste nothing") << 7 << 2 << "" << three << 2 << "";
    QTest::newRow("renumber") << 9 << 1 << "" << three << 1 << "";
}

void TestPlanGrid::rowCommands() {
    QFETCH(int, command);
    QFETCH(int, row);
    QFETCH(QString, clipIn);
    QFETCH(QStringList, lines);
    QFETCH(int, rowAfter);
    QFETCH(QString, clipOut);
    mPlan->DisplayPlanData(kThree);
    // The hand-typed number shows whether each command renumbers the lines.
    mGrid->SetTextMatrix(2, 0, QStringLiteral("77"));  // a number typed by the user
    mGrid->SetRowCol(row, 4);
    QGuiApplication::clipboard()->setText(clipIn);
    mPlan->DoCommand(command);
    QCOMPARE(Lines(*mGrid), lines);
    QCOMPARE(mGrid->Row(), rowAfter);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipOut);
    // The grid's Redraw flag is true again after every command.
    QVERIFY(mGrid->Redraw());
}

void TestPlanGrid::cutOfTheOnlyLineLeavesHeading() {
    mPlan->DisplayPlanData(QStringLiteral("1,G90,,,,,,,\r\n"));
    mGrid->SetRow(1);
    mPlan->DoCommand(CPlanGrid::CmdCutRow);
    // Cutting the only program line leaves just the heading row and an empty plan string.
    QCOMPARE(mGrid->Rows(), 1);
    QCOMPARE(mPlan->GetPlanString(), QString());
    mPlan->DoCommand(CPlanGrid::CmdAddRow);
    QCOMPARE(Lines(*mGrid), QStringList{"1||"});
    QCOMPARE(mGrid->Row(), 1);
}

void TestPlanGrid::rowCommandsOnTheHeadingKeepIt_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("insert") << 1 << QStringList{"1||"};
    QTest::newRow("cut") << 2 << QStringList();
    QTest::newRow("paste") << 6 << QStringList{"1|P|", "2|Q|"};
    QTest::newRow("insert-paste") << 7 << QStringList{"1|P|", "2|Q|"};
}

// After the only line was cut the heading is current; the next commands must not move it.
void TestPlanGrid::rowCommandsOnTheHeadingKeepIt() {
    QFETCH(int, command);
    QFETCH(QStringList, lines);
    mPlan->DisplayPlanData(QStringLiteral("1,G90,,,,,,,\r\n"));
    mGrid->SetRow(1);
    mPlan->DoCommand(CPlanGrid::CmdCutRow);
    QCOMPARE(mGrid->Row(), 0);
    // Two lines separated by a bare CR, which count as two.
    QGuiApplication::clipboard()->setText(QStringLiteral("x\tP\rx\tQ"));
    mPlan->DoCommand(command);
    QCOMPARE(mGrid->TextMatrix(0, 0), QStringLiteral("行番号"));
    QCOMPARE(mGrid->TextMatrix(0, 1), QStringLiteral("コード"));
    QCOMPARE(Lines(*mGrid), lines);
    QCOMPARE(mGrid->Rows(), lines.size() + 1);
    // The heading text never appears in the program text.
    QVERIFY(!mPlan->GetPlanString().contains(QStringLiteral("コード")));
}

void TestPlanGrid::jump_data() {
    QTest::addColumn<QString>("answer");  // "<cancel>" cancels the box
    QTest::addColumn<int>("top");         // -1: the last line is on screen
    QTest::newRow("in range") << "50" << 50;
    QTest::newRow("rounded, blanks allowed") << " 7.6 " << 8;
    QTest::newRow("exponent") << "1e1" << 10;
    QTest::newRow("beyond the end") << "500" << -1;
    QTest::newRow("huge") << "1e300" << -1;
    QTest::newRow("row count itself") << "201" << 20;
    QTest::newRow("zero") << "0" << 20;
    QTest::newRow("negative") << "-3" << 20;
    QTest::newRow("text") << "abc" << 20;
    QTest::newRow("empty") << "" << 20;
    QTest::newRow("cancel") << "<cancel>" << 20;
}

void TestPlanGrid::jump() {
    QFETCH(QString, answer);
    QFETCH(int, top);
    Dlg::ScriptedDialogs dialogs;
    if (answer == QLatin1String("<cancel>"))
        dialogs.CancelInput();
    else
        dialogs.AnswerInput(answer);
    // 200 lines, with row 20 at the top and the current cell at row 25, column 3, so a scroll can
    // be told apart from a move of the current cell.
    mPlan->DisplayPlanData(ProgramOf(200, QStringLiteral("N,,,,,,,")));
    mGrid->SetTopRow(20);
    mGrid->SetRowCol(25, 3);
    mPlan->DoCommand(CPlanGrid::CmdJump);
    // Exactly one input box is asked for, and ScriptedDialogs records its prompt, title and
    // default answer 1.
    QCOMPARE(dialogs.Log().size(), size_t(1));
    QCOMPARE(dialogs.Log()[0].prompt, QStringLiteral("先頭行に表示する行番号を入力してください。"));
    QCOMPARE(dialogs.Log()[0].title, QStringLiteral("指定行へ"));
    QCOMPARE(dialogs.Log()[0].defaultText, QStringLiteral("1"));
    if (top < 0)
        QVERIFY(mGrid->RowIsVisible(200) && mGrid->TopRow() > 150);
    else
        QCOMPARE(mGrid->TopRow(), top);
    QCOMPARE(mGrid->Row(), 25);  // the current cell does not move
    QCOMPARE(mGrid->Col(), 3);
}

void TestPlanGrid::setXYZCoord() {
    // Row 1 is G01 and row 2 is N, a code that leaves every coordinate column unused.
    mPlan->DisplayPlanData(QStringLiteral("1,G01,,,,,,,\r\n7,N,,,,,,,\r\n"));
    GridControl& g = *mGrid;
    g.SetRowCol(1, 6);
    // Writes X, Y and Z into columns 2 to 4 of the current row, then moves to column 2 of the next
    // row, whatever column was current.
    mPlan->SetXYZCoord(12.5, -3, 0.001);
    QCOMPARE(g.Row(), 2);
    QCOMPARE(g.Col(), 2);
    // The last line: a line numbered one higher than the one above is added; greyed fields get values too.
    g.SetTextMatrix(2, 0, QStringLiteral("7"));
    // 0.1 + 0.2 is written as 0.3, -0.0 as 0, and the long value is cut to 15 significant digits.
    mPlan->SetXYZCoord(0.1 + 0.2, -0.0, 123456.789012345678);
    QCOMPARE(Lines(g, 5), (QStringList{"1|G01|12.5|-3|0.001", "7|N|0.3|0|123456.789012346", "8||||"}));
    QCOMPARE(g.Row(), 3);
    QCOMPARE(g.Col(), 2);
    // A line number that is not a number: the lines are renumbered instead.
    g.SetTextMatrix(3, 0, QStringLiteral("x"));
    // A new row is still added, and the lines read 1 to 4.
    mPlan->SetXYZCoord(1, 2, 3);
    QCOMPARE(Lines(g, 1), (QStringList{"1", "2", "3", "4"}));
    // On the heading row nothing is written.
    g.SetRow(0);
    // The row count stays 5, and column 2 keeps its heading X.
    mPlan->SetXYZCoord(9, 9, 9);
    QCOMPARE(g.TextMatrix(0, 2), QStringLiteral("X"));
    QCOMPARE(g.Rows(), 5);
    // A CPlanGrid never given a grid through Initialize ignores the call.
    CPlanGrid unbound;
    unbound.SetXYZCoord(1, 2, 3);  // no grid: nothing
}

void TestPlanGrid::coordinateText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("whole negative") << -3.0 << "-3";
    QTest::newRow("thousandth") << 0.001 << "0.001";
    // At most 15 significant digits are kept, so the binary error of 0.1 + 0.2 disappears.
    // Negative zero prints as 0, and small values are written as plain decimals, never with an
    // exponent.
    QTest::newRow("binary noise cut at 15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("small stays plain") << -0.00005 << "-0.00005";
    QTest::newRow("small with digits") << 1.25e-7 << "0.000000125";
    QTest::newRow("15 digits") << 123456.789012345678 << "123456.789012346";
}

void TestPlanGrid::coordinateText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(CPlanGrid::FormatCoord(value), text);
}

QTEST_MAIN(TestPlanGrid)
#include "tst_CPlanGrid.moc"
