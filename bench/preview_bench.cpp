// Path preview benchmarks on the 100,000-line program of the program benchmarks.
// Prints one line per figure: name, measured, reference, ratio, goal.
//   preview_build   the path built from the program page's grid as the preview builds it (all its
//                   slices back to back) against a bare split of the program text into fields
//   preview_paint   one full repaint of the fitted path into a 1000x800 image against a bare
//                   QPainter::drawLines of the same segments (one line each) into the same image
//   preview_memory  the peak resident size while the path is built, above the grid showing the
//                   program alone (measured in a fresh copy of this program: preview_bench --memory)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "plan_program.h"
#include "platform/GridControl.h"
#include "preview/PathPainter.h"
#include "proc_memory.h"
#include "programs/CPlanGrid.h"
#include "programs/PlanPath.h"
#include "programs/ProgramModel.h"

namespace {
constexpr double kBuildGoal = 3.0;
constexpr double kPaintGoal = 1.5;
constexpr double kMemoryGoalMb = 40.0;
constexpr int kImageWidth = 1000;
constexpr int kImageHeight = 800;

struct Shown {
    GridControl grid;
    CPlanGrid plan;
    Shown() {
        grid.resize(900, 600);
        plan.Initialize(&grid);
    }
};

PlanPath BuildFromGrid(const ProgramModel& model) {
    PlanPathBuilder builder;
    AddProgramLines(model, 1, model.LineCount(), builder);
    return builder.Take();
}

int Timing() {
    const QString text = MakeProgram();
    Shown s;
    s.plan.DisplayPlanData(text);
    qsizetype sink = 0;
    const double split = MedianMs([&] { sink += BareSplit(text); });
    PlanPath path;
    const double build = MedianMs([&] { path = BuildFromGrid(s.plan.Model()); });
    if (sink <= 0 || path.segments.empty()) return 1;
    std::printf("path: %zu segments (%zu refused), %d lines drawn\n", path.segments.size(),
                path.refused.size(), path.drawnLines);
    PrintRatio("preview_build", build, split, kBuildGoal);

    QImage image(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
    const QRectF area(0, 0, kImageWidth, kImageHeight);
    PathProjection projection;
    projection.Fit(path.extents, area, 16);
    QVector<QLineF> bare;
    bare.reserve(static_cast<qsizetype>(path.segments.size()));
    for (const PathSegment& seg : path.segments)
        bare.append(QLineF(projection.ToPixel(seg.start), projection.ToPixel(seg.end)));
    const double lines = MedianMs([&] {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 0));
        p.drawLines(bare);
    });
    const double paint = MedianMs([&] {
        image.fill(Qt::white);
        QPainter p(&image);
        PathPainter::Paint(p, path, projection, area, 0);
    });
    PrintRatio("preview_paint", paint, lines, kPaintGoal);
    return 0;
}

int Memory() {
    Shown s;
    s.plan.DisplayPlanData(MakeProgram());
    QApplication::processEvents();
    // From here: the grid holding the program is the base; the peak covers the build and the path.
    ResidentPeak peak(5);
    const PlanPath path = BuildFromGrid(s.plan.Model());
    const double grid = peak.Idle();
    const double top = peak.Peak();
    if (grid < 0 || top < 0) {
        std::printf("preview_memory   not measured (no /proc/self/status)\n");
        return 0;
    }
    const double above = top - grid;
    std::printf("preview_memory %.6g MB limit=%.6g ratio=%.4f (grid alone %.1f MB, %zu segments%s)\n", above,
                kMemoryGoalMb, above / kMemoryGoalMb, grid, path.segments.size(),
                peak.HighWaterMarkReset() ? "" : ", peak sampled");
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return TimingThenMemory(Timing, Memory);
}
