// Time from the cancel button's press to the command's end, with the line held for ever by the
// controller (its flow control held) while the command writes: for a split run (its 中止 button)
// and a firmware update (its 転送中止 button; the end is the restart request on screen). Each is
// the median of a few runs against the simulator at the real line rate.

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "line_bench.h"
#include "programs/frmDoPlan.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"
#include "support/PlanSamples.h"

namespace {
constexpr int kRuns = 3;
constexpr int kPressAfterMs = 1500;  // well into the hold
constexpr double kLimitMs = 2000;
const QString kRestart = QStringLiteral("送信を中止しました。");

template <typename Dialog>
Dialog* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One command against a line held after `after` commands; -1 after a failure (reported).
double OnePress(const char* name, bool firmware, const QString& file) {
    SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--fault-hold"),
                QStringLiteral("forever"), QStringLiteral("--after"),
                firmware ? QStringLiteral("3") : QStringLiteral("4")});
    if (!bench::Connect(rig, name)) return -1;
    QElapsedTimer clock;
    double took = -1;
    QTimer::singleShot(kPressAfterMs, [&] {
        clock.start();
        if (firmware) {
            if (auto* d = Shown<frmCommTransfer>()) d->cmdCancel->click();
        } else if (auto* d = Shown<frmDoPlan>()) {
            d->cmdCancel->click();
        }
    });
    // The firmware's end: the restart request is shown (it then waits for the operator).
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = Shown<frmCommTransfer>();
        if (!firmware || !clock.isValid() || !d || !d->lblStatus->text().startsWith(kRestart)) return;
        took = clock.nsecsElapsed() / 1e6;
        d->cmdCancel->click();
    });
    watch.start(1);
    {
        CommandScope scope;
        CancelRequested = false;
        if (firmware)
            rig.dev->WriteROMData(file);
        else
            rig.dev->DoPlanFromFile(file);
        if (!firmware && clock.isValid()) took = clock.nsecsElapsed() / 1e6;
        CancelRequested = false;
    }
    if (took < 0) std::fprintf(stderr, "%s: the cancel was not pressed or not seen\n", name);
    return took;
}

bool Figure(const char* name, bool firmware, const QString& file) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const double t = OnePress(name, firmware, file);
        if (t < 0) return false;
        ms.push_back(t);
    }
    bench::PrintFigure(name, Median(ms), "ms", kLimitMs);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    CQX742::SetConnectTestPauseMs(100);
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral("long.csv"));
    const QString rom = dir.filePath(QStringLiteral("fw.rom"));
    if (!bench::WriteFile(plan, CardFileOfSize(150000)) ||
        !bench::WriteFile(rom, QByteArray(5 * 8192, 'r'))) {
        std::fprintf(stderr, "cancel_latency: cannot write the input files\n");
        return 1;
    }
    if (!Figure("cancel_latency_split", false, plan)) return 1;
    if (!Figure("cancel_latency_firmware", true, rom)) return 1;
    return 0;
}
