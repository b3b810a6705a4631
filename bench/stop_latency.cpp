// Time from a stop request to its "L:n" fully written, against the simulator paced at 38400 baud,
// with the line busy: a status query whose reply comes 200 ms and 1000 ms late, a block move whose
// set-up waits for a late reply (the remote window's stop button), and a split run writing its next
// piece while a piece runs (the stop cuts that piece). Each figure is the median of a few requests.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "line_bench.h"
#include "platform/SerialPortQt.h"
#include "remote/CControlAxis.h"
#include "remote/frmSTRemote.h"

namespace {
constexpr double kLimitMs = 50;
constexpr int kDrainMs = 2000;
constexpr int kRepeats = 5;

QElapsedTimer gClock;
qint64 gStopWrittenNs = -1;
bool gNextPieceBegun = false;

// The real port, noting when a stop has left it and when a split run's second piece begins.
class TimedPort : public SerialPortQt {
public:
    using SerialPortQt::SerialPortQt;
    void Output(const QString& text) override {
        SerialPortQt::Output(text);
        if (text.startsWith(QLatin1String("F:P2D"))) gNextPieceBegun = true;
        if (text.contains(QLatin1String("L:"))) {
            WaitForOutputDrained(kDrainMs);
            gStopWrittenNs = gClock.nsecsElapsed();
        }
    }
};

bool Rig(SimRig& rig, const char* name) {
    if (!rig.Start()) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(rig.Error()));
        return false;
    }
    rig.dev.reset();
    rig.resource = std::make_unique<frmResource>([](int com) { return new TimedPort(com); });
    rig.dev = std::make_unique<CQX742>();
    rig.dev->SetPortNumber(1);
    rig.dev->SetTimeOut(2);
    rig.dev->SetStopTimeOut(10);
    if (!rig.dev->ConnectTest()) {
        std::fprintf(stderr, "%s: connection test failed: %s\n", name, qPrintable(rig.dev->ErrMsg()));
        return false;
    }
    return true;
}

QStringList Paced(int latencyMs) {
    QStringList args{QStringLiteral("--baud"), QStringLiteral("38400")};
    if (latencyMs > 0) args << QStringLiteral("--fault-latency") << QString::number(latencyMs);
    return args;
}

// Runs `busy` (which keeps the line busy) with a stop requested by `stop` after `afterMs`; the
// request-to-written time in ms, or -1.
double OneStop(const std::function<void()>& busy, const std::function<void()>& stop, int afterMs) {
    gStopWrittenNs = -1;
    qint64 t0 = -1;
    QTimer::singleShot(afterMs, [&] {
        t0 = gClock.nsecsElapsed();
        stop();
    });
    busy();
    QElapsedTimer waited;
    waited.start();
    while ((t0 < 0 || gStopWrittenNs < 0) && waited.elapsed() < kDrainMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (t0 < 0 || gStopWrittenNs < 0) return -1;
    return double(gStopWrittenNs - t0) / 1e6;
}

double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

bool Report(const char* name, const std::vector<double>& ms) {
    for (double m : ms)
        if (m < 0) {
            std::fprintf(stderr, "%s: a stop was not written\n", name);
            return false;
        }
    bench::PrintFigure(name, Median(ms), "ms", kLimitMs);
    return true;
}

bool ReplyAwaited(const char* name, int latencyMs) {
    SimRig rig(Paced(latencyMs));
    if (!Rig(rig, name)) return false;
    std::vector<double> ms;
    for (int i = 0; i < kRepeats; ++i)
        ms.push_back(OneStop([&] { rig.dev->IsBusy(); }, [&] { rig.dev->SendStop(1, false); },
                             latencyMs / 4 + i * latencyMs / (2 * kRepeats)));
    return Report(name, ms);
}

bool BlockMoveSetUp(const char* name) {
    SimRig rig(Paced(600));
    if (!Rig(rig, name)) return false;
    frmSTRemote window;
    window.mobjST = rig.dev.get();
    window.show();
    std::vector<double> ms;
    for (int i = 0; i < kRepeats; ++i)
        ms.push_back(OneStop([&] { window.Panel().BlockMove(0, QStringLiteral("+")); },
                             [&] { window.Panel().StopJ(0); }, 200 + 40 * i));
    return Report(name, ms);
}

bool SplitPieceInFlight(const char* name) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("job.csv"));
    QByteArray text = "[Plan]\r\n";
    for (int i = 1; i <= 750; ++i) {
        const QByteArray head = QByteArray::number(i) + ",M00,";
        const QByteArray tail = ",,,,,,3";
        text += head + QByteArray(200 - head.size() - tail.size(), '1') + tail + "\r\n";
    }
    if (!bench::WriteFile(file, text)) return false;
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        SimRig rig(Paced(0));
        if (!Rig(rig, name)) return false;
        gNextPieceBegun = false;
        gStopWrittenNs = -1;
        qint64 t0 = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!gNextPieceBegun) return;
            watch.stop();
            QTimer::singleShot(200 + 100 * i, [&] {
                t0 = gClock.nsecsElapsed();
                rig.dev->SendStop(1, false);
            });
        });
        watch.start(10);
        rig.dev->DoPlanFromFile(file);
        ms.push_back(t0 >= 0 && gStopWrittenNs >= 0 ? double(gStopWrittenNs - t0) / 1e6 : -1);
    }
    return Report(name, ms);
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    CQX742::SetConnectTestPauseMs(100);
    gClock.start();
    bool ok = ReplyAwaited("stop_latency_reply_200ms_late", 200);
    ok = ReplyAwaited("stop_latency_reply_1000ms_late", 1000) && ok;
    ok = BlockMoveSetUp("stop_latency_block_move_set_up") && ok;
    ok = SplitPieceInFlight("stop_latency_split_piece_in_flight") && ok;
    return ok ? 0 : 1;
}
