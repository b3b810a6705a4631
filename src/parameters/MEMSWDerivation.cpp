/*
 * Derives two things for one axis from the controller's parameter block: its step per pulse and
 * its six speed levels, each a start speed, a top speed and an acceleration time. Both derivations
 * first check lead and division with IsValidValue, and a refused value comes back as false with
 * *errMsg set. Entries that are used without a check go through MEMSWNumber, and its conversions
 * throw AppError. A speed in mm/s becomes pulses/s as v / lead * kPulsesPerTurn * divide, rounded
 * half to even.
 */
#include "parameters/MEMSWDerivation.h"

#include <limits>

#include "parameters/MEMSWNumber.h"
#include "parameters/MEMSWTable.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"

namespace MEMSWDerivation {
namespace {

// QStringList::value gives an empty string for an index outside the list, so an entry missing from
// a short block reads as "" and then fails IsValidValue.
QString Entry(const QStringList& block, int axis, int offset) {
    return block.value(MEMSWTable::GroupEntry(axis, offset));
}

// Lead and division are tested in this order by both derivations.
bool CheckLeadAndDivide(const QStringList& block, int axis, QString* errMsg) {
    if (!IsValidValue(Entry(block, axis, MEMSWTable::kLead))) {
        *errMsg = InvalidMessage(axis, QStringLiteral("LEAD"));
        return false;
    }
    if (!IsValidValue(Entry(block, axis, MEMSWTable::kDivide))) {
        *errMsg = InvalidMessage(axis, QStringLiteral("DIVIDE"));
        return false;
    }
    return true;
}

// The division is stored as an integer after rounding, so text such as "0.4" passes IsValidValue
// but rounds to 0. That case reaches this point and throws DivisionByZero.
double Divide(double a, double b) {
    if (b == 0) throw AppError(ErrNo::DivisionByZero);
    return a / b;
}

}  // namespace

// Text that is a number equal to zero, such as "0" or "0.00", is refused the same way as text that
// is not a number.
bool IsValidValue(const QString& text) {
    if (text.isEmpty() || !MEMSWNumber::IsNumber(text)) return false;
    return MEMSWNumber::ToDouble(text) != 0;
}

QString InvalidMessage(int axis, const QString& what) {
    return QStringLiteral("[StepPerPulseToMEMSW] パラメータのSTAGE") + QString::number(axis) +
           QLatin1Char('_') + what + QStringLiteral("が不正です。");
}

// Example: lead 0.5 and division 2 with a unit other than "mm" give 0.5 * 1000 / 500 / 2 = 0.5 per
// pulse. With "mm" the result is 0.0005.
bool StepPerPulse(const QStringList& block, int axis, const QString& unit, double* stepPerPulse,
                  QString* errMsg) {
    if (!CheckLeadAndDivide(block, axis, errMsg)) return false;
    const double lead = MEMSWNumber::ToDouble(Entry(block, axis, MEMSWTable::kLead));
    const int divide = MEMSWNumber::ToLong(Entry(block, axis, MEMSWTable::kDivide));
    // Only "mm" itself is millimetres; any other unit shows thousandths of a millimetre.
    if (unit == QLatin1String("mm"))
        *stepPerPulse = Divide(lead / kPulsesPerTurn, divide);
    else
        *stepPerPulse = Divide(lead * 1000 / kPulsesPerTurn, divide);
    return true;
}

bool AxisSpeedLevels(const QStringList& block, int axis, SpeedLevels* levels, QString* errMsg) {
    using namespace MEMSWTable;
    if (!CheckLeadAndDivide(block, axis, errMsg)) return false;
    if (!IsValidValue(Entry(block, axis, kMaxSpeed))) {
        *errMsg = InvalidMessage(axis, QStringLiteral("MAX_SPEED"));
        return false;
    }
    const double lead = MEMSWNumber::ToDouble(Entry(block, axis, kLead));
    const int divide = MEMSWNumber::ToLong(Entry(block, axis, kDivide));
    // The rate is not checked, so a non-number here throws TypeMismatch. A rate of 0 is read as 1
    // ms so that the slope below has a divisor.
    int rate = MEMSWNumber::ToLong(Entry(block, axis, kRate));
    if (rate == 0) rate = 1;

    // Example: 3 mm/s with lead 0.5 and division 2 gives 3 / 0.5 * 500 * 2 = 6000 pulses/s.
    const auto pps = [&](double v) {
        return MEMSWNumber::RoundToLong(((v / lead) * kPulsesPerTurn) * divide);
    };
    const double maxSpeed = MEMSWNumber::ToDouble(Entry(block, axis, kMaxSpeed));
    const int start = pps(MEMSWNumber::ToDouble(Entry(block, axis, kStartSpeed)));
    const int top = pps(maxSpeed);
    // A maximum speed too small for one pulse per second leaves no slope to divide by.
    if (top == 0) {
        *errMsg = InvalidMessage(axis, QStringLiteral("MAX_SPEED"));
        return false;
    }
    // The slope is in pulses/s gained per ms, for example a top of 6000 with a rate of 100 gives
    // 60.
    const double slope = static_cast<double>(top) / rate;

    std::array<double, kLevelCount> speed{};
    // Levels 2 to 5 are speeds 1 to 4 in mm/s. Levels 0 and 1 are the two home speeds, which the
    // block holds as percentages of the maximum speed, so 50 % of 3 mm/s gives 1.5 mm/s.
    speed[2] = MEMSWNumber::ToDouble(Entry(block, axis, kSpeed1));
    speed[3] = MEMSWNumber::ToDouble(Entry(block, axis, kSpeed2));
    speed[4] = MEMSWNumber::ToDouble(Entry(block, axis, kSpeed3));
    speed[5] = MEMSWNumber::ToDouble(Entry(block, axis, kSpeed4));
    speed[0] = maxSpeed * MEMSWNumber::ToDouble(Entry(block, axis, kOrgSpeed1)) / 100;
    speed[1] = maxSpeed * MEMSWNumber::ToDouble(Entry(block, axis, kOrgSpeed2)) / 100;

    SpeedLevels result;
    // The result is indexed by level, so kLevelOrder changes only the order of evaluation, and
    // with it which level throws first.
    for (int level : kLevelOrder) {
        const int f = pps(speed[level]);
        SpeedLevel& out = result[level];
        // A level at or below the start speed needs no ramp. Otherwise the ramp runs from start to
        // f, for example start 1000 and f 3000 with slope 60 give RoundUp(33.3…) ms.
        if (f <= start) {
            out = {f, f, 0};
        } else {
            // A negative start speed can make the difference exceed the int range even though both
            // operands are ints, hence the 64-bit subtraction and the Overflow check.
            const qint64 gain = static_cast<qint64>(f) - start;
            if (gain > std::numeric_limits<int>::max()) throw AppError(ErrNo::Overflow);
            out = {start, f, RoundUp(gain / slope)};
        }
    }
    *levels = result;
    return true;
}

}  // namespace MEMSWDerivation
