/*
 * These tests check MemorySerialPort, an in-memory serial port. Written bytes go to a responder
 * and are logged until taken, and a held output buffer is sent only on release. A simulated peer
 * can write input now or after a delay, and input can be read in fixed-size pieces. Receive
 * notices arrive only through the event loop, and a closed port, or a write set to fail, throws
 * AppError.
 */
#include <QElapsedTimer>
#include <QtTest>

#include "platform/AppError.h"
#include "platform/MemorySerialPort.h"

class tst_MemorySerialPort : public QObject {
    Q_OBJECT
private slots:
    void lineResponderAnswersWholeLines();
    void heldOutputIsSentOnRelease();
    void scheduledInputWithoutEventLoop();
    void eventsOnlyThroughTheLoop();
    void closedPort();
};

// LineResponder buffers output until "\r\n", so the lone "!" gets no answer and the trailing "!:"
// waits for its line end. Only "!:" is answered, and its "R\r\n" goes into the input buffer.
// TakeWritten returns the whole log and empties it.
void tst_MemorySerialPort::lineResponderAnswersWholeLines() {
    MemorySerialPort port;
    port.SetPortOpen(true);
    QList<QByteArray> lines;
    port.SetResponder(MemorySerialPort::LineResponder([&](const QByteArray& line) {
        lines << line;
        return line == "!:" ? QByteArray("R\r\n") : QByteArray();
    }));
    port.Output(QStringLiteral("!"));
    QCOMPARE(port.InBufferCount(), 0);
    port.Output(QStringLiteral(":\r\nQ:\r\n!:"));
    QCOMPARE(lines, (QList<QByteArray>{"!:", "Q:"}));
    QCOMPARE(port.Input(), QStringLiteral("R\r\n"));
    QCOMPARE(port.TakeWritten(), QByteArray("!:\r\nQ:\r\n!:"));
    QCOMPARE(port.Written(), QByteArray());
}

// While output is held, bytes stay counted in the out buffer, the drain wait times out and the
// responder sees nothing; release sends them all. ClearOutBuffer while holding discards "dropped",
// so the log keeps only "abc".
void tst_MemorySerialPort::heldOutputIsSentOnRelease() {
    MemorySerialPort port;
    port.SetPortOpen(true);
    QByteArray seen;
    port.SetResponder([&](MemorySerialPort&, const QByteArray& bytes) { seen += bytes; });
    port.SetHoldOutput(true);
    port.Output(QStringLiteral("abc"));
    QCOMPARE(port.OutBufferCount(), 3);
    QVERIFY(!port.WaitForOutputDrained(20));
    QVERIFY(seen.isEmpty());
    port.SetHoldOutput(false);
    QCOMPARE(port.OutBufferCount(), 0);
    QCOMPARE(seen, QByteArray("abc"));

    port.SetHoldOutput(true);
    port.Output(QStringLiteral("dropped"));
    port.ClearOutBuffer();
    port.SetHoldOutput(false);
    QCOMPARE(port.Written(), QByteArray("abc"));
}

// A delayed peer write arrives without an event loop: a 20 ms wait misses it and a longer wait
// sees it well before 500 ms. SetInputLen(2) then splits "late" into "la" and "te".
void tst_MemorySerialPort::scheduledInputWithoutEventLoop() {
    MemorySerialPort port;
    port.SetPortOpen(true);
    port.PeerWriteAfter(100, "late");
    QCOMPARE(port.InBufferCount(), 0);
    QVERIFY(!port.WaitForInput(20));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(port.WaitForInput(1000));
    QVERIFY(clock.elapsed() < 500);
    port.SetInputLen(2);
    QCOMPARE(port.Input(), QStringLiteral("la"));
    QCOMPARE(port.Input(), QStringLiteral("te"));
}

// OnComm fires only when the loop runs, and two writes before that give a single EvReceive. Input
// read before the loop runs leaves nothing to announce. A delayed write still reaches an idle
// loop.
void tst_MemorySerialPort::eventsOnlyThroughTheLoop() {
    MemorySerialPort port;
    port.SetPortOpen(true);
    QList<int> codes;
    connect(&port, &ISerialPortControl::OnComm, [&](int code) { codes << code; });
    port.SetRThreshold(1);
    port.PeerWrite("a");
    port.PeerWrite("b");
    QVERIFY(codes.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(codes, QList<int>{ISerialPortControl::EvReceive});  // one notice for both

    // Read before the loop ran: nothing to announce.
    codes.clear();
    port.PeerWrite("c");
    port.Input();
    QCoreApplication::processEvents();
    QVERIFY(codes.isEmpty());

    // A delayed arrival reaches an idle loop too.
    port.Input();
    port.PeerWriteAfter(30, "d");
    QTRY_COMPARE(codes, QList<int>{ISerialPortControl::EvReceive});
}

// While closed, output and buffer queries throw, and peer data is lost rather than kept for later.
// Opening an open port throws, and FailWrite makes the next Output throw with the given number.
void tst_MemorySerialPort::closedPort() {
    MemorySerialPort port;
    QVERIFY_THROWS_EXCEPTION(AppError, port.Output(QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(AppError, port.InBufferCount());
    port.PeerWrite("lost");
    port.SetPortOpen(true);
    QCOMPARE(port.InBufferCount(), 0);
    QVERIFY_THROWS_EXCEPTION(AppError, port.SetPortOpen(true));
    port.FailWrite(ErrNo::PortWrite);
    try {
        port.Output(QStringLiteral("x"));
        QFAIL("write went through");
    } catch (const AppError& e) {
        QCOMPARE(e.Number(), ErrNo::PortWrite);
    }
}

QTEST_MAIN(tst_MemorySerialPort)
#include "tst_MemorySerialPort.moc"
