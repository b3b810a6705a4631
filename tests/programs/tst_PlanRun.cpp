/*
 * Tests the CQX742 controller object's program-run commands over an in-memory serial port. Rig
 * opens port 1 and registers an Observer that records every FinPlan text. Its responder never
 * answers, but when "P:S" arrives it notes whether the device was already registered as handle
 * object 0 with a nonzero receive threshold. The slots check the exact command bytes written, the
 * status, the end of a run on a "COMP" line split across reads, cancel by stop time-out, and a
 * start that fails to write.
 */
#include <QElapsedTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "platform/MemorySerialPort.h"
#include "serial/ModMsComm.h"
#include "serial/frmResource.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"

struct Observer : IPlanObserver {
    QStringList ends;
    void FinPlan(const QString& vReceived) override { ends << vReceived; }
};

struct Rig {
    MemoryPorts ports;
    MemorySerialPort* port = ports.Port(1);
    std::unique_ptr<CQX742> dev = std::make_unique<CQX742>();
    Observer observer;
    bool registeredAtStart = false;

    Rig() {
        OpenPort(port, 38400, QStringLiteral("N"), 8, 1, 2);
        dev->SetPlanObserver(&observer);
        // The responder only observes what is written and sends no reply.
        port->SetResponder(MemorySerialPort::LineResponder([this](const QByteArray& line) {
            if (line == "P:S")
                registeredAtStart = ports.Resource().HandleObj(0) == dev.get() && port->RThreshold() > 0;
            return QByteArray();
        }));
    }
    // Runs several event passes so bytes written by the peer reach the device's receive handling.
    void RunEvents() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

class TestPlanRun : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    // CommError is global, so it is reset before each test.
    void init() { CommError = 0; }

    void startRegistersBeforeStartCommand() {
        Rig rig;
        QVERIFY(rig.dev->StartPlan(11));
        // The start is four CR LF commands ending with P:S, with the program number in P:P.
        QCOMPARE(rig.port->TakeWritten(), QByteArray("P:R\r\nP:P11\r\nP:C1\r\nP:S\r\n"));
        QVERIFY(rig.registeredAtStart);
        QCOMPARE(rig.dev->Status(), int(CQX742::kStatusRunning));
    }

    // The partial "CO" must not end the run; only the completed "COMP" line does. The observer
    // then receives all text since the start, P:H is sent, the status returns to idle and handle 0
    // is cleared.
    void compSplitAcrossEventsEndsTheRunOnce() {
        Rig rig;
        QVERIFY(rig.dev->StartPlan(1));
        rig.port->TakeWritten();
        rig.port->PeerWrite("line 1\r\nCO");
        rig.RunEvents();
        QVERIFY(rig.observer.ends.isEmpty());
        rig.port->PeerWrite("MP\r\n");
        rig.RunEvents();
        QCOMPARE(rig.observer.ends, QStringList{QStringLiteral("line 1\r\nCOMP\r\n")});
        QCOMPARE(rig.port->TakeWritten(), QByteArray("P:H\r\n"));
        QCOMPARE(rig.dev->Status(), int(CQX742::kStatusIdle));
        QVERIFY(rig.ports.Resource().HandleObj(0) == nullptr);
        // A later "COMP" is no longer the controller object's.
        rig.port->PeerWrite("COMP\r\n");
        rig.RunEvents();
        QCOMPARE(rig.observer.ends.size(), 1);
    }

    void pauseAndResumeSendTheirCommands() {
        Rig rig;
        // Both commands are written even though no program was started.
        QVERIFY(rig.dev->PausePaln());
        QVERIFY(rig.dev->ContinuePaln());
        QCOMPARE(rig.port->TakeWritten(), QByteArray("P:U0\r\nP:U1\r\n"));
    }

    void cancelWithoutReplyWaitsStopTimeOutAndEnds() {
        Rig rig;
        rig.dev->SetStopTimeOut(1);
        QVERIFY(rig.dev->StartPlan(2));
        rig.port->TakeWritten();
        QElapsedTimer t;
        t.start();
        QVERIFY(rig.dev->CancelPlan());
        // With no reply, CancelPlan blocks until the stop time-out set above runs out, about one
        // second here.
        QVERIFY(t.elapsed() >= 900);
        QCOMPARE(rig.port->TakeWritten(), QByteArray("P:E\r\nP:H\r\n"));
        QCOMPARE(rig.observer.ends.size(), 1);
        QVERIFY(rig.ports.Resource().HandleObj(0) == nullptr);
        // The end of the run, reached by time-out, clears the receive threshold and the handle, as
        // a normal end does.
        QCOMPARE(rig.port->RThreshold(), 0);
    }

    // A start that never reached the controller leaves nothing running.
    void startFailsWhenTheLineFails() {
        Rig rig;
        // Every write now fails with ErrNo::PortWrite; the message carries the method tag and code
        // 8015.
        rig.port->FailWrite(ErrNo::PortWrite);
        QVERIFY(!rig.dev->StartPlan(1));
        QVERIFY2(rig.dev->ErrMsg().startsWith(QStringLiteral("[CQX742_StartPlan] 8015:")),
                 qPrintable(rig.dev->ErrMsg()));
        QCOMPARE(rig.dev->Status(), int(CQX742::kStatusIdle));
        QVERIFY(rig.ports.Resource().HandleObj(0) == nullptr);
        QCOMPARE(rig.port->RThreshold(), 0);
    }
};

QTEST_MAIN(TestPlanRun)
#include "tst_PlanRun.moc"
