/*
 * Converts between the body of a parameter file and its list of values, decoding and encoding
 * CP932; Heading gives the line that goes before the body.
 */
#include "parameters/ParameterFile.h"

#include <QRegularExpression>

#include "platform/TextCodec.h"

namespace ParameterFile {

QByteArray Heading() {
    return QByteArrayLiteral("[MEMSW]");
}

QStringList Values(const QByteArray& rest) {
    const QString text = TextCodec::FromCp932(rest);
    // Empty input gives no values, not one empty value.
    if (text.isEmpty()) return {};
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // Only one trailing empty piece is dropped, so "a\r\n\r\n" gives "a" and "".
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QByteArray Lines(const QStringList& values) {
    QByteArray bytes;
    for (const QString& value : values)
        bytes += TextCodec::ToCp932(value) + "\r\n";
    return bytes;
}

}  // namespace ParameterFile
