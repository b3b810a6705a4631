#pragma once

// What a test's port saw written, as command lines.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The commands written, without the status and position queries.
inline QStringList Commands(const QByteArray& written) {
    QStringList out;
    for (const QByteArray& line : written.split('\n')) {
        const QString l = QString::fromLatin1(line).trimmed();
        if (!l.isEmpty() && l != "!:" && l != "Q:") out << l;
    }
    return out;
}
