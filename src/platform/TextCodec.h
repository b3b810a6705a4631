#pragma once

#include <QByteArray>
#include <QString>

// Files are CP932 (Shift-JIS) text with CR LF; serial bytes map one-to-one to characters.
//
// Without a CP932 converter on this system the file conversions throw an AppError rather than fall
// back to the locale's encoding: a file in another encoding would be misread by the controller's
// other tools.
namespace TextCodec {
QByteArray ToCp932(const QString& text);
QString FromCp932(const QByteArray& bytes);
// True when CP932 holds every character of the text, so that it reads back unchanged.
bool FitsCp932(const QString& text);
// The first character of the text that CP932 lacks (a surrogate pair whole); empty when none.
QString FirstNotInCp932(const QString& text);

// Tests stand in another converter name ("" restores CP932), e.g. one this system lacks.
void UseConverterForTests(const char* name);

// Serial wire: one byte per character.
inline QByteArray ToWire(const QString& text) { return text.toLatin1(); }
inline QString FromWire(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
}  // namespace TextCodec
