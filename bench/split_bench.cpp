// Split execution of a 50 MB program file.
//
// split_cut_rate: the time to cut the file into holder pieces, against a plain chunked copy of the
// same file made in the same run (best of three each, the file in the page cache): the ratio is the
// multiple of a copy that cutting costs. The file has short lines, as programs do.
//
// split_memory: the growth of the resident size while the file is cut and run, piece by piece,
// against the unpaced simulator; limit 20 MB. This file has long lines, because the simulated
// controller spends 2 ms on every line it runs: 50 MB of short lines would take hours to run.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "line_bench.h"
#include "proc_memory.h"
#include "programs/PlanFileCutter.h"
#include "serial/ModMsComm.h"

namespace {
constexpr qint64 kFileBytes = 50LL * 1024 * 1024;
constexpr double kMemoryLimitMb = 20;
constexpr int kRepeats = 3;
constexpr int kCopyChunk = 256 * 1024;
constexpr int kSampleMs = 50;

// Writes program lines of about `width` bytes up to kFileBytes, a chunk at a time.
bool WriteProgram(const QString& name, int width) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (f.write("[Plan]\r\n") < 0) return false;
    QByteArray chunk;
    qint64 written = 0;
    for (int i = 1; written < kFileBytes; ++i) {
        const QByteArray head = QByteArray::number(i) + ",M00,";
        chunk += head + QByteArray(std::max<int>(1, width - static_cast<int>(head.size()) - 9), '1') +
                 ",,,,,,,\r\n";
        if (chunk.size() >= kCopyChunk) {
            if (f.write(chunk) != chunk.size()) return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    return f.write(chunk) == chunk.size();
}

bool Copy(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), kCopyChunk);
        if (got < 0) return false;
        if (got == 0) return true;
        if (out.write(buffer.constData(), got) != got) return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString shortLines = dir.filePath(QStringLiteral("short.csv"));
    const QString longLines = dir.filePath(QStringLiteral("long.csv"));
    if (!dir.isValid() || !WriteProgram(shortLines, 30) || !WriteProgram(longLines, 8000)) {
        std::fprintf(stderr, "split: cannot write the program files\n");
        return 1;
    }

    // Cut rate against a copy.
    double copySeconds = 1e9;
    double cutSeconds = 1e9;
    int pieces = 0;
    for (int r = 0; r < kRepeats; ++r) {
        const QString copyName = dir.filePath(QStringLiteral("copy.csv"));
        QElapsedTimer clock;
        clock.start();
        if (!Copy(shortLines, copyName)) {
            std::fprintf(stderr, "split_cut_rate: the copy failed\n");
            return 1;
        }
        copySeconds = std::min(copySeconds, clock.nsecsElapsed() / 1e9);
        QFile::remove(copyName);

        QTemporaryDir pieceDir(dir.filePath(QStringLiteral("pieces-XXXXXX")));
        clock.restart();
        try {
            pieces = static_cast<int>(PlanCut::Cut(shortLines, pieceDir.path()).size());
        } catch (...) {
            std::fprintf(stderr, "split_cut_rate: the cut failed\n");
            return 1;
        }
        cutSeconds = std::min(cutSeconds, clock.nsecsElapsed() / 1e9);
    }
    std::fprintf(stderr, "split_cut_rate: %d pieces in %.3f s; copy %.3f s\n", pieces, cutSeconds, copySeconds);
    bench::PrintFigure("split_cut_rate", cutSeconds, "s", copySeconds);

    // Memory of a whole run.
    SimRig rig;
    if (!bench::Connect(rig, "split_memory")) return 1;
    rig.dev->SetStopTimeOut(60);
    CancelRequested = false;
    ResidentPeak memory(kSampleMs);
    const double idle = memory.Idle();
    QElapsedTimer clock;
    clock.start();
    const bool ok = rig.dev->DoPlanFromFile(longLines);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double peak = memory.Peak();
    if (!ok || CancelRequested) {
        std::fprintf(stderr, "split_memory: the run failed (%s)\n", qPrintable(rig.dev->ErrMsg()));
        return 1;
    }
    std::fprintf(stderr, "split_memory: %lld bytes run in %.1f s\n", static_cast<long long>(QFile(longLines).size()),
                 seconds);
    if (idle < 0 || peak < 0) {
        std::fprintf(stderr, "split_memory: not measured (no /proc/self/status)\n");
        return 0;
    }
    bench::PrintFigure("split_memory", peak - idle, "MB", kMemoryLimitMb);
    return 0;
}
