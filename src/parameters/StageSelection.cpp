/*
 * Maps the dialog's ten fields and its direction onto block entries through kGroupOffsets, gives
 * their range checks and number format, and moves values between the controller, stage records and
 * the working set. WriteStageParameters copies the block and the stage IDs before it changes them,
 * so that a refused SetMEMSW can be undone.
 */
#include "parameters/StageSelection.h"

#include "device/CQX742.h"
#include "parameters/CStageParam.h"
#include "parameters/MEMSWNumber.h"
#include "parameters/MEMSWTable.h"

namespace StageSelection {

namespace {

constexpr int kGeneralDigits = 15;

// This array must follow the order of Field, because Entry indexes it by the field value.
constexpr std::array<int, kFieldCount> kGroupOffsets = {
    MEMSWTable::kMaxSpeed,   MEMSWTable::kStartSpeed, MEMSWTable::kRate,   MEMSWTable::kLead,
    MEMSWTable::kSpeed1,     MEMSWTable::kSpeed2,     MEMSWTable::kSpeed3, MEMSWTable::kSpeed4,
    MEMSWTable::kOrgOffset1, MEMSWTable::kOrgOffset2};

// The rate's minimum lies just below 0 so that 0 passes.
constexpr double kRateMinimum = -0.0000001;
// RangeOf gives every field other than Rate and Lead the range 0 to this limit.
constexpr double kSpeedLimit = 1000;
constexpr double kRateLimit = 1000;
constexpr double kLeadMinimum = 0.1;
constexpr double kLeadMaximum = 50;

}  // namespace

int Entry(int axis, Field field) {
    // The axis is 0-based and the stage 1-based. Example: axis 1 (Y) with Speed1 gives
    // GroupEntry(2, 4) = 4 + 21 + 4 - 1 = 28.
    return MEMSWTable::GroupEntry(axis + 1, kGroupOffsets.at(static_cast<size_t>(field)));
}

int DirectionEntry(int axis) {
    return MEMSWTable::GroupEntry(axis + 1, MEMSWTable::kDirection);
}

Range RangeOf(Field field) {
    switch (field) {
        case Rate:
            return {kRateMinimum, kRateLimit};
        case Lead:
            return {kLeadMinimum, kLeadMaximum};
        default:
            return {0, kSpeedLimit};
    }
}

// Both bounds are inclusive. The refusal text shows the bound through GeneralNumber, so the rate
// minimum shows as "-1E-07".
QString RangeRefusal(double value, Range range) {
    if (value < range.minimum)
        return QStringLiteral("入力値が設定可能範囲を下回っています。最小値：") +
               GeneralNumber(range.minimum);
    if (value > range.maximum)
        return QStringLiteral("入力値が設定可能範囲を超えています。最大値：") + GeneralNumber(range.maximum);
    return QString();
}

QString GeneralNumber(double value) {
    if (value == 0) return QStringLiteral("0");  // also for -0
    // Example: 1e-7 formats as "1e-07", and the replace turns it into "1E-07".
    QString text = QString::number(value, 'g', kGeneralDigits);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return text;
}

Working LoadCurrentValues(const CQX742& device) {
    Working working;
    for (int a = 0; a < kAxes; ++a) {
        AxisValues& axis = working[static_cast<size_t>(a)];
        axis.stageName = device.Axes(a + 1)->StageID();
        for (int f = 0; f < kFieldCount; ++f)
            axis.values[static_cast<size_t>(f)] = MEMSWNumber::ToDouble(device.MEMSW(Entry(a, Field(f))));
        // The direction is copied as text and is not checked against POS or NEG.
        axis.direction = device.MEMSW(DirectionEntry(a));
    }
    return working;
}

AxisValues FromRecord(const CStageParam& record, int group) {
    const CStageParam::Group g = record.AxisGroup(group);
    AxisValues axis;
    axis.stageName = record.mName;
    axis.values = {g.maxSpeed, g.startSpeed, g.rate,     g.lead,       g.speed[0],
                   g.speed[1], g.speed[2],   g.speed[3], g.orgOffset1, g.orgOffset2};
    axis.direction = g.direction;
    return axis;
}

bool StageChosen(const Working& working, bool allAxes) {
    // With allAxes only X's stage matters, since its values go to every axis.
    if (allAxes) return !working[0].stageName.isEmpty();
    for (const AxisValues& axis : working)
        if (!axis.stageName.isEmpty()) return true;
    return false;
}

bool WriteStageParameters(CQX742& device, const Working& working, bool allAxes) {
    // The block and the stage IDs are copied before anything changes, so that a refusal can put
    // them back.
    QStringList block;
    for (int i = 0; i < device.MEMSWCount(); ++i)
        block << device.MEMSW(i);
    std::array<QString, kAxes> stageIDs;
    for (int a = 0; a < kAxes; ++a)
        stageIDs[static_cast<size_t>(a)] = device.Axes(a + 1)->StageID();

    for (int a = 0; a < kAxes; ++a) {
        // With allAxes each axis takes X's values, so an empty name on X would skip every axis.
        const AxisValues& from = working[static_cast<size_t>(allAxes ? 0 : a)];
        // An axis without a stage keeps its block entries and its stage name.
        if (from.stageName.isEmpty()) continue;
        device.Axes(a + 1)->SetStageID(from.stageName);
        for (int f = 0; f < kFieldCount; ++f)
            device.MEMSW(Entry(a, Field(f)), GeneralNumber(from.values[static_cast<size_t>(f)]));
        device.MEMSW(DirectionEntry(a), from.direction);
    }
    if (device.SetMEMSW()) return true;

    // Every entry is written back, not only the changed ones, because the copy covers the whole
    // block.
    for (int i = 0; i < block.size(); ++i)
        device.MEMSW(i, block.at(i));
    // Only the names that differ from the copy are set back.
    for (int a = 0; a < kAxes; ++a)
        if (device.Axes(a + 1)->StageID() != stageIDs[static_cast<size_t>(a)])
            device.Axes(a + 1)->SetStageID(stageIDs[static_cast<size_t>(a)]);
    return false;
}

}  // namespace StageSelection
