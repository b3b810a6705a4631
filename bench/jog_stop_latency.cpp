// Median time from a jog key's release to the stop command "L:n" being fully written, against the
// simulator paced at 38400 baud with the position poll running: once with prompt replies, once
// with every reply 200 ms late, so that the release nearly always meets a poll waiting for its
// reply. The release is posted as the display would post it and is handled wherever the tool lets
// events run (inside that poll's wait); the time counts from the post.

#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <vector>

#include "device/JogControl.h"
#include "line_bench.h"
#include "platform/SerialPortQt.h"
#include "remote/CControlAxis.h"
#include "remote/frmSTRemote.h"

namespace {
constexpr int kJogs = 40;
constexpr int kHoldMs = 220;      // at least one poll runs during each jog
constexpr int kHoldStepMs = 7;    // ... and the release meets it at varying points
constexpr double kLimitMs = 50;
constexpr int kDrainMs = 1000;
constexpr int kSettleMs = 5000;

QElapsedTimer gClock;
qint64 gStopWrittenNs = -1;

// The real port, noting when a stop command has left it.
class TimedPort : public SerialPortQt {
public:
    using SerialPortQt::SerialPortQt;
    void Output(const QString& text) override {
        SerialPortQt::Output(text);
        if (text.contains(QLatin1String("L:"))) {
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

// The median release-to-stop time of kJogs jogs; a negative value after a failure (reported).
double MedianStopMs(const char* name, const QStringList& simArgs) {
    SimRig rig(simArgs);
    if (!rig.Start()) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(rig.Error()));
        return -1;
    }
    // The tool's side again, with the timed port in COM1's slot.
    rig.dev.reset();
    rig.resource = std::make_unique<frmResource>([](int com) { return new TimedPort(com); });
    rig.dev = std::make_unique<CQX742>();
    rig.dev->SetPortNumber(1);
    rig.dev->SetTimeOut(1);
    if (!rig.dev->ConnectTest()) {
        std::fprintf(stderr, "%s: connection test failed: %s\n", name, qPrintable(rig.dev->ErrMsg()));
        return -1;
    }
    std::vector<double> ms;
    frmSTRemote window;
    window.mobjST = rig.dev.get();
    window.show();
    Pump(100);
    for (int i = 0; i < kJogs; ++i) {
        const int key = i % 2 ? Qt::Key_W : Qt::Key_Q;  // back and forth
        QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
        QApplication::sendEvent(&window, &press);
        QElapsedTimer started;
        started.start();
        while (rig.dev->Jog().GetState() == JogControl::State::Starting && started.elapsed() < kSettleMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (rig.dev->Jog().GetState() != JogControl::State::Running) {
            std::fprintf(stderr, "%s: jog %d did not start\n", name, i);
            return -1;
        }
        gStopWrittenNs = -1;
        qint64 t0 = -1;
        // The release arrives while the tool is wherever the hold has taken it (often a poll's wait).
        QTimer::singleShot(kHoldMs + (i % 10) * kHoldStepMs, [&] {
            t0 = gClock.nsecsElapsed();
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyRelease, key, Qt::ShiftModifier));
        });
        while ((t0 < 0 || gStopWrittenNs < 0) && started.elapsed() < kSettleMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (gStopWrittenNs < 0) {
            std::fprintf(stderr, "%s: no stop after jog %d\n", name, i);
            return -1;
        }
        ms.push_back(double(gStopWrittenNs - t0) / 1e6);
        while (window.Panel().Moving() && started.elapsed() < 2 * kSettleMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::sort(ms.begin(), ms.end());
    return (ms[kJogs / 2 - 1] + ms[kJogs / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    CQX742::SetConnectTestPauseMs(100);
    gClock.start();
    const QStringList paced{QStringLiteral("--baud"), QStringLiteral("38400")};
    const double prompt = MedianStopMs("jog_stop_latency", paced);
    if (prompt < 0) return 1;
    bench::PrintFigure("jog_stop_latency", prompt, "ms", kLimitMs);
    const double late =
        MedianStopMs("jog_stop_latency_late_replies",
                     paced + QStringList{QStringLiteral("--fault-latency"), QStringLiteral("200")});
    if (late < 0) return 1;
    bench::PrintFigure("jog_stop_latency_late_replies", late, "ms", kLimitMs);
    return 0;
}
