#pragma once

// Files that tests hand to the tool (program files, ROM images) and read back (pieces, saved
// files), as bytes: nothing passes through a text codec.

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes `bytes` as the whole file; the path, or "" when any of them did not reach it.
inline QString WriteTestFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The whole file; empty when it cannot be read.
inline QByteArray ReadTestFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An image that holds every byte value (NUL, Ctrl-Z, CR, LF and those above 0x7F) many times over.
inline QByteArray AllByteValues(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}
