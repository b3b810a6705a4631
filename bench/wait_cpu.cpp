// CPU used by WaitNotBusy while the controller stays busy for ten seconds, as a fraction of one
// core. The wait must sleep on the port between status queries, not spin.

#include <chrono>
#include <ctime>

#include "line_bench.h"

namespace {
constexpr double kLimitCores = 0.01;
constexpr int kBusySeconds = 10;
// One axis at a constant 100 pulses/s for kBusySeconds.
const QString kSlowSpeed = QStringLiteral("D:1S100F100R0");
const QString kLongMove = QStringLiteral("M:W+P1000+P0+P0");
constexpr int kStopTimeOutSeconds = 3 * kBusySeconds;
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    SimRig rig;
    if (!bench::Connect(rig, "wait_cpu")) return 1;
    rig.dev->SetStopTimeOut(kStopTimeOutSeconds);
    rig.dev->WriteToDevice(kSlowSpeed);
    rig.dev->WriteToDevice(kLongMove);
    rig.dev->WriteToDevice(QStringLiteral("G:"));

    const std::clock_t cpu0 = std::clock();  // CPU time of the whole process, all threads
    const auto wall0 = std::chrono::steady_clock::now();
    const bool ready = rig.dev->WaitNotBusy();
    const std::clock_t cpu1 = std::clock();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC;

    if (!ready || wall < kBusySeconds * 0.9) {
        std::fprintf(stderr, "wait_cpu: the wait did not last the move (ready %d, %.2f s)\n", ready, wall);
        return 1;
    }
    bench::PrintFigure("wait_cpu", cpu / wall, "core", kLimitCores);
    return 0;
}
