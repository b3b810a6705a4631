// Program grid benchmarks: showing and reading back a 100,000-line program.
// Prints one line per figure: name, measured, reference, ratio, goal.
//   plan_bench            all figures; the memory figure comes from a fresh copy of itself
//   plan_bench --memory   peak memory only
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/GridControl.h"
#include "proc_memory.h"
#include "programs/CPlanGrid.h"

namespace {
constexpr int kLines = 100000;
constexpr int kRepeats = 5;
constexpr double kTimeGoal = 3.0;
constexpr double kMemoryGoalMb = 100.0;

// About 3 MB of varied program lines.
QString MakeProgram() {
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

// The bare reference: the text cut into lines and fields, nothing else.
qsizetype BareSplit(const QString& text) {
    std::vector<QStringList> rows;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    rows.reserve(lines.size());
    for (const QString& line : lines)
        rows.push_back(line.split(QLatin1Char(',')));
    return static_cast<qsizetype>(rows.size());
}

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

// One line per figure, as every benchmark prints it: the reference (a bare split of the same text)
// is the limit, and the goal is a ratio of at most kTimeGoal.
void PrintRatio(const char* name, double ms, double refMs) {
    std::printf("%s %.6g ms limit=%.6g ratio=%.4f goal<=%.0f\n", name, ms, refMs, ms / refMs, kTimeGoal);
}

struct Shown {
    GridControl grid;
    CPlanGrid plan;
    Shown() {
        grid.resize(900, 600);
        grid.show();
        QApplication::processEvents();
        plan.Initialize(&grid);
    }
};

int Timing() {
    const QString text = MakeProgram();
    std::printf("program: %d lines, %.1f MB as text\n", kLines, text.size() / 1e6);
    Shown s;
    qsizetype sink = 0;
    const double split = MedianMs([&] { sink += BareSplit(text); });
    const double display = MedianMs([&] {
        s.plan.DisplayPlanData(text);
        QApplication::processEvents();  // the first paint of what is on screen
    });
    QString back;
    const double getText = MedianMs([&] { back = s.plan.GetPlanString(); });
    if (back != text || sink <= 0) {
        std::printf("plan_text: the text read back differs from the one shown\n");
        return 1;
    }
    PrintRatio("plan_display", display, split);
    PrintRatio("plan_text", getText, split);
    return 0;
}

int Memory() {
    Shown s;
    const double idle = StatusMb("VmRSS:");
    const QString text = MakeProgram();
    s.plan.DisplayPlanData(text);
    QApplication::processEvents();
    const double peak = StatusMb("VmHWM:");
    if (idle < 0 || peak < 0) {
        std::printf("plan_memory   not measured (no /proc/self/status)\n");
        return 0;
    }
    const double above = peak - idle;
    std::printf("plan_memory %.6g MB limit=%.6g ratio=%.4f (idle %.1f MB)\n", above, kMemoryGoalMb,
                above / kMemoryGoalMb, idle);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(QStringLiteral("--memory"))) return Memory();
    const int rc = Timing();
    std::fflush(stdout);
    // The peak is measured where no timing run has raised it first.
    QProcess fresh;
    fresh.setProcessChannelMode(QProcess::ForwardedChannels);
    fresh.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory")});
    if (!fresh.waitForFinished(-1) || fresh.exitCode() != 0) return 1;
    return rc;
}
