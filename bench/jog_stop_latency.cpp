// Median time from a jog key's release reaching the remote window to the stop command "L:n" being
// fully written, against the simulator paced at 38400 baud with the position poll running.

#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <vector>

#include "line_bench.h"
#include "platform/SerialPortQt.h"
#include "remote/CControlAxis.h"
#include "remote/frmSTRemote.h"

namespace {
constexpr int kJogs = 50;
constexpr int kHoldMs = 220;      // at least one poll runs during each jog
constexpr int kHoldStepMs = 7;    // ... and the release meets it at varying points
constexpr double kLimitMs = 50;
constexpr int kDrainMs = 1000;

QElapsedTimer gClock;
qint64 gStopWrittenNs = -1;

// The real port, noting when a stop command has left it.
class TimedPort : public SerialPortQt {
public:
    using SerialPortQt::SerialPortQt;
    void Output(const QString& text) override {
        SerialPortQt::Output(text);
        if (text.startsWith(QLatin1String("L:"))) {
            WaitForOutputDrained(kDrainMs);
            gStopWrittenNs = gClock.nsecsElapsed();
        }
    }
};

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400")});
    if (!rig.Start()) {
        std::fprintf(stderr, "jog_stop_latency: %s\n", qPrintable(rig.Error()));
        return 1;
    }
    // The tool's side again, with the timed port in COM1's slot.
    rig.dev.reset();
    rig.resource = std::make_unique<frmResource>([](int com) { return new TimedPort(com); });
    rig.dev = std::make_unique<CQX742>();
    rig.dev->SetPortNumber(1);
    rig.dev->SetTimeOut(1);
    if (!rig.dev->ConnectTest()) {
        std::fprintf(stderr, "jog_stop_latency: connection test failed: %s\n", qPrintable(rig.dev->ErrMsg()));
        return 1;
    }
    gClock.start();
    std::vector<double> ms;
    {
        frmSTRemote window;
        window.mobjST = rig.dev.get();
        window.show();
        Pump(100);
        for (int i = 0; i < kJogs; ++i) {
            const int key = i % 2 ? Qt::Key_W : Qt::Key_Q;  // back and forth
            QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
            QApplication::sendEvent(&window, &press);
            if (!window.Panel().Moving()) {
                std::fprintf(stderr, "jog_stop_latency: jog %d did not start\n", i);
                return 1;
            }
            Pump(kHoldMs + (i % 10) * kHoldStepMs);
            gStopWrittenNs = -1;
            QKeyEvent release(QEvent::KeyRelease, key, Qt::ShiftModifier);
            const qint64 t0 = gClock.nsecsElapsed();
            QApplication::sendEvent(&window, &release);
            while (gStopWrittenNs < 0 && gClock.nsecsElapsed() - t0 < 5'000'000'000LL)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (gStopWrittenNs < 0) {
                std::fprintf(stderr, "jog_stop_latency: no stop after jog %d\n", i);
                return 1;
            }
            ms.push_back(double(gStopWrittenNs - t0) / 1e6);
            Pump(20);
        }
    }
    std::sort(ms.begin(), ms.end());
    bench::PrintFigure("jog_stop_latency", (ms[kJogs / 2 - 1] + ms[kJogs / 2]) / 2, "ms", kLimitMs);
    return 0;
}
