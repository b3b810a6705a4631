#pragma once

#include <QFont>

// Fonts of the tool's windows.

// The designed face where it exists, else a Japanese sans-serif of the same size.
QFont DesignFont(double pointSize);
// A fixed-pitch face for raw controller text (the terminal), of the given size.
QFont FixedFont(double pointSize);

// Twips of the window designs to pixels.
constexpr int kTwipsPerPixel = 15;
constexpr int TwipsToPx(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
