#pragma once

// Shared bits of the line benchmarks: a headless application, the simulator rig with a connected
// controller, and the one-line result format "<name> <value> <unit> limit=<limit> ratio=<r>".

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>

#include "e2e/SimRig.h"

namespace bench {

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

}  // namespace bench
