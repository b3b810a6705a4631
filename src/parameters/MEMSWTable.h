#pragma once

#include <QString>
#include <QStringList>

// The controller's parameter block ("memory switches"): 67 entries, parameter number n being
// block entry n - 1. Rows 1-3 and 67 are general; 4-24, 25-45 and 46-66 are the groups of
// stages 1, 2 and 3 (axes X, Y, Z).
namespace MEMSWTable {

constexpr int kCount = 67;
constexpr int kStageCount = 3;
constexpr int kGroupSize = 21;
constexpr int kFirstGroupNumber = 4;

// Offsets inside a stage group (parameter number = 4 + 21 * (stage - 1) + offset).
enum GroupOffset {
    kMaxSpeed = 0,
    kStartSpeed = 1,
    kRate = 2,
    kLead = 3,
    kSpeed1 = 4,
    kSpeed2 = 5,
    kSpeed3 = 6,
    kSpeed4 = 7,
    kDivide = 8,
    kDirection = 9,
    kOrgSpeed1 = 17,
    kOrgSpeed2 = 18,
    kOrgOffset1 = 19,
    kOrgOffset2 = 20,
};

// Parameter number of a group member; stage 1 to 3, offset 0 to 20.
constexpr int GroupNumber(int stage, int offset) {
    return kFirstGroupNumber + kGroupSize * (stage - 1) + offset;
}
// Block entry of a group member.
constexpr int GroupEntry(int stage, int offset) {
    return GroupNumber(stage, offset) - 1;
}

// All lookups take the parameter number 1..67 and answer "" / false for any other number.
QString Name(int number);
QString ValueNameList(int number);  // choices separated by "|"; "" for free rows
QString DefaultValue(int number);
bool IsNumericRow(int number);         // CheckMEMSW refuses a non-number here
QString StageDialogLabel(int number);
// The value is one of the row's choices (a free row takes any value; a numeric row compares as a
// number, so "1.0" is the choice "1"). Blanks around the value do not count.
bool IsListedValue(int number, const QString& value);
// The parameter number of the first entry of a block whose value is not among its row's choices;
// 0 when every value is.
int FirstUnlistedNumber(const QStringList& block);  // the label of the value in the stage selection dialog, or ""

}  // namespace MEMSWTable
