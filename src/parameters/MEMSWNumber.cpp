#include "parameters/MEMSWNumber.h"

#include "platform/AppError.h"
#include "platform/ModCommon.h"

namespace MEMSWNumber {

bool IsNumber(const QString& text) {
    return ReadsAsNumber(text);
}

double ToDouble(const QString& text) {
    double value = 0;
    if (!ReadsAsNumber(text, &value)) throw AppError(ErrNo::TypeMismatch);
    return value;
}

int ToLong(const QString& text) {
    return RoundHalfEven(ToDouble(text));
}

int RoundToLong(double value) {
    return RoundHalfEven(value);
}

}  // namespace MEMSWNumber
