#include "terminal/TerminalText.h"

namespace TerminalText {

namespace {
constexpr char16_t kLastWireCharacter = 0xFF;
}

bool FitsTheWire(const QString& text) {
    for (const QChar c : text.toUpper())
        if (c.unicode() > kLastWireCharacter) return false;
    return true;
}

QString LineBreaks::Feed(const QString& chunk) {
    QString shown;
    shown.reserve(chunk.size());
    for (const QChar c : chunk) {
        if (c == QLatin1Char('\n')) {
            if (!mAfterCR) shown += QLatin1Char('\n');
            mAfterCR = false;
        } else if (c == QLatin1Char('\r')) {
            shown += QLatin1Char('\n');
            mAfterCR = true;
        } else {
            shown += c;
            mAfterCR = false;
        }
    }
    return shown;
}

}  // namespace TerminalText
