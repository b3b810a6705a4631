#pragma once

#include <QByteArray>
#include <QString>

// Files are CP932 (Shift-JIS) text with CR LF; serial bytes map one-to-one to characters.
namespace TextCodec {
QByteArray ToCp932(const QString& text);
QString FromCp932(const QByteArray& bytes);

// Serial wire: one byte per character.
inline QByteArray ToWire(const QString& text) { return text.toLatin1(); }
inline QString FromWire(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
}  // namespace TextCodec
