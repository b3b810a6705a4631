/*
 * Implements the wire check and line-break folding; LineBreaks carries only whether the last
 * character fed was a CR, across Feed calls.
 */
#include "terminal/TerminalText.h"

#include "platform/AppError.h"
#include "platform/TextCodec.h"

namespace TerminalText {

bool FitsTheWire(const QString& text) {
    const QString upper = text.toUpper();
    try {
        const QByteArray bytes = TextCodec::ToCp932(upper);
        // Equal lengths prove one byte per character, and decoding back to the same text rules out
        // characters the converter replaced.
        return bytes.size() == upper.size() && TextCodec::FromCp932(bytes) == upper;
    } catch (const AppError&) {
        return false;  // without the converter nothing can be sent as typed
    }
}

QString LineBreaks::Feed(const QString& chunk) {
    QString shown;
    shown.reserve(chunk.size());
    for (const QChar c : chunk) {
        // Example: "A\r" gives "A\n", then "\nB" gives "B", since its LF follows that CR.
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
