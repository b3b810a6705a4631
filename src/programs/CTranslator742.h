#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Parses a program text (lines of nine comma-separated fields, each ended by CR LF) into a table
// of cells, and names the columns. Created for one parse and dropped afterwards.
class CTranslator742 {
public:
    static constexpr int kPlanCols = 9;

    // Heading of column 0..8; empty for any other number.
    static QString PlanColName(int vCol);
    int GetPlanCols() const { return kPlanCols; }
    int GetPlanRows() const { return mPlanRows; }

    // Replaces the table by the parse of vData. Only text ended by CR LF makes a line; a line
    // with fewer than nine fields ends the parse there, leaving the rest of the table empty.
    void SetPlanString(const QString& vData);

    // Outside the table: empty / ignored.
    QString GetPlanData(int vRow, int vCol) const;
    void SetPlanData(int vRow, int vCol, const QString& vData);

private:
    std::vector<QString> mPlanData;  // mPlanRows * kPlanCols, row-major
    int32_t mPlanRows = 0;
};

// The fields of a program line: which of columns 2..8 (X, Y, Z, R, output, speed, wait) a code uses.
namespace PlanCode {
enum Column { LineNo = 0, Code = 1, X = 2, Y = 3, Z = 4, R = 5, Output = 6, Speed = 7, Wait = 8 };

// Codes beginning with "LA", "LO", "HA" or "HO" all count as "LA".
QString Normalize(const QString& code);
// True when a line with this code may fill column `col` (2..8); other columns are always usable.
bool UsesColumn(const QString& code, int col);
}  // namespace PlanCode
