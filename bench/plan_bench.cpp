// Program grid benchmarks: showing and reading back a 100,000-line program.
// Prints one line per figure: name, measured, reference, ratio, goal.
//   plan_bench            all figures; the memory figure comes from a fresh copy of itself
//   plan_bench --memory   peak memory only
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "plan_program.h"
#include "platform/GridControl.h"
#include "proc_memory.h"
#include "programs/CPlanGrid.h"

namespace {
constexpr double kTimeGoal = 3.0;
constexpr double kMemoryGoalMb = 100.0;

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
    PrintRatio("plan_display", display, split, kTimeGoal);
    PrintRatio("plan_text", getText, split, kTimeGoal);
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
    return TimingThenMemory(Timing, Memory);
}
