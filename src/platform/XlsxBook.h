#pragma once

#include <QString>
#include <vector>

// Workbook files (.xlsx, Office Open XML) as the coordinate output needs them: make a new one, check
// that a file is one, and write a row of numbers at the active cell of the active sheet. Everything
// else in the package (other sheets, styles, shared strings, formulas, column widths) is kept as it
// was. Every writer replaces the file in one step: a failure leaves the old file untouched.
// Failures throw AppError with one of the numbers below and a description naming the file.
namespace Xlsx {

constexpr int kErrNotWorkbook = 321;  // not a readable workbook file
constexpr int kErrNotFound = 53;      // no such file (deleted since it was chosen)
constexpr int kErrLocked = 70;        // held open by another program
constexpr int kErrReadOnly = 75;      // the file is read-only
constexpr int kErrWrite = 75;         // could not be written

// A cell position, both 1-based (A1 is row 1, column 1).
struct CellRef {
    int row = 1;
    int col = 1;
    bool operator==(const CellRef& o) const { return row == o.row && col == o.col; }
};

// "C5" <-> {5, 3}; ParseCellRef answers false for anything else (ranges, absolute marks, blanks).
QString CellName(const CellRef& cell);
bool ParseCellRef(const QString& text, CellRef* cell);

// Writes a new workbook with one empty sheet, replacing any file of that name that is not
// read-only (kErrReadOnly).
void CreateNew(const QString& path);

// Throws kErrNotFound for a missing file, kErrNotWorkbook unless the file is a workbook whose
// active sheet can be read.
void Check(const QString& path);

// The name of the lock file that shows the workbook is open in another program, or empty.
QString LockFileOf(const QString& path);

// Throws kErrLocked when LockFileOf finds a lock file.
void RefuseLocked(const QString& path);

// A read-only file (no write permission, or without its owner's write bit): a write would replace
// it all the same (the new file is renamed over it), so it is refused with kErrReadOnly.
bool IsReadOnly(const QString& path);
void RefuseReadOnly(const QString& path);

// The active cell of the active sheet (A1 when the sheet has no selection).
CellRef ActiveCell(const QString& path);

// The cells that a write of `count` values at the active cell would replace and that hold a
// formula, by their names ("B3"); empty when none.
QStringList FormulaCellsAtActiveCell(const QString& path, int count);

// Writes values into the active cell of the active sheet and the cells to its right as numbers,
// moves the active cell (and the selection) one row down, and replaces the file. Refuses a missing,
// locked or read-only workbook, and a cell that holds the first of a shared formula. The book is
// marked to be recalculated when it is opened; when a replaced cell held a formula the calculation
// chain is dropped. Answers the cell the first value went into.
CellRef WriteRowAtActiveCell(const QString& path, const std::vector<double>& values);

}  // namespace Xlsx
