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

}  // namespace TextCodec
