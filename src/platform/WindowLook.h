#pragma once

#include <QFont>
#include <QPalette>
#include <QRect>

class QDialog;
class QLabel;
class QWidget;

// Fonts, sizes and the common look of the tool's windows.

// The designed face where it exists, else a Japanese sans-serif of the same size.
QFont DesignFont(double pointSize);
// A fixed-pitch face for raw controller text (the terminal), of the given size.
QFont FixedFont(double pointSize);

// Twips of the window designs to pixels.
constexpr int kTwipsPerPixel = 15;
constexpr int TwipsToPx(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
inline QRect TwipsRect(int x, int y, int width, int height) {
    return QRect(TwipsToPx(x), TwipsToPx(y), TwipsToPx(width), TwipsToPx(height));
}

// A fixed dialog of the design's size in twips: fixed border, no minimise or maximise box, the
// design font, centred on the screen.
void SetUpFixedDialog(QDialog* dialog, const QString& caption, int widthTw, int heightTw, double pointSize);
// Centres a window on the primary screen.
void CentreOnScreen(QWidget* window);

// A caption label of the dialogs: right-aligned, single border, highlight text on the given
// system colour.
void StyleCaptionLabel(QLabel* label, QPalette::ColorRole background);
