// Resident memory growth across many parameter-read and status cycles against the simulator:
// each cycle reads the parameter block ("F:MU") and asks the status ("!:") and the position
// ("Q:"). The baseline is taken after a warm-up, so that what start-up and the first exchanges
// allocate once (caches, buffers growing to their working size) is not counted as growth.

#include "line_bench.h"
#include "proc_memory.h"

namespace {
constexpr int kCycles = 10000;
constexpr int kWarmUpCycles = 200;
constexpr double kLimitMb = 1.0;

bool Cycle(CQX742& dev) {
    if (!dev.GetMEMSW()) return false;
    if (dev.IsBusy()) return false;
    int p1 = 0, p2 = 0, p3 = 0;
    return dev.GetPosition(p1, p2, p3);
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    SimRig rig;
    if (!bench::Connect(rig, "soak_memory")) return 1;
    for (int i = 0; i < kWarmUpCycles; ++i) {
        if (!Cycle(*rig.dev)) {
            std::fprintf(stderr, "soak_memory: warm-up cycle %d failed: %s\n", i,
                         qPrintable(rig.dev->ErrMsg()));
            return 1;
        }
    }
    const double before = StatusMb("VmRSS:");
    for (int i = 0; i < kCycles; ++i) {
        if (!Cycle(*rig.dev)) {
            std::fprintf(stderr, "soak_memory: cycle %d failed: %s\n", i, qPrintable(rig.dev->ErrMsg()));
            return 1;
        }
    }
    const double after = StatusMb("VmRSS:");
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "soak_memory: no resident size in /proc/self/status\n");
        return 1;
    }
    bench::PrintFigure("soak_memory", after - before, "MB", kLimitMb);
    return 0;
}
