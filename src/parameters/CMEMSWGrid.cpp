/*
 * Fills the shared grid with the controller's parameter block, writes edited values back, and
 * moves the value column to and from a parameter file. Initialize must come first: each member
 * gets the grid through Grid(), which throws when none was set or the grid has since been
 * destroyed. DisplayMEMSW sets the row count. UpdateMEMSW, SaveToFile and LoadFromFile walk the
 * rows the grid has at that moment, so they follow the layout it built.
 */
#include "parameters/CMEMSWGrid.h"

#include <QIODevice>
#include <QStringList>

#include "device/CQX742.h"
#include "parameters/MEMSWTable.h"
#include "parameters/ParameterFile.h"
#include "platform/AppError.h"
#include "platform/GridControl.h"

namespace {

// The error number thrown when a write is short.
constexpr int kDeviceIOError = 57;  // the file did not take all that was written

}  // namespace

void CMEMSWGrid::Initialize(GridControl* vGrid) {
    mGrid = vGrid;
}

GridControl& CMEMSWGrid::Grid() const {
    // QPointer turns null when the grid is destroyed, so a grid deleted after Initialize also
    // throws here.
    if (!mGrid) throw AppError(ErrNo::ObjectNotSet);
    return *mGrid;
}

void CMEMSWGrid::DisplayMEMSW(const CQX742& vDevice) {
    GridControl& grid = Grid();
    // Redraw stays off while every cell is rewritten and is turned back on at the end.
    grid.SetRedraw(false);
    grid.Clear();
    // One heading row plus one row per parameter: 40 parameters give rows 0 to 40.
    grid.SetRows(vDevice.MEMSWCount() + 1);
    grid.SetCols(kColCount);
    grid.SetFixedRows(1);
    grid.SetFixedCols(2);
    grid.SetTextMatrix(0, kColNumber, QStringLiteral("番号"));
    grid.SetTextMatrix(0, kColName, QStringLiteral("項目名"));
    grid.SetTextMatrix(0, kColValue, QStringLiteral("値"));
    QStringList names;
    for (int r = 1; r < grid.Rows(); ++r) {
        grid.SetTextMatrix(r, kColNumber, QString::number(r));
        names << vDevice.MEMSWName(r);
        grid.SetTextMatrix(r, kColName, names.last());
        grid.SetTextMatrix(r, kColValue, vDevice.MEMSW(r - 1));
    }
    // Widened only where this platform's fonts would cut a heading or an item's name.
    grid.SetColWidthShowing(kColNumber, kNumberWidth, {grid.TextMatrix(0, kColNumber)});
    // The collected names let the name column widen to the longest one.
    grid.SetColWidthShowing(kColName, kNameWidth, {grid.TextMatrix(0, kColName)}, names);
    grid.SetColWidthShowing(kColValue, kValueWidth, {grid.TextMatrix(0, kColValue)});
    grid.SetColAlignment(kColNumber, Qt::AlignCenter);
    grid.SetColAlignment(kColName, Qt::AlignLeft | Qt::AlignVCenter);
    // The program page may have aligned this column its own way.
    grid.SetColAlignment(kColValue, Qt::Alignment());
    grid.SetRedraw(true);
    // Selects the first visible row.
    grid.SetRow(grid.TopRow());
}

void CMEMSWGrid::UpdateMEMSW(CQX742& vDevice) {
    GridControl& grid = Grid();
    for (int r = 1; r < grid.Rows(); ++r)
        vDevice.MEMSW(r - 1, grid.TextMatrix(r, kColValue));
}

void CMEMSWGrid::DisplayDefaultValues() {
    GridControl& grid = Grid();
    grid.SetRedraw(false);
    // Writes rows 1 to MEMSWTable::kCount whatever the grid's current row count.
    for (int r = 1; r <= MEMSWTable::kCount; ++r)
        grid.SetTextMatrix(r, kColValue, MEMSWTable::DefaultValue(r));
    grid.SetRedraw(true);
}

void CMEMSWGrid::SaveToFile(QIODevice& vFile) {
    GridControl& grid = Grid();
    QStringList values;
    for (int r = 1; r < grid.Rows(); ++r)
        values << grid.TextMatrix(r, kColValue);
    const QByteArray bytes = ParameterFile::Lines(values);
    // A short write throws with the device's own error text.
    if (vFile.write(bytes) != bytes.size()) throw AppError(kDeviceIOError, vFile.errorString());
}

bool CMEMSWGrid::LoadFromFile(QIODevice& vFile) {
    GridControl& grid = Grid();
    const QStringList lines = ParameterFile::Values(vFile.readAll());
    // With 40 data rows, 3 lines set rows 1 to 3 and return true; 42 lines set all 40 rows and
    // return false.
    const int rows = grid.Rows() - 1;
    for (int i = 0; i < lines.size() && i < rows; ++i)
        grid.SetTextMatrix(i + 1, kColValue, lines.at(i));
    return lines.size() <= rows;
}
