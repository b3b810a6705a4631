#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QtTest>
#include <algorithm>

#include "platform/MemorySerialPort.h"
#include "platform/System.h"
#include "serial/CommandScope.h"
#include "serial/LineWait.h"

Q_DECLARE_METATYPE(WaitEnd)
Q_DECLARE_METATYPE(WaitOn)

namespace {

enum class Act { Nothing, Cancel, Quit, Close, Condition };

constexpr WaitPolicy kAll{true, true, true, true};
constexpr WaitPolicy kQuitOnly{true, false, true, false};
constexpr WaitPolicy kNoEvents{false, true, true, true};

}  // namespace

Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(WaitPolicy)

class tst_LineWait : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CancelRequested = false;
        ResetQuitState();
    }
    void cleanup() { init(); }

    void endsAlike_data();
    void endsAlike();
    void eventsRunAtTheOneCadence();
};

void tst_LineWait::endsAlike_data() {
    QTest::addColumn<Act>("act");
    QTest::addColumn<WaitPolicy>("policy");
    QTest::addColumn<WaitOn>("on");
    QTest::addColumn<WaitEnd>("expected");

    // What comes 150 ms into a wait of 800 ms; the policy decides what ends it.
    QTest::newRow("deadline") << Act::Nothing << kAll << WaitOn::Input << WaitEnd::TimedOut;
    QTest::newRow("condition") << Act::Condition << kAll << WaitOn::Clock << WaitEnd::Done;
    QTest::newRow("cancel") << Act::Cancel << kAll << WaitOn::Input << WaitEnd::Cancelled;
    QTest::newRow("quit") << Act::Quit << kAll << WaitOn::Output << WaitEnd::Quit;
    QTest::newRow("close") << Act::Close << kAll << WaitOn::Input << WaitEnd::Closed;
    QTest::newRow("cancel not watched") << Act::Cancel << kQuitOnly << WaitOn::Clock << WaitEnd::TimedOut;
    // A quit also sets CancelRequested: only a wait that watches neither goes on.
    QTest::newRow("quit not watched")
        << Act::Quit << WaitPolicy{true, false, false, false} << WaitOn::Clock << WaitEnd::TimedOut;
    QTest::newRow("close not watched") << Act::Close << kQuitOnly << WaitOn::Clock << WaitEnd::TimedOut;
    // Without events the flags are looked at every slice (a signal or another thread sets them).
    QTest::newRow("cancel, no events") << Act::Cancel << kNoEvents << WaitOn::Clock << WaitEnd::Cancelled;
    QTest::newRow("close, no events") << Act::Close << kNoEvents << WaitOn::Output << WaitEnd::Closed;
}

void tst_LineWait::endsAlike() {
    QFETCH(Act, act);
    QFETCH(WaitPolicy, policy);
    QFETCH(WaitOn, on);
    QFETCH(WaitEnd, expected);
    MemorySerialPort port;
    port.SetPortOpen(true);
    port.SetHoldOutput(true);
    port.Output(QStringLiteral("held"));  // an output wait has something to wait for
    constexpr int kActAtMs = 150;
    constexpr int kWaitMs = 800;
    bool condition = false;
    QElapsedTimer clock;
    clock.start();
    // The act comes from the clock, not from the event loop, so that a wait without events sees it.
    const auto actIfDue = [&] {
        if (clock.elapsed() < kActAtMs) return;
        switch (act) {
            case Act::Cancel:
                CancelRequested = true;
                break;
            case Act::Quit:
                RequestQuit([] {});
                break;
            case Act::Close:
                if (port.PortOpen()) port.SetPortOpen(false);
                break;
            case Act::Condition:
                condition = true;
                break;
            case Act::Nothing:
                break;
        }
    };
    // A scope makes a quit pend instead of running at once.
    CommandScope scope;
    LineWait wait(Sys::MonotonicMs() + kWaitMs, policy, &port);
    const WaitEnd end = wait.Until(
        [&] {
            actIfDue();
            return condition;
        },
        on);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(end, expected);
    QCOMPARE(wait.End(), expected);
    if (expected == WaitEnd::TimedOut) {
        QVERIFY2(elapsed >= kWaitMs, qPrintable(QString::number(elapsed)));
    } else {
        QVERIFY2(elapsed >= kActAtMs, qPrintable(QString::number(elapsed)));
        // Well within the deadline, also on a loaded machine.
        QVERIFY2(elapsed < kActAtMs + 400, qPrintable(QString::number(elapsed)));
    }
}

void tst_LineWait::eventsRunAtTheOneCadence() {
    for (const bool events : {true, false}) {
        // A zero timer fires each time pending events run.
        QList<qint64> gaps;
        qint64 last = Sys::MonotonicMs();
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = Sys::MonotonicMs();
            gaps << now - last;
            last = now;
        });
        tick.start();
        LineWait wait(Sys::MonotonicMs() + 400, WaitPolicy{events, true, true, false});
        int steps = 0;
        while (wait.Step())
            ++steps;
        tick.stop();
        QCOMPARE(wait.End(), WaitEnd::TimedOut);
        // It sleeps in slices instead of spinning.
        QVERIFY2(steps <= 400 + 5, qPrintable(QString::number(steps)));
        if (!events) {
            QVERIFY(gaps.isEmpty());
            continue;
        }
        // About 40 runs 10 ms apart; a slower cadence (20, 100 ms) shows in the median gap.
        QVERIFY2(gaps.size() >= 10, qPrintable(QString::number(gaps.size())));
        std::sort(gaps.begin(), gaps.end());
        const qint64 median = gaps.at(gaps.size() / 2);
        QVERIFY2(median < kWaitEventIntervalMs + 6,
                 qPrintable(QStringLiteral("median gap %1 ms").arg(median)));
    }
}

QTEST_MAIN(tst_LineWait)
#include "tst_LineWait.moc"
