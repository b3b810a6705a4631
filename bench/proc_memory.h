#pragma once

// Memory figures of this process from /proc/self/status (Linux), in MB; -1 where unavailable.
#include <QByteArray>
#include <QFile>
#include <QString>

inline double StatusMb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}
