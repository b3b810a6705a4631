#pragma once

// Shared bits of the line benchmarks: a headless application, the simulator rig with a connected
// controller, a measured call (time and resident growth), and the one-line result format
// "<name> <value> <unit> limit=<limit> ratio=<r>".

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "e2e/SimRig.h"
#include "proc_memory.h"

namespace bench {

// The controller's line: the simulator paced at its speed carries this many bytes a second.
constexpr int kLineBaud = 38400;
constexpr double kLineBytesPerSecond = kLineBaud / 10.0;
constexpr int kMemorySampleMs = 20;

// frmResource is a window: the benchmarks run without a display.
inline void UseOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Writes the bytes as the whole file; false when any of them did not reach it.
inline bool WriteFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Starts the simulator and runs the connection test; false with a message on stderr.
inline bool Connect(SimRig& rig, const char* name) {
    if (!rig.Start()) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(rig.Error()));
        return false;
    }
    rig.dev->SetTimeOut(1);
    if (!rig.dev->ConnectTest()) {
        std::fprintf(stderr, "%s: connection test failed: %s\n", name, qPrintable(rig.dev->ErrMsg()));
        return false;
    }
    return true;
}

inline void PrintFigure(const char* name, double value, const char* unit, double limit) {
    std::printf("%s %.6g %s limit=%.6g ratio=%.4f\n", name, value, unit, limit,
                limit != 0 ? value / limit : 0.0);
    std::fflush(stdout);
}

// One call of the work under test, timed, with the resident size before it and its peak while
// the call let events run (-1 where /proc/self/status is missing).
struct Measured {
    double seconds = 0;
    double idleMb = -1;
    double peakMb = -1;
    bool highWaterMarkReset = false;
};

template <typename Call>
Measured Measure(Call&& call) {
    Measured m;
    ResidentPeak memory(kMemorySampleMs);
    m.idleMb = memory.Idle();
    QElapsedTimer clock;
    clock.start();
    call();
    m.seconds = clock.nsecsElapsed() / 1e9;
    m.peakMb = memory.Peak();
    m.highWaterMarkReset = memory.HighWaterMarkReset();
    return m;
}

// Bytes a second over the measured time, against the line's rate.
inline void PrintLineRate(const char* name, qint64 bytes, double seconds) {
    PrintFigure(name, bytes / seconds, "B/s", kLineBytesPerSecond);
}

// The growth of the resident size over the call, against limitMb; only a note where unmeasured.
inline void PrintGrowth(const char* name, const Measured& m, double limitMb) {
    if (m.idleMb < 0 || m.peakMb < 0) {
        std::fprintf(stderr, "%s: not measured (no /proc/self/status)\n", name);
        return;
    }
    std::fprintf(stderr, "%s: idle %.1f MB, peak %.1f MB (%s)\n", name, m.idleMb, m.peakMb,
                 m.highWaterMarkReset ? "high-water mark reset before the call" : "sampled only");
    PrintFigure(name, std::max(0.0, m.peakMb - m.idleMb), "MB", limitMb);
}

}  // namespace bench
