/*
 * Converts between text and CP932 bytes through Qt's string encoder and decoder, under a converter
 * name that tests can swap; a conversion throws AppError when that converter is unavailable.
 * Fitting is tested by a round trip: text that encodes and decodes back unchanged fits.
 */
#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/AppError.h"

namespace TextCodec {

namespace {
constexpr const char* kCp932 = "windows-31j";
const char* gConverter = kCp932;

[[noreturn]] void Missing() {
    throw AppError(ErrNo::InvalidProcedureCall,
                   QStringLiteral("Shift-JIS の文字コード変換が使用できません。"));
}
}  // namespace

void UseConverterForTests(const char* name) {
    gConverter = (name && *name) ? name : kCp932;
}

QByteArray ToCp932(const QString& text) {
    QStringEncoder enc(gConverter);
    if (!enc.isValid()) Missing();
    return enc.encode(text);
}

QString FromCp932(const QByteArray& bytes) {
    QStringDecoder dec(gConverter);
    if (!dec.isValid()) Missing();
    return dec.decode(bytes);
}

bool FitsCp932(const QString& text) {
    return FromCp932(ToCp932(text)) == text;
}

QString FirstNotInCp932(const QString& text) {
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    // Pure ASCII skips the converter; otherwise the whole text is tried once before the
    // character-by-character search.
    if (ascii || FitsCp932(text)) return QString();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested as one character, not as two halves.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        if (!FitsCp932(one)) return one;
        i += n - 1;
    }
    // Each character fits alone but not together (never seen): the whole text is the culprit.
    return text;
}

}  // namespace TextCodec
