/*
 * Start-up direction signs for the jog buttons and keys, one per axis; ResetDirections restores
 * exactly the values given here.
 */
#include "device/Directions.h"

namespace {
const QString kPlus = QStringLiteral("+");
const QString kMinus = QStringLiteral("-");
}  // namespace

// Buttons and keys start opposite: button F is "-" and key F is "+".
DirectionList DirectionButtonF{kMinus, kMinus, kMinus};
DirectionList DirectionButtonB{kPlus, kPlus, kPlus};
DirectionList DirectionKeyF{kPlus, kPlus, kPlus};
DirectionList DirectionKeyB{kMinus, kMinus, kMinus};

void ResetDirections() {
    DirectionButtonF = {kMinus, kMinus, kMinus};
    DirectionButtonB = {kPlus, kPlus, kPlus};
    DirectionKeyF = {kPlus, kPlus, kPlus};
    DirectionKeyB = {kMinus, kMinus, kMinus};
}
