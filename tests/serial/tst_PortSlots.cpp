// The port slots and the receive dispatch, in a program without windows (a QCoreApplication).
#include <QtTest>

#include "platform/AppError.h"
#include "platform/MemorySerialPort.h"
#include "serial/ICommHandler.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"

namespace {

// Records the calls of both receivers in one list, in order.
struct Recorder : ICommHandler, ICommTerminal {
    QStringList calls;
    MemorySerialPort* readFrom = nullptr;  // the terminal reads what waits, as the real one does
    void OnCommReceive() override { calls << QStringLiteral("handler"); }
    void OnCommReceive(int slot) override {
        calls << QStringLiteral("terminal %1").arg(slot);
        if (readFrom) readFrom->Input();
    }
};

// Eight in-memory ports.
struct MemorySlots {
    PortSlots portSlots{[](int comPort) { return new MemorySerialPort(comPort); }};
    MemorySerialPort* Port(int comPort) {
        return static_cast<MemorySerialPort*>(portSlots.PortSlot(comPort - 1));
    }
};

void RunEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

}  // namespace

class tst_PortSlots : public QObject {
    Q_OBJECT
private slots:
    void slotsAndInstance();
    void dispatch();
    void thresholdZeroRaisesNothingAndDataStays();
    void noEventInsideAWait();
};

void tst_PortSlots::slotsAndInstance() {
    QVERIFY(!PortSlots::Instance());
    {
        MemorySlots ports;
        PortSlots& res = ports.portSlots;
        QCOMPARE(PortSlots::Instance(), &res);
        for (int k = 0; k < PortSlots::kSlotCount; ++k) {
            QCOMPARE(res.PortSlot(k)->CommPort(), k + 1);
            QCOMPARE(res.SlotOf(res.PortSlot(k)), k);
            QVERIFY(!res.HandleObj(k));
        }
        MemorySerialPort stranger;
        QCOMPARE(res.SlotOf(&stranger), -1);
        QVERIFY_THROWS_EXCEPTION(AppError, res.PortSlot(8));
        QVERIFY_THROWS_EXCEPTION(AppError, res.SetHandleObj(-1, nullptr));
    }
    QVERIFY(!PortSlots::Instance());
}

void tst_PortSlots::dispatch() {
    MemorySlots ports;
    PortSlots& res = ports.portSlots;
    MemorySerialPort* com3 = ports.Port(3);
    Recorder rec;
    QVERIFY(OpenPort(com3, 38400, QStringLiteral("N"), 8, 1, 2));

    // Register.
    res.SetHandleObj(2, &rec);
    com3->SetRThreshold(1);
    com3->PeerWrite("COMP\r\n");
    QVERIFY(rec.calls.isEmpty());  // only through the event loop
    RunEvents();
    QCOMPARE(rec.calls, QStringList{"handler"});

    // Other kinds of event do not reach the handler.
    rec.calls.clear();
    com3->PostEvent(1);
    com3->PostEvent(3);
    RunEvents();
    QVERIFY(rec.calls.isEmpty());

    // Terminal and handler: both, the terminal first, even when it took the input.
    res.mfTerminal = &rec;
    rec.readFrom = com3;
    com3->PeerWrite("X");
    RunEvents();
    QCOMPARE(rec.calls, (QStringList{"terminal 2", "handler"}));

    // Another port's arrival reaches only its own slot's receivers.
    rec.calls.clear();
    res.mfTerminal = nullptr;
    MemorySerialPort* com1 = ports.Port(1);
    QVERIFY(OpenPort(com1, 38400, QStringLiteral("N"), 8, 1, 2));
    com1->SetRThreshold(1);
    com1->PeerWrite("Y");
    RunEvents();
    QVERIFY(rec.calls.isEmpty());

    // Unregister: later arrivals reach nobody.
    com3->SetRThreshold(0);
    res.SetHandleObj(2, nullptr);
    com3->PeerWrite("late");
    RunEvents();
    QVERIFY(rec.calls.isEmpty());
}

void tst_PortSlots::thresholdZeroRaisesNothingAndDataStays() {
    MemorySlots ports;
    MemorySerialPort* com1 = ports.Port(1);
    Recorder rec;
    ports.portSlots.SetHandleObj(0, &rec);
    ports.portSlots.mfTerminal = &rec;
    QVERIFY(OpenPort(com1, 38400, QStringLiteral("N"), 8, 1, 2));
    com1->PeerWrite("R\r\n");
    RunEvents();
    QVERIFY(rec.calls.isEmpty());
    QCOMPARE(ReadLine(com1, QStringLiteral("\r\n"), kOneSecond, false), QStringLiteral("R"));
}

// A reply read by a wait raises no event later: the queued notice finds nothing waiting.
void tst_PortSlots::noEventInsideAWait() {
    MemorySlots ports;
    MemorySerialPort* com1 = ports.Port(1);
    Recorder rec;
    ports.portSlots.SetHandleObj(0, &rec);
    QVERIFY(OpenPort(com1, 38400, QStringLiteral("N"), 8, 1, 2));
    com1->SetRThreshold(1);
    com1->PeerWriteAfter(50, "R\r\n");
    QCOMPARE(ReadLine(com1, QStringLiteral("\r\n"), kOneSecond, false), QStringLiteral("R"));
    QVERIFY(rec.calls.isEmpty());
    RunEvents();
    QVERIFY(rec.calls.isEmpty());
}

QTEST_GUILESS_MAIN(tst_PortSlots)
#include "tst_PortSlots.moc"
