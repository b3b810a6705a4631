/*
 * Tests the Xlsx workbook functions against real .xlsx files. Books come from Xlsx::CreateNew or
 * from a Python openpyxl script, are altered one entry at a time through libzip, and are then
 * written with WriteRowAtActiveCell. Each result is read back through the Xlsx functions and
 * through the Python reader's JSON dump. The anonymous-namespace helpers read and write whole
 * files, replace or fetch single zip entries, and turn a thrown AppError into its number or
 * description. initTestCase must find a python3 that imports openpyxl before any slot that runs
 * the script or Dump can pass.
 */
#include <zip.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/AppError.h"
#include "platform/XlsxBook.h"

namespace {

// An unopenable file gives an empty array, so a missing file compares equal to an empty one in
// before/after checks.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open is recorded through QVERIFY, which returns only from this helper, not from the
// calling test.
void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Replaces one entry of a zip archive (to build fixtures the library's own writer would not make).
void PutEntry(const QString& path, const char* name, const QByteArray& data) {
    int error = 0;
    // Opens without ZIP_CREATE, so the file must already be a zip archive; changes reach the disk
    // only when zip_close succeeds.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, &error);
    QVERIFY(z);
    // With its last argument 1, zip_source_buffer takes ownership of this malloc'd copy and frees
    // it, so the QByteArray's own buffer is never handed to libzip.
    char* copy = static_cast<char*>(malloc(size_t(data.size())));
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    // ZIP_FL_OVERWRITE replaces an entry of the same name instead of adding a second one.
    QVERIFY(zip_file_add(z, name, src, ZIP_FL_OVERWRITE) >= 0);
    QCOMPARE(zip_close(z), 0);
}

// Returns the number of the AppError the action throws, or 0 when it throws nothing; exceptions of
// any other type pass through.
int FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& e) {
        return e.Number();
    }
    return 0;
}

// Returns the thrown AppError's description, or an empty QString when the action throws nothing.
QString DescriptionOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& e) {
        return e.Description();
    }
    return QString();
}

// One entry of a zip archive; a null array when there is none.
QByteArray Entry(const QString& path, const char* name) {
    int error = 0;
    // Read-only open; a missing or unreadable archive, like a missing entry, leaves the result
    // null, which the calcChain checks rely on through isNull.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z) return QByteArray();
    QByteArray data;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, name, 0);
        // Sized from the entry's uncompressed size, so one zip_fread call reads the whole entry.
        data.resize(qsizetype(st.size));
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
    }
    // zip_discard closes the archive without writing anything back.
    zip_discard(z);
    return data;
}

// A new book whose A1 (the active cell) and A2 hold formulas listed in a calculation chain, as a
// spreadsheet program saves it; the arguments are the whole <f> elements.
void PutFormulaBook(const QString& path, const QByteArray& a1, const QByteArray& a2 = "<f>B5*3</f>") {
    // Starting from the library's own new book keeps every other part in place. Sheet1 is then
    // replaced with formulas at A1 and A2, B5 = 7 and D5 = A1+1, with A1 selected.
    Xlsx::CreateNew(path);
    PutEntry(
        path, "xl/worksheets/sheet1.xml",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<sheetViews><sheetView workbookViewId="0"><selection activeCell="A1" sqref="A1"/></sheetView></sheetViews>)"
        R"(<sheetData><row r="1"><c r="A1">)" +
            a1 +
            R"(<v>14</v></c></row>)"
            R"(<row r="2"><c r="A2">)" +
            a2 +
            R"(<v>16</v></c></row>)"
            R"(<row r="5"><c r="B5"><v>7</v></c><c r="D5"><f>A1+1</f><v>15</v></c></row></sheetData></worksheet>)");
    // The chain lists A1, A2 and D5, which are all the formula cells of the sheet above.
    PutEntry(path, "xl/calcChain.xml",
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
             R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
             R"(<c r="A1" i="1"/><c r="A2"/><c r="D5"/></calcChain>)");
    // The relationship and content-type override are spliced in before each closing tag, so the
    // chain is a registered part and not just a stray zip entry.
    QByteArray rels = Entry(path, "xl/_rels/workbook.xml.rels");
    rels.replace(
        "</Relationships>",
        R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)");
    PutEntry(path, "xl/_rels/workbook.xml.rels", rels);
    QByteArray types = Entry(path, "[Content_Types].xml");
    types.replace(
        "</Types>",
        R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)");
    PutEntry(path, "[Content_Types].xml", types);
}

}  // namespace

