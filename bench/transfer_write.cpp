// Bytes per second of a 60 KB program written with DownloadPlan to holder "0" (number 1) of the
// simulator paced at 38400 bit/s.
//
// The pseudo-terminal takes the text far faster than the simulator paces it, so the time that counts
// is until the controller has taken in everything: DownloadPlan ends with WaitNotBusy, whose status
// query queues behind the program and is answered "R" only once the block is stored. The command,
// end mark and status queries (some tens of bytes) and the storing time (about 80 ms) stay in the
// figure.

#include <QElapsedTimer>

#include "line_bench.h"
#include "serial/ModMsComm.h"

namespace {
constexpr int kBaud = 38400;
constexpr double kLimitBytesPerSecond = kBaud / 10.0;
constexpr int kProgramBytes = 60 * 1024;
constexpr int kHolderNumber = 1;  // holder "0"
constexpr int kTranscriptWaitMs = 2000;

// Whole program lines of nine fields, as many as fit in kProgramBytes.
QString ProgramText() {
    QString text;
    for (int line = 1;; ++line) {
        const QString next =
            QStringLiteral("%1,G01,%2.5,-%3.25,0,,,1000,\r\n").arg(line).arg(line % 1000).arg(line % 700);
        if (text.size() + next.size() > kProgramBytes) break;
        text += next;
    }
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    SimRig rig({QStringLiteral("--baud"), QString::number(kBaud)});
    if (!bench::Connect(rig, "program_write_rate")) return 1;
    const QString text = ProgramText();

    CancelRequested = false;
    QElapsedTimer clock;
    clock.start();
    const bool ok = rig.dev->DownloadPlan(kHolderNumber, text);
    const double seconds = clock.nsecsElapsed() / 1e9;

    const QString stored = QStringLiteral("program %1 stored: %2 bytes").arg(kHolderNumber).arg(text.size());
    if (!ok || !rig.WaitTranscript(stored, kTranscriptWaitMs)) {
        std::fprintf(stderr, "program_write_rate: the program did not arrive whole (%s)\n",
                     qPrintable(rig.dev->ErrMsg()));
        return 1;
    }
    std::fprintf(stderr, "program_write_rate: %lld bytes stored after %.3f s\n",
                 static_cast<long long>(text.size()), seconds);
    bench::PrintFigure("program_write_rate", text.size() / seconds, "B/s", kLimitBytesPerSecond);
    return 0;
}
