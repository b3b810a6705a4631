// firmware_rate: ROM bytes per second of a 200 KB firmware image sent to the simulator paced at
// 38400 bit/s; at least 0.98 of the line's 3840 B/s.
//
// The time runs from the update request to the controller's "OK", less the silence after which
// the simulated controller ends the data: the last piece is handed to the pseudo-terminal well before
// it has crossed the line, so the end of the transfer is only seen in the controller's answer.

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "SimController.h"
#include "firmware/CQX742WaitROMCOMP.h"
#include "line_bench.h"
#include "platform/System.h"
#include "serial/ModMsComm.h"
#include "support/TestFiles.h"

namespace {
constexpr int kRomBytes = 200 * 1024;
constexpr int kOkWaitMs = 10000;
constexpr int kPollMs = 5;
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("fw.rom"));
    if (!dir.isValid() || !bench::WriteFile(name, AllByteValues(kRomBytes))) {
        std::fprintf(stderr, "firmware_rate: cannot write the ROM file\n");
        return 1;
    }
    SimRig rig({QStringLiteral("--baud"), QString::number(bench::kLineBaud)});
    if (!bench::Connect(rig, "firmware_rate")) return 1;

    QFile rom(name);
    if (!rom.open(QIODevice::ReadOnly)) return 1;
    CancelRequested = false;
    CQX742WaitROMCOMP waiter;
    bool sent = false;
    double handedOver = 0;
    const bench::Measured update = bench::Measure([&] {
        QElapsedTimer clock;
        clock.start();
        sent = waiter.WriteROMData(rig.dev->COMObj(), rig.dev->Delimiter(), rom);
        handedOver = clock.nsecsElapsed() / 1e9;
        while (sent && !waiter.mResult() && clock.elapsed() < handedOver * 1000 + kOkWaitMs) {
            Sys::DoEvents();
            Sys::Sleep(kPollMs);
        }
    });
    if (!sent) {
        std::fprintf(stderr, "firmware_rate: the data did not go out\n");
        return 1;
    }
    const double seconds = update.seconds - qxsim::kRomIdleEndMs / 1000.0;
    const QString whole = QStringLiteral("firmware data ended: %1 bytes").arg(kRomBytes);
    if (!waiter.mResult() || !rig.Transcript().contains(whole)) {
        std::fprintf(stderr, "firmware_rate: the image did not arrive whole\n");
        return 1;
    }
    std::fprintf(stderr, "firmware_rate: %d bytes, handed over after %.3f s, on the line %.3f s\n", kRomBytes,
                 handedOver, seconds);
    bench::PrintLineRate("firmware_rate", kRomBytes, seconds);
    return 0;
}
