#pragma once

#include <QString>
#include <QStringList>
#include <array>

class CQX742;
class CStageParam;

// What the stage selection dialog decides, without its widgets: the working values of the three
// axes, where each value lives in the parameter block, the range checks and the write.
namespace StageSelection {

constexpr int kAxes = 3;

// The ten numeric values of one axis, in the dialog's order.
enum Field {
    MaxSpeed,
    StartSpeed,
    Rate,
    Lead,
    Speed1,
    Speed2,
    Speed3,
    Speed4,
    OrgOffset1,
    OrgOffset2,
    kFieldCount
};
// The values that get a range check, in the order they are checked (the first eight fields).
constexpr int kRangeCheckedCount = 8;

struct AxisValues {
    QString stageName;  // empty: no stage chosen for this axis
    std::array<double, kFieldCount> values{};
    QString direction;
};
using Working = std::array<AxisValues, kAxes>;

// Block entries (parameter number - 1) of a field / the direction of an axis 0..2.
int Entry(int axis, Field field);
int DirectionEntry(int axis);

// The range of a checked field, and the refusal text of a value outside it ("" when inside).
struct Range {
    double minimum;
    double maximum;
};
Range RangeOf(Field field);
QString RangeRefusal(double value, Range range);

// Numbers as shown and written: up to 15 significant digits, the exponent form for very small or
// very large magnitudes ("-1E-07", "0.5", "100").
QString GeneralNumber(double value);

// The working values from the controller's block and the axes' stage names. A block entry that
// is not a number throws AppError (the caller's report).
Working LoadCurrentValues(const CQX742& device);

// The values of one axis group (1 to 3) of a stage record, named after the record.
AxisValues FromRecord(const CStageParam& record, int group);

// Whether the chosen option has what it needs: with allAxes a stage on X, otherwise on any axis.
bool StageChosen(const Working& working, bool allAxes);

// Puts the chosen values into the block and the axes' stage names and sends the block (SetMEMSW):
// with allAxes the X values into every axis, otherwise each axis that has a stage its own. When
// the controller refuses (false), the block and the stage names are put back as they were, so
// the tool's copy does not drift from the controller's; ErrMsg tells why. A conversion failure
// of SetMEMSW's derivations passes on as AppError.
bool WriteStageParameters(CQX742& device, const Working& working, bool allAxes);

}  // namespace StageSelection
