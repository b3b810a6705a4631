#pragma once

// Program texts for tests: lines joined with CR LF, programs of an exact size, card files.
#include <QByteArray>
#include <QString>
#include <QStringList>

inline QString PlanOf(const QStringList& lines) {
    QString s;
    for (const QString& l : lines)
        s += l + QStringLiteral("\r\n");
    return s;
}

// A program whose lines take exactly `size` bytes; the last line takes up the rest in its wait field.
inline QString PlanOfSize(int size) {
    QStringList lines;
    int total = 0;
    const QString line = QStringLiteral("%1,G01,10,20,,,,100,");
    for (int i = 1;; ++i) {
        const int next = static_cast<int>(line.arg(i).size()) + 2;
        if (total + next + 40 > size) {
            const QString head = QStringLiteral("%1,G04,,,,,,,").arg(i);
            lines << head + QString(size - total - static_cast<int>(head.size()) - 2, QLatin1Char('1'));
            break;
        }
        lines << line.arg(i);
        total += next;
    }
    return PlanOf(lines);
}

// A card program file ("[Plan]" and CR LF lines) of at least `minBytes` bytes: several receive
// buffers' worth for a read that must be caught in the middle.
inline QByteArray CardFileOfSize(int minBytes) {
    QByteArray card = "[Plan]\r\n";
    for (int i = 1; card.size() < minBytes; ++i)
        card += QByteArray::number(i) + ",G01,10,20,,,,100,\r\n";
    return card;
}
