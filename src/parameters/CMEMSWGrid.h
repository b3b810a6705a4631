#pragma once

#include <QPointer>
#include <QString>

class CQX742;
class GridControl;
class QIODevice;

// Lays the controller's parameter block out in the main window's grid (shared with the program
// grid editor) and copies edited values back. Row r shows parameter number r; its value cell
// (column 2) is block entry r - 1. Without a grid (before Initialize) the members throw
// AppError(ObjectNotSet).
class CMEMSWGrid {
public:
    static constexpr int kColNumber = 0;
    static constexpr int kColName = 1;
    static constexpr int kColValue = 2;
    static constexpr int kColCount = 3;
    // Column widths in twips.
    static constexpr int kNumberWidth = 600;
    static constexpr int kNameWidth = 3400;
    static constexpr int kValueWidth = 1300;

    CMEMSWGrid() = default;
    ~CMEMSWGrid() = default;
    CMEMSWGrid(const CMEMSWGrid&) = delete;
    CMEMSWGrid& operator=(const CMEMSWGrid&) = delete;

    void Initialize(GridControl* vGrid);

    // Builds the layout from the controller's table and block; an absent block or a missing
    // entry shows an empty value cell.
    void DisplayMEMSW(const CQX742& vDevice);
    // Column 2 of rows 1 to last into block entries 0 to last - 1 (creates the block when absent).
    void UpdateMEMSW(CQX742& vDevice);
    // The table's default values into the value cells; the block is not touched.
    void DisplayDefaultValues();

    // The parameter section of a parameter file: one line per row, the value cell's text as it
    // is shown, CP932 with CR LF.
    void SaveToFile(QIODevice& vFile);
    // The rest of the file (after its "[MEMSW]" line) into the value cells of rows 1, 2, ...;
    // lines beyond the last row are ignored and rows beyond the last line keep their values.
    // True when every line found a row.
    bool LoadFromFile(QIODevice& vFile);

private:
    GridControl& Grid() const;

    QPointer<GridControl> mGrid;
};
