// The jog and its stop against the simulated controller: whenever the release comes and however
// late the controller answers, a jog that put its move on the line ends with exactly one stop,
// nothing moves after it, and the stop goes out at once, also while a poll waits for its reply or
// the line is held.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <map>
#include <memory>

#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "device/JogControl.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/SimLink.h"

namespace {

constexpr int kConnectPauseMs = 20;
constexpr int kSettleMs = 5000;

QStringList Lines(const QByteArray& sent) {
    QStringList out;
    for (const QByteArray& line : sent.split('\n')) {
        const QString l = QString::fromLatin1(line).trimmed();
        if (!l.isEmpty()) out << l;
    }
    return out;
}

// A connected controller on an in-memory COM1 whose far end is the simulated controller.
struct Rig {
    explicit Rig(qxsim::SimOptions options = {}) {
        link = std::make_unique<SimLink>(ports.Port(1), std::move(options));
        dev = std::make_unique<CQX742>();
    }
    bool Connect() {
        const bool ok = dev->ConnectTest();
        link->TakeSent();
        return ok;
    }
    MemoryPorts ports;
    std::unique_ptr<SimLink> link;
    std::unique_ptr<CQX742> dev;
};

qxsim::SimOptions Latency(int ms) {
    qxsim::SimOptions o;
    o.faults.latency.on = ms > 0;
    o.faults.latencyMs = ms;
    return o;
}

// Runs fn from the event loop after ms.
template <typename Fn>
void After(int ms, Fn fn) {
    QTimer::singleShot(ms, fn);
}

}  // namespace

class tst_JogControl : public QObject {
    Q_OBJECT

    std::map<int, std::unique_ptr<Rig>> rigs;  // one connected controller per reply latency

    Rig& RigWithLatency(int ms) {
        auto& rig = rigs[ms];
        if (!rig) {
            rig = std::make_unique<Rig>(Latency(ms));
            if (!rig->Connect()) qWarning("connection test failed");
        }
        rig->link->TakeSent();
        return *rig;
    }

private slots:
    void initTestCase() { CQX742::SetConnectTestPauseMs(kConnectPauseMs); }
    void cleanupTestCase() {
        rigs.clear();
        CQX742::SetConnectTestPauseMs(0);
    }

