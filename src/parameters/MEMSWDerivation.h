#pragma once

#include <QString>
#include <QStringList>
#include <array>

// The axis values derived from the parameter block: step per pulse and the six speed levels.
// The block is read as the controller object holds it; an entry outside it reads as "".
namespace MEMSWDerivation {

constexpr int kPulsesPerTurn = 500;  // motor pulses per screw turn at division 1
constexpr int kLevelCount = 6;
// The order in which the levels are handed to the axis.
constexpr std::array<int, kLevelCount> kLevelOrder = {2, 3, 4, 5, 0, 1};

struct SpeedLevel {
    int S = 0;  // start speed, pulses/s
    int F = 0;  // top speed, pulses/s
    int R = 0;  // acceleration time, ms
};
using SpeedLevels = std::array<SpeedLevel, kLevelCount>;  // indexed by level

// Not empty, a number, and not 0.
bool IsValidValue(const QString& text);

// "[StepPerPulseToMEMSW] パラメータのSTAGE<axis>_<what>が不正です。"
QString InvalidMessage(int axis, const QString& what);

// Axis 1 to 3. On a refused lead, division or maximum speed: false with *errMsg set. Entries
// used without a check throw AppError (TypeMismatch / Overflow) when they do not convert.
bool StepPerPulse(const QStringList& block, int axis, const QString& unit, double* stepPerPulse,
                  QString* errMsg);
bool AxisSpeedLevels(const QStringList& block, int axis, SpeedLevels* levels, QString* errMsg);

}  // namespace MEMSWDerivation
