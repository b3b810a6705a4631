#pragma once

#include <QString>

// What the detail settings dialog accepts, apart from its widgets. Every value is checked before
// any of them is applied, so that a refused value leaves the controller as it was.
namespace DetailSettingsRules {

// The time-out boxes hold five digits.
constexpr int kMaxSeconds = 99999;

// Whole seconds: digits only (blanks around them allowed), 0 to kMaxSeconds. Pasted text such as
// "9e9", "1.5" or "-1" is refused.
bool ReadSeconds(const QString& text, int* seconds);
QString SecondsRefusal();

// Display units per pulse: a decimal number of digits and at most one "." (as the key filter lets
// through), above 0. Pasted text with a sign or an exponent is refused.
bool ReadStepPerPulse(const QString& text, double* value);
QString StepPerPulseRefusal();

// Why a unit name cannot be kept (the settings file holds it in double quotes, one line, in
// Shift-JIS); empty when it can.
QString UnitProblem(const QString& unit);

}  // namespace DetailSettingsRules