    void oneStopAfterTheMove_data() {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("latencyMs");
        for (int latency : {0, 50, 200})
            for (int hold : {0, 5, 20, 60, 150})
                QTest::addRow("hold %d ms, replies %d ms late", hold, latency) << hold << latency;
    }
    void oneStopAfterTheMove() {
        QFETCH(int, holdMs);
        QFETCH(int, latencyMs);
        Rig& rig = RigWithLatency(latencyMs);
        JogControl& jog = rig.dev->Jog();
        QVERIFY(jog.Press(1, 5, "+"));
        if (holdMs > 0) QTest::qWait(holdMs);
        jog.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!jog.Active(), kSettleMs);
        const QStringList lines = Lines(rig.link->TakeSent());
        const int stops = int(lines.count("L:1"));
        const int lastStop = int(lines.lastIndexOf("L:1"));
        const int lastMove = std::max(int(lines.lastIndexOf("M:1+P9999999")), int(lines.lastIndexOf("G:")));
        if (lines.contains("M:1+P9999999") && !lines.contains("G:")) {
            // Released between the set-up and its start: the set-up is cleared, nothing started.
            QCOMPARE(int(lines.count("L:W")), 1);
            QVERIFY2(lines.lastIndexOf("L:W") > lastMove, qPrintable(lines.join(' ')));
        } else if (lines.contains("M:1+P9999999")) {
            QCOMPARE(stops, 1);
            QVERIFY2(lastStop > lastMove, qPrintable(lines.join(' ')));
        } else {
            // Released before the move: nothing was set going, so nothing is stopped either.
            QCOMPARE(stops, 0);
            QVERIFY2(!lines.contains("G:"), qPrintable(lines.join(' ')));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->Sim().StatusLetter(), 'R', kSettleMs);
        const qint64 at = rig.link->Sim().Position(1);
        QTest::qWait(30);
        QCOMPARE(rig.link->Sim().Position(1), at);
        // A long enough hold with a prompt controller really moved.
        if (latencyMs == 0 && holdMs >= 60) QVERIFY(at > 0);
    }

    // A release that comes while the set-up goes out: no "G:" follows, and the set-up is cleared
    // so that a later bare "G:" starts nothing.
    void releaseBetweenSetUpAndStart() {
        Rig& rig = RigWithLatency(0);
        JogControl& jog = rig.dev->Jog();
        bool released = false;
        rig.link->onWrite = [&](const QByteArray& written) {
            if (!released && written.contains("M:1+P9999999")) {
                released = true;
                jog.Release();
            }
        };
        QVERIFY(jog.Press(1, 5, "+"));
        QTRY_VERIFY_WITH_TIMEOUT(!jog.Active(), kSettleMs);
        rig.link->onWrite = nullptr;
        QVERIFY(released);
        const QStringList lines = Lines(rig.link->TakeSent());
        QVERIFY2(!lines.contains("G:") && lines.contains("L:W"), qPrintable(lines.join(' ')));
        const qint64 at = rig.link->Sim().Position(1);
        QVERIFY(rig.dev->WriteToDevice(QStringLiteral("G:")));
        QTest::qWait(50);
        QCOMPARE(rig.link->Sim().Position(1), at);
        QCOMPARE(rig.link->Sim().StatusLetter(), 'R');
    }

    // One jog at a time: a second press while one runs is refused and sends nothing.
    void secondPressRefused() {
        Rig& rig = RigWithLatency(0);
        JogControl& jog = rig.dev->Jog();
        QVERIFY(jog.Press(2, 3, "-"));
        QTRY_COMPARE(jog.GetState(), JogControl::State::Running);
        QVERIFY(!jog.Press(1, 5, "+"));
        jog.Release();
        jog.Release();
        QTRY_VERIFY(!jog.Active());
        const QStringList lines = Lines(rig.link->TakeSent());
        QVERIFY(!lines.contains("M:1+P9999999"));
        QCOMPARE(lines.count("L:2"), 1);
    }

    // The release meets a position poll waiting for a late reply: the stop goes out while the poll
    // still waits, not after it.
    void stopNotQueuedBehindAPoll() {
        Rig& rig = RigWithLatency(200);
        JogControl& jog = rig.dev->Jog();
        QVERIFY(jog.Press(1, 4, "-"));
        QTRY_COMPARE_WITH_TIMEOUT(jog.GetState(), JogControl::State::Running, kSettleMs);
        rig.link->TakeSent();
        bool pollWaiting = false;
        bool stopWhilePolling = false;
        rig.link->onWrite = [&](const QByteArray& bytes) {
            if (bytes.contains("L:1")) stopWhilePolling = pollWaiting;
        };
        After(0, [&] {
            pollWaiting = true;
            int p1 = 0, p2 = 0, p3 = 0;
            rig.dev->GetPosition(p1, p2, p3);
            pollWaiting = false;
        });
        After(40, [&] { jog.Release(); });
        QTRY_VERIFY_WITH_TIMEOUT(!jog.Active(), kSettleMs);
        rig.link->onWrite = nullptr;
        QVERIFY(stopWhilePolling);
        const QStringList lines = Lines(rig.link->TakeSent());
        QCOMPARE(lines.mid(0, 2), (QStringList{"Q:", "L:1"}));
    }

    // The speed last applied is forgotten by a connection test: the controller may have restarted.
    void speedWrittenAgainAfterAConnectionTest() {
        Rig rig;
        QVERIFY(rig.Connect());
        JogControl& jog = rig.dev->Jog();
        const auto jogOnce = [&] {
            jog.Press(3, 2, "+");
            QTest::qWaitFor([&] { return jog.GetState() == JogControl::State::Running; });
            jog.Release();
            QTest::qWaitFor([&] { return !jog.Active(); });
            return Lines(rig.link->TakeSent());
        };
        QVERIFY(jogOnce().contains("D:3S200F200R0"));
        QVERIFY(!jogOnce().contains("D:3S200F200R0"));
        QVERIFY(rig.Connect());
        QCOMPARE(jogOnce().mid(0, 3), (QStringList{"!:", "D:3S200F200R0", "M:3+P9999999"}));
    }

    // The line is held (flow control) mid-jog with a poll's query stuck in the port: the stop is
    // written behind it at once, the tool keeps running events, the alarm is raised, and both go out
    // once the line flows again.
    // A press while the line is held: no status comes, so nothing starts; a release meanwhile is
    // honoured within the reply time, and nothing of the start reaches the controller later.
    void pressOnAHeldLineStartsNothing() {
        Rig rig;
        QVERIFY(rig.Connect());
        rig.dev->SetTimeOut(1);
        JogControl& jog = rig.dev->Jog();
        MemorySerialPort* port = rig.ports.Port(1);
        port->SetHoldOutput(true);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(jog.Press(1, 5, "+"));
        After(50, [&] { jog.Release(); });
        QTRY_VERIFY_WITH_TIMEOUT(!jog.Active(), 4000);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        port->SetHoldOutput(false);
        QTest::qWait(50);
        const QStringList lines = Lines(rig.link->TakeSent());
        for (const QString& l : lines)
            QVERIFY2(!l.startsWith("D:") && !l.startsWith("M:") && l != "G:", qPrintable(lines.join(' ')));
        QCOMPARE(rig.link->Sim().StatusLetter(), 'R');
    }

    void heldLineStopWrittenAndAlarmed() {
        Rig rig;
        QVERIFY(rig.Connect());
        JogControl& jog = rig.dev->Jog();
        QSignalSpy alarms(&rig.dev->Events(), &DeviceEvents::StopAlarm);
        QSignalSpy cleared(&rig.dev->Events(), &DeviceEvents::StopAlarmCleared);
        QVERIFY(jog.Press(1, 5, "+"));
        QTRY_COMPARE(jog.GetState(), JogControl::State::Running);
        MemorySerialPort* port = rig.ports.Port(1);
        port->SetHoldOutput(true);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        bool pollDone = false;
        After(0, [&] {
            int p1 = 0, p2 = 0, p3 = 0;
            rig.dev->GetPosition(p1, p2, p3);  // its query cannot leave: it waits up to TimeOut
            pollDone = true;
        });
        QByteArray heldAtRelease;
        bool pollDoneAtRelease = true;
        After(50, [&] {
            jog.Release();
            heldAtRelease = port->HeldOutput();
            pollDoneAtRelease = pollDone;
        });
        QTRY_VERIFY(!heldAtRelease.isEmpty());
        QVERIFY(!pollDoneAtRelease);
        QVERIFY2(heldAtRelease.endsWith("L:1\r\n"), heldAtRelease.constData());
        QTRY_COMPARE_WITH_TIMEOUT(alarms.count(), 1, 2000);
        QVERIFY(ticks >= 10);  // events ran all along
        QTRY_VERIFY_WITH_TIMEOUT(pollDone, 3000);
        // The poll's unsent query was dropped; the stop was not.
        QVERIFY(port->HeldOutput().endsWith("L:1\r\n"));
        QVERIFY(!port->HeldOutput().contains("Q:"));
        port->SetHoldOutput(false);
        QTRY_COMPARE(cleared.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!jog.Active(), kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->Sim().StatusLetter(), 'R', kSettleMs);
    }

    // The controller falls silent mid-jog: the stop still goes out at once, and the wait after it
    // ends with the alarm instead of running out the stop time-out.
    void silentControllerStopsAndAlarms() {
        qxsim::SimOptions o;
        o.faults.silent.on = true;
        o.faults.silent.after = 6;  // "!:", "F:M1D" of the test; "!:", "D:", "M:", "G:" of the jog
        Rig rig(o);
        QVERIFY(rig.Connect());
        JogControl& jog = rig.dev->Jog();
        QSignalSpy alarms(&rig.dev->Events(), &DeviceEvents::StopAlarm);
        QVERIFY(jog.Press(1, 5, "+"));
        QTRY_COMPARE(jog.GetState(), JogControl::State::Running);
        rig.link->TakeSent();
        jog.Release();
        QCOMPARE(Lines(rig.link->TakeSent()), QStringList{"L:1"});
        QTRY_VERIFY_WITH_TIMEOUT(!jog.Active(), (JogControl::kSilentQueriesLimit + 1) * 1000 + 500);
        QCOMPARE(alarms.count(), 1);
        QCOMPARE(alarms.at(0).at(0).toString(),
                 QStringLiteral("QX-742から応答がありません。停止を確認できません。"));
    }

    // A stop with no line to go on is said at once.
    void stopOnAClosedLineAlarms() {
        Rig rig;
        QVERIFY(rig.Connect());
        QSignalSpy alarms(&rig.dev->Events(), &DeviceEvents::StopAlarm);
        ClosePort(rig.ports.Port(1));
        QVERIFY(!rig.dev->SendStop(2, false));
        QCOMPARE(alarms.count(), 1);
        QVERIFY(alarms.at(0).at(0).toString().startsWith(QStringLiteral("停止コマンドを送信できません。")));
    }

    // The jog belongs to the controller: when the controller goes (the tool quits) a running jog is
    // stopped first.
    void controllerEndStopsItsJog() {
        Rig rig;
        QVERIFY(rig.Connect());
        QVERIFY(rig.dev->Jog().Press(2, 2, "+"));
        QTRY_COMPARE(rig.dev->Jog().GetState(), JogControl::State::Running);
        rig.link->TakeSent();
        rig.dev.reset();
        QCOMPARE(Lines(rig.link->TakeSent()), QStringList{"L:2"});
    }

    // Inside a data block a stop waits for the block's end mark, then goes out at once.
    void stopFollowsADataBlock() {
        Rig rig;
        QVERIFY(rig.Connect());
        ISerialPortControl* port = rig.ports.Port(1);
        {
            DataBlockScope block(port);
            SendText(port, QStringLiteral("F:P5D\r\nG01,X10\r\n"));
            QVERIFY(rig.dev->SendStop(1, false));
            QVERIFY(rig.dev->StopPending());
            SendText(port, QString(QChar(26)));
        }
        QVERIFY(rig.link->TakeSent().endsWith(QByteArray("\x1aL:1\r\n")));
        QVERIFY(!rig.dev->StopPending());
    }
};

QTEST_MAIN(tst_JogControl)
#include "tst_JogControl.moc"
