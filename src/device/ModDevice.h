#pragma once

#include <QString>
#include <cstdint>

// Helpers shared by the device classes.

// Two lines (CR LF between them, three lines in all) describing the serial line settings.
QString FormatConnectInfo(int32_t vCOMSpeed, const QString& vParity, int16_t vDatabit, double vStopbit,
                          int32_t vHandshaking);

// One axis's term of a command: sign ("+" for zero and positive), "P", the magnitude.
QString PulseTerm(int64_t pulses);

// A pulse count negated for a reversed axis; Overflow when the result leaves 32 bits.
int32_t MirrorPulses(int32_t pulses, bool reverse);

// Display units to whole pulses (halves to even); Overflow outside 32 bits.
int32_t UnitsToPulses(double value, double stepPerPulse);

// One field of the position reply as whole pulses. Blanks anywhere in the field are ignored, so
// a sign set apart from its digits still reads; TypeMismatch when no number is left, Overflow
// outside 32 bits.
int32_t ParsePositionField(const QString& field);
