#pragma once

#include <QString>

// The terminal's rules for text, apart from its widgets.
namespace TerminalText {

// The receive box keeps at most this many lines; older lines drop off the top.
constexpr int kMaxLines = 2000;
// A line longer than this is broken, so that one endless line cannot grow the box without bound.
constexpr int kMaxLineLength = 4096;

// Whether a typed line can go on the wire as it is: after upper-casing (as the device sends it)
// every character is one byte in Shift-JIS, the tool's code page (ASCII and half-width katakana).
// A two-byte character, or one Shift-JIS lacks, would reach the controller as other characters.
bool FitsTheWire(const QString& text);

// Received text to shown text: CR LF, a lone CR and a lone LF each make one line break ("\n"),
// also when a CR LF is split across two receive events.
class LineBreaks {
public:
    QString Feed(const QString& chunk);
    // The shown text ended with a line break made here, or anywhere else.
    void Reset() { mAfterCR = false; }

private:
    bool mAfterCR = false;
};

}  // namespace TerminalText
