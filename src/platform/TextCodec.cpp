#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace TextCodec {

namespace {
constexpr const char* kCp932 = "windows-31j";
}

QByteArray ToCp932(const QString& text) {
    QStringEncoder enc(kCp932);
    if (!enc.isValid()) return text.toLocal8Bit();
    return enc.encode(text);
}

QString FromCp932(const QByteArray& bytes) {
    QStringDecoder dec(kCp932);
    if (!dec.isValid()) return QString::fromLocal8Bit(bytes);
    return dec.decode(bytes);
}

}  // namespace TextCodec
