// Split execution of a 50 MB program file.
//
// split_cut_rate: the time to cut the file into holder pieces, against a plain chunked copy of the
// same file made in the same run (best of three each, the file in the page cache): the ratio is the
// multiple of a copy that cutting costs. The file has short lines, as programs do.
//
// split_memory: the growth of the resident size while the file is cut and run, piece by piece,
// against the unpaced simulator; limit 20 MB. This file has long lines, because the simulated
// controller spends 2 ms on every line it runs: 50 MB of short lines would take hours to run.
//
// split_bench --cut-only measures the cut alone (for a profiler).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "line_bench.h"
#include "programs/PlanFileCutter.h"
#include "serial/ModMsComm.h"

namespace {
constexpr qint64 kFileBytes = 50LL * 1024 * 1024;
constexpr double kMemoryLimitMb = 20;
constexpr int kRepeats = 3;
constexpr int kCopyChunk = 256 * 1024;
constexpr int kUnpacedSpeed = 4000000;  // bit/s of the port for the memory run

// Writes program lines of about `width` bytes, each ended by `eol`, up to kFileBytes, a chunk at a
// time.
bool WriteProgram(const QString& name, int width, const QByteArray& eol = "\r\n") {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (f.write("[Plan]" + eol) < 0) return false;
    QByteArray chunk;
    qint64 written = 0;
    for (int i = 1; written < kFileBytes; ++i) {
        const QByteArray head = QByteArray::number(i) + ",M00,";
        // Nine fields, as a program line must have.
        chunk += head + QByteArray(std::max<int>(1, width - static_cast<int>(head.size()) - 8), '1') +
                 ",,,,,," + eol;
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

// Best times of kRepeats rounds, each a copy, a cut into a fresh piece folder, and the same piece
// files written again from memory with no cutting (what the files alone cost: the cut cannot be
// cheaper). Interleaved, so that a change of load meets all three alike.
struct CutTimes {
    double copy = 1e9;
    double cut = 1e9;
    double piecesAlone = 1e9;
    int pieces = 0;
};

bool TimeCut(const QTemporaryDir& dir, const QString& file, CutTimes* t) {
    const QString copyName = dir.filePath(QStringLiteral("copy.csv"));
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer clock;
        clock.start();
        if (!Copy(file, copyName)) return false;
        t->copy = std::min(t->copy, clock.nsecsElapsed() / 1e9);
        QFile::remove(copyName);

        QTemporaryDir pieceDir(dir.filePath(QStringLiteral("pieces-XXXXXX")));
        QStringList names;
        clock.restart();
        try {
            names = PlanCut::Cut(file, pieceDir.path());
        } catch (...) {
            return false;
        }
        t->cut = std::min(t->cut, clock.nsecsElapsed() / 1e9);
        t->pieces = static_cast<int>(names.size());

        QList<QByteArray> contents;
        for (const QString& name : names) {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly)) return false;
            contents << f.readAll();
        }
        QTemporaryDir againDir(dir.filePath(QStringLiteral("again-XXXXXX")));
        clock.restart();
        for (int k = 0; k < contents.size(); ++k)
            if (!bench::WriteFile(againDir.filePath(QStringLiteral("job%1.tmp").arg(k)), contents[k]))
                return false;
        t->piecesAlone = std::min(t->piecesAlone, clock.nsecsElapsed() / 1e9);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString shortLines = dir.filePath(QStringLiteral("short.csv"));
    const QString shortLfLines = dir.filePath(QStringLiteral("short-lf.csv"));
    const QString longLines = dir.filePath(QStringLiteral("long.csv"));
    if (!dir.isValid() || !WriteProgram(shortLines, 30) || !WriteProgram(shortLfLines, 30, "\n") ||
        !WriteProgram(longLines, 8000)) {
        std::fprintf(stderr, "split: cannot write the program files\n");
        return 1;
    }

    // Cut rate against a copy; the same lines with LF ends only as a note (they go the line-by-line way).
    CutTimes crlf;
    CutTimes lf;
    if (!TimeCut(dir, shortLines, &crlf) || !TimeCut(dir, shortLfLines, &lf)) {
        std::fprintf(stderr, "split_cut_rate: the copy or a cut failed\n");
        return 1;
    }
    std::fprintf(stderr,
                 "split_cut_rate: %d pieces in %.3f s; copy %.3f s; the piece files alone %.3f s; "
                 "LF ends: %d pieces in %.3f s\n",
                 crlf.pieces, crlf.cut, crlf.copy, crlf.piecesAlone, lf.pieces, lf.cut);
    bench::PrintFigure("split_cut_rate", crlf.cut, "s", crlf.copy);
    if (QCoreApplication::arguments().contains(QStringLiteral("--cut-only"))) return 0;  // for profiling

    // Memory of a whole run. Its rate is not measured here: the port is set far faster than the
    // controller's line, which the port's own count of what is still to send would otherwise pace
    // at 38400 bit/s for the hours that 50 MB take.
    SimRig rig;
    if (!bench::Connect(rig, "split_memory")) return 1;
    CQX742& dev = *rig.dev;
    dev.SetCommParam(kUnpacedSpeed, dev.Databit(), dev.Stopbit(), dev.Parity(), dev.Handshaking());
    if (!dev.ConnectTest()) {
        std::fprintf(stderr, "split_memory: no connection at %d bit/s: %s\n", kUnpacedSpeed,
                     qPrintable(dev.ErrMsg()));
        return 1;
    }
    rig.dev->SetStopTimeOut(60);
    CancelRequested = false;
    bool ok = false;
    const bench::Measured run = bench::Measure([&] { ok = rig.dev->DoPlanFromFile(longLines); });
    if (!ok || CancelRequested) {
        std::fprintf(stderr, "split_memory: the run failed (%s)\n", qPrintable(rig.dev->ErrMsg()));
        return 1;
    }
    std::fprintf(stderr, "split_memory: %lld bytes run in %.1f s\n",
                 static_cast<long long>(QFile(longLines).size()), run.seconds);
    bench::PrintGrowth("split_memory", run, kMemoryLimitMb);
    return 0;
}