class TestXlsxBook : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Interpreter chosen in initTestCase; it stays empty when no candidate can import openpyxl.
    QString python;

    QString Script() const { return qEnvironmentVariable("QX742_TEST_SOURCE_DIR") + "/platform/xlsx_reader.py"; }

    // The independent reader's view of a workbook.
    QJsonObject Dump(const QString& path) {
        // A timeout or nonzero exit logs stderr and returns an empty object, so the later field
        // comparisons fail instead of this call.
        QProcess p;
        p.start(python, {Script(), "dump", path});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning() << p.readAllStandardError();
            return {};
        }
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Debian's interpreter, where python3-openpyxl installs (scripts/setup.sh).
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            // execute returns the exit code, which is 0 only when the import succeeded.
            if (QProcess::execute(candidate, {"-c", "import openpyxl"}) == 0) {
                python = candidate;
                break;
            }
        }
        QVERIFY2(!python.isEmpty(), "python3 with openpyxl is needed (scripts/setup.sh installs python3-openpyxl)");
    }

    void cellNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");  // 0: not a cell
        QTest::newRow("A1") << "A1" << 1 << 1;
        QTest::newRow("Z9") << "Z9" << 9 << 26;
        QTest::newRow("AA10") << "AA10" << 10 << 27;
        QTest::newRow("last") << "XFD1048576" << 1048576 << 16384;
        // Each bad text becomes a row with col 0. The set covers lowercase, absolute and range
        // forms, row 0, a column past XFD, a row past 1048576 and an embedded space; the empty
        // text gets the row name "empty".
        for (const char* bad : {"", "A", "7", "A0", "a1", "$A$1", "A1:B2", "XFE1", "A1048577", "A 1"})
            QTest::newRow(bad[0] ? bad : "empty") << bad << 0 << 0;
    }
    void cellNames() {
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(int, col);
        Xlsx::CellRef cell;
        // ParseCellRef must return true exactly for the valid rows, and each valid name must come
        // back unchanged from CellName.
        QCOMPARE(Xlsx::ParseCellRef(text, &cell), col != 0);
        if (col == 0) return;
        QCOMPARE(cell.row, row);
        QCOMPARE(cell.col, col);
        QCOMPARE(Xlsx::CellName(cell), text);
    }

    void newBookTakesRowAfterRow() {
        const QString path = dir.filePath("new.xlsx");
        Xlsx::CreateNew(path);
        Xlsx::Check(path);
        QCOMPARE(Xlsx::ActiveCell(path), (Xlsx::CellRef{1, 1}));
        // Each write fills columns A to C of the active row, returns the cell it started at and
        // moves the active cell one row down. Writes at A1, A2 and A3 therefore leave A4 active;
        // for n = 2 the values 2.5, -2 and 0.002 go to A3:C3.
        for (int n = 0; n < 3; ++n)
            QCOMPARE(Xlsx::WriteRowAtActiveCell(path, {n + 0.5, -n * 1.0, 1e-3 * n}), (Xlsx::CellRef{n + 1, 1}));
        const QJsonObject book = Dump(path);
        QCOMPARE(book["sheets"].toArray().size(), 1);
        QCOMPARE(book["activeCell"].toString(), "A4");
        const QJsonObject cells = book["cells"].toObject();
        // Three rows of three cells give 9.
        QCOMPARE(cells.size(), 9);
        QCOMPARE(cells["Sheet1!A3"].toDouble(), 2.5);
        QCOMPARE(cells["Sheet1!B2"].toDouble(), -1.0);
        QCOMPARE(cells["Sheet1!C3"].toDouble(), 0.002);
    }

    // A workbook made by another program: its active cell and sheet are honoured and nothing else
    // in it changes.
    void foreignBookKeepsEverythingElse() {
        const QString path = dir.filePath("foreign.xlsx");
        // The script's make command builds a two-sheet book whose active sheet is "Second" with C5
        // active, with no other sheet's state changed.
        QCOMPARE(QProcess::execute(python, {Script(), "make", path}), 0);
        QCOMPARE(Xlsx::ActiveCell(path), (Xlsx::CellRef{5, 3}));
        // The formula in F5 is beyond three cells from C5, within four.
        QCOMPARE(Xlsx::FormulaCellsAtActiveCell(path, 3), QStringList());
        QCOMPARE(Xlsx::FormulaCellsAtActiveCell(path, 4), QStringList{"F5"});
        // The first write lands at C5:E5 and replaces the text there; the second lands at C6:E6,
        // which leaves C7 active.
        QCOMPARE(Xlsx::WriteRowAtActiveCell(path, {1.5, -2, 0.001}), (Xlsx::CellRef{5, 3}));
        QCOMPARE(Xlsx::WriteRowAtActiveCell(path, {3, 4, 5}), (Xlsx::CellRef{6, 3}));

        const QJsonObject book = Dump(path);
        QCOMPARE(book["active"].toString(), "Second");
        QCOMPARE(book["activeCell"].toString(), "C7");
        const QJsonObject cells = book["cells"].toObject();
        QCOMPARE(cells["Second!C5"].toDouble(), 1.5);  // "old" replaced by a number
        QCOMPARE(cells["Second!D5"].toDouble(), -2.0);
        QCOMPARE(cells["Second!E5"].toDouble(), 0.001);
        QCOMPARE(cells["Second!E6"].toDouble(), 5.0);
        QCOMPARE(cells["Second!B5"].toDouble(), 7.0);  // same row, outside the three cells
        QCOMPARE(cells["Second!F5"].toString(), "=B5*2");
        QCOMPARE(cells["Second!A9"].toString(), "below");
        QCOMPARE(cells["First!A1"].toString(), "keep");
        QCOMPARE(cells["First!A2"].toDouble(), 42.0);
        // Only the active sheet is written; First had no C5 before and has none after.
        QVERIFY(!cells.contains("First!C5"));
        QVERIFY(book["bold"].toArray().contains("Second!C5"));  // the replaced cell keeps its format
        QCOMPARE(book["widths"].toObject()["Second!A"].toDouble(), 20.0);
    }

    // Rows and cells may leave out their positions; a pane's own selection is the active one.
    void implicitPositionsAndPanes() {
        const QString path = dir.filePath("implicit.xlsx");
        Xlsx::CreateNew(path);
        PutEntry(path, "xl/worksheets/sheet1.xml",
                 R"(<?xml version="1.0" encoding="UTF-8"?>)"
                 R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                 R"(<x:dimension ref="A1:B2"/>)"
                 R"(<x:sheetViews><x:sheetView workbookViewId="0">)"
                 R"(<x:pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"
                 R"(<x:selection pane="topLeft" activeCell="D9" sqref="D9"/>)"
                 R"(<x:selection pane="bottomLeft" activeCell="B1" sqref="B1:B4"/>)"
                 R"(</x:sheetView></x:sheetViews>)"
                 R"(<x:sheetData><x:row spans="1:2"><x:c><x:v>1</x:v></x:c><x:c><x:v>2</x:v></x:c></x:row>)"
                 R"(<x:row><x:c><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>)");
        // The active pane is bottomLeft, so its selection B1 is used and topLeft's D9 is ignored.
        // Rows and cells without r are numbered in order, so 1 and 2 sit at A1:B1 and 3 at A2; the
        // write replaces B1's 2 with 7.
        QCOMPARE(Xlsx::WriteRowAtActiveCell(path, {7, 8, 9}), (Xlsx::CellRef{1, 2}));
        QCOMPARE(Xlsx::WriteRowAtActiveCell(path, {10, 11, 12}), (Xlsx::CellRef{2, 2}));
        const QJsonObject cells = Dump(path)["cells"].toObject();
        QCOMPARE(cells["Sheet1!A1"].toDouble(), 1.0);
        QCOMPARE(cells["Sheet1!B1"].toDouble(), 7.0);
        QCOMPARE(cells["Sheet1!D1"].toDouble(), 9.0);
        QCOMPARE(cells["Sheet1!A2"].toDouble(), 3.0);
        QCOMPARE(cells["Sheet1!B2"].toDouble(), 10.0);
        // Eight cells: A1 and A2 kept, plus B1:D1 and B2:D2 from the two writes.
        QCOMPARE(cells.size(), 8);
        // CellRef is {row, column}, so {3, 2} is B3, one row below the last write.
        QCOMPARE(Xlsx::ActiveCell(path), (Xlsx::CellRef{3, 2}));
    }

    // A file that is not a workbook, one held open elsewhere or a read-only one fails and is never
    // modified. The description says what is wrong in Japanese and names the file, nothing more.
    void refusedFilesStayUntouched_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("description");
        const QString unreadable = QStringLiteral("ブックとして読めないファイルです。");
        const QString locked =
            QStringLiteral("ブックは他のプログラムで開かれています。閉じてから再実行してください。");
        QTest::newRow("text renamed") << "text" << Xlsx::kErrNotWorkbook << unreadable;
        QTest::newRow("truncated zip") << "truncated" << Xlsx::kErrNotWorkbook << unreadable;
        QTest::newRow("zip without workbook") << "plainzip" << Xlsx::kErrNotWorkbook << unreadable;
        QTest::newRow("broken sheet xml") << "badxml" << Xlsx::kErrNotWorkbook << unreadable;
        QTest::newRow("office lock") << "officelock" << Xlsx::kErrLocked << locked;
        QTest::newRow("other lock") << "otherlock" << Xlsx::kErrLocked << locked;
        QTest::newRow("read-only")
            << "readonly" << Xlsx::kErrReadOnly
            << QStringLiteral("ブックは読み取り専用です。書き込みを許可してから再実行してください。");
        QTest::newRow("shared formula at the active cell")
            << "sharedformula" << Xlsx::kErrWrite
            << QStringLiteral(
                   "書き込み先のセルに他のセルと共有された数式があるため、書き込めません。別のセルを選んでく"
                   "ださい。");
    }
    void refusedFilesStayUntouched() {
        QFETCH(QString, kind);
        QFETCH(int, failure);
        QFETCH(QString, description);
        // Each row gets its own directory, so the final file count sees only this book and any
        // lock file.
        QTemporaryDir here;
        const QString path = here.filePath("book.xlsx");
        if (kind == "text") {
            WriteAll(path, "X,Y,Z\r\n1,2,3\r\n");
        } else {
            Xlsx::CreateNew(path);
            // A row is written first, so every damaged variant starts from a book that already
            // holds data.
            Xlsx::WriteRowAtActiveCell(path, {1, 2, 3});
            // Keeping the first half cuts off the end of the archive, where the zip central
            // directory lies.
            if (kind == "truncated") WriteAll(path, ReadAll(path).left(ReadAll(path).size() / 2));
            if (kind == "plainzip") {
                // The file is removed so ZIP_CREATE builds a fresh archive holding only readme.txt
                // and no workbook parts. With its last argument 0, libzip does not free the
                // literal buffer.
                WriteAll(path, QByteArray());
                QFile::remove(path);
                int error = 0;
                zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &error);
                zip_source_t* src = zip_source_buffer(z, "hello", 5, 0);
                zip_file_add(z, "readme.txt", src, 0);
                QCOMPARE(zip_close(z), 0);
            }
            if (kind == "badxml") PutEntry(path, "xl/worksheets/sheet1.xml", "<worksheet><sheetData>");
            // The two lock rows each place a sibling file named after the book in a different
            // style; the book itself is untouched.
            if (kind == "officelock") WriteAll(here.filePath("~$ok.xlsx"), "owner");
            if (kind == "otherlock") WriteAll(here.filePath(".~lock.book.xlsx#"), "owner");
            if (kind == "readonly")
                QVERIFY(QFile::setPermissions(
                    path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            // A1, the active cell, holds the master of a shared formula over A1:A2, and A2 refers
            // to it by si.
            if (kind == "sharedformula")
                PutFormulaBook(path, R"(<f t="shared" ref="A1:A2" si="0">B5*2</f>)",
                               R"(<f t="shared" si="0"/>)");
        }
        const QByteArray before = ReadAll(path);
        // Check runs only for the not-a-workbook rows; the lock, read-only and shared-formula
        // books are valid workbooks.
        if (failure == Xlsx::kErrNotWorkbook) QCOMPARE(FailureOf([&] { Xlsx::Check(path); }), failure);
        // The write runs twice, once for the number and once for the description. The description
        // is the message, CRLF, then the path with native separators.
        QCOMPARE(FailureOf([&] { Xlsx::WriteRowAtActiveCell(path, {4, 5, 6}); }), failure);
        QCOMPARE(DescriptionOf([&] {
                     Xlsx::WriteRowAtActiveCell(path, {4, 5, 6});
                 }),
                 description + QStringLiteral("\r\n") + QDir::toNativeSeparators(path));
        // CreateNew on a read-only path must refuse too, rather than overwrite the book.
        if (kind == "readonly") QCOMPARE(FailureOf([&] { Xlsx::CreateNew(path); }), failure);
        QCOMPARE(ReadAll(path), before);
        // QDir::Hidden counts dot files such as the lock file. The only files allowed are the book
        // and, for lock rows, that lock file.
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 failure == Xlsx::kErrLocked ? 2 : 1);  // no temporary file left behind
    }

    // A workbook deleted since it was chosen is missing, not unreadable.
    void missingFileIsNotCreatedByAWrite() {
        const QString path = dir.filePath("absent.xlsx");
        // A write to a path that does not exist reports kErrNotFound instead of creating a book.
        QCOMPARE(FailureOf([&] { Xlsx::WriteRowAtActiveCell(path, {1, 2, 3}); }), Xlsx::kErrNotFound);
        QCOMPARE(DescriptionOf([&] { Xlsx::Check(path); }),
                 QStringLiteral("ブックが見つかりません。\r\n") + QDir::toNativeSeparators(path));
        QVERIFY(!QFile::exists(path));
    }

    // Every write asks the spreadsheet program to work the formulas out again on opening; a
    // replaced formula also takes the calculation chain (part, relationship, content type) with it,
    // which would otherwise name a cell without a formula.
    void formulasAreRecalculatedAndAStaleChainDropped() {
        const QString path = dir.filePath("formula.xlsx");
        // A1 holds a plain formula and is the active cell, so the write below replaces a formula
        // listed in the chain.
        PutFormulaBook(path, "<f>B5*2</f>");
        QCOMPARE(Xlsx::WriteRowAtActiveCell(path, {1, 2, 3}), (Xlsx::CellRef{1, 1}));
        QVERIFY(Entry(path, "xl/calcChain.xml").isNull());
        QVERIFY(!Entry(path, "xl/_rels/workbook.xml.rels").contains("calcChain"));
        QVERIFY(Entry(path, "xl/_rels/workbook.xml.rels").contains("worksheets/sheet1.xml"));
        QVERIFY(!Entry(path, "[Content_Types].xml").contains("calcChain"));
        // calcPr is added as the workbook's last child when the book had none.
        QVERIFY(Entry(path, "xl/workbook.xml").contains(R"(<calcPr fullCalcOnLoad="1"/></workbook>)"));
        const QJsonObject cells = Dump(path)["cells"].toObject();
        QCOMPARE(cells["Sheet1!A1"].toDouble(), 1.0);
        // D5's formula still reads A1, now 1, and is left for the spreadsheet program to
        // recalculate.
        QCOMPARE(cells["Sheet1!D5"].toString(), "=A1+1");

        // No formula replaced: the chain stays; the book is still recalculated on opening.
        PutFormulaBook(path, "<f>B5*2</f>");
        PutEntry(path, "xl/workbook.xml",
                 Entry(path, "xl/workbook.xml").replace("</sheets>", "</sheets><calcPr calcId=\"191029\"/>"));
        PutEntry(path, "xl/worksheets/sheet1.xml",
                 Entry(path, "xl/worksheets/sheet1.xml")
                     .replace(R"(activeCell="A1" sqref="A1")", R"(activeCell="F9" sqref="F9")"));
        // {9, 6} is row 9, column F.
        QCOMPARE(Xlsx::WriteRowAtActiveCell(path, {7, 8, 9}), (Xlsx::CellRef{9, 6}));
        QVERIFY(!Entry(path, "xl/calcChain.xml").isNull());
        QVERIFY(Entry(path, "[Content_Types].xml").contains("calcChain"));
        // The existing calcPr keeps its attribute and gains fullCalcOnLoad.
        QVERIFY(Entry(path, "xl/workbook.xml").contains(R"(<calcPr calcId="191029" fullCalcOnLoad="1"/>)"));
    }
};

// GUI-less main; no widgets are created in this test.
QTEST_GUILESS_MAIN(TestXlsxBook)
#include "tst_XlsxBook.moc"
