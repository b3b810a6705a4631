#pragma once

#include <QString>

// Numbers in the parameter block: decimal text with "." as the decimal point.
namespace MEMSWNumber {

// Optional sign, digits with at most one decimal point, optional exponent; blanks around it
// are allowed (the same test as the windows' input checks). Infinity, NaN, hexadecimal,
// grouping separators and values beyond the double range are not numbers.
bool IsNumber(const QString& text);

// Conversions of an entry the caller has not checked: a text that is not a number throws
// AppError(TypeMismatch), an integer out of the 32-bit range AppError(Overflow).
double ToDouble(const QString& text);
// To the nearest 32-bit integer, a half going to the even neighbour.
int ToLong(const QString& text);
int RoundToLong(double value);

}  // namespace MEMSWNumber
