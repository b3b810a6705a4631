#pragma once

#include <QString>
#include <array>

// Direction signs of the jog buttons and keys, one per axis: "+" is the positive direction, any
// other text the negative one. Kept in the settings file (entries 0 and 1 only).
using DirectionList = std::array<QString, 3>;

extern DirectionList DirectionButtonF;
extern DirectionList DirectionButtonB;
extern DirectionList DirectionKeyF;
extern DirectionList DirectionKeyB;

// Sets the four lists to their start-up values.
void ResetDirections();
