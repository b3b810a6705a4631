#pragma once

// The 100,000-line program of the program benchmarks, and the bare reference they are measured
// against: its text cut into lines and fields, nothing else.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

constexpr int kLines = 100000;

// About 3 MB of varied program lines.
inline QString MakeProgram() {
    static const char* const kBodies[] = {
        "G01,%d.125,-%d.5,3.25,,1,1500,0.5",
        "G00,%d,%d,,,,,",
        "G02,%d.5,%d,,I1.5J-2,,800,",
        "LA1,%d,,,,2,,1.%d",
        "M03,,,,,%d,,%d",
        "G04,,,,,,,0.%d%d",
        "PR,%d.75,%d.25,,,,,1",
        "G90,,,,,,,",
        "#,%d,%d,1.5,,,,",
    };
    QString text;
    text.reserve(kLines * 34);
    char body[96];
    for (int i = 1; i <= kLines; ++i) {
        std::snprintf(body, sizeof body, kBodies[i % 9], i % 997, i % 331);
        text += QString::number(i);
        text += QLatin1Char(',');
        text += QLatin1String(body);
        text += QLatin1String("\r\n");
    }
    return text;
}

inline qsizetype BareSplit(const QString& text) {
    std::vector<QStringList> rows;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    rows.reserve(lines.size());
    for (const QString& line : lines)
        rows.push_back(line.split(QLatin1Char(',')));
    return static_cast<qsizetype>(rows.size());
}

constexpr int kRepeats = 5;

// The median of kRepeats runs, in milliseconds.
template <typename F>
double MedianMs(F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One line per figure, as every benchmark prints it: the reference is the limit, the goal a ratio.
inline void PrintRatio(const char* name, double ms, double refMs, double goal) {
    std::printf("%s %.6g ms limit=%.6g ratio=%.4f goal<=%.1f\n", name, ms, refMs, ms / refMs, goal);
}

// A benchmark's main: the timings, then the memory figure in a fresh process of the same program
// ("--memory"), where no timing run has raised the peak first.
inline int TimingThenMemory(int (*timing)(), int (*memory)()) {
    if (QCoreApplication::arguments().contains(QStringLiteral("--memory"))) return memory();
    const int rc = timing();
    std::fflush(stdout);
    QProcess fresh;
    fresh.setProcessChannelMode(QProcess::ForwardedChannels);
    fresh.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory")});
    if (!fresh.waitForFinished(-1) || fresh.exitCode() != 0) return 1;
    return rc;
}
