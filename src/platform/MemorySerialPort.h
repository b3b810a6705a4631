#pragma once

// An in-memory serial port for tests and the in-process simulated controller.
//
//   MemorySerialPort port(1);                       // COM1
//   port.SetResponder(MemorySerialPort::LineResponder([](const QByteArray& line) {
//       return line == "!:" ? QByteArray("R\r\n") : QByteArray();  // answer each line written
//   }));
//   OpenPort(&port, 38400, "N", 8, 1, 2);
//   SendText(&port, "!:\r\n");                      // the responder puts "R\r\n" into the input
//   port.PeerWrite("COMP\r\n");                     // input from the other end, now
//   port.PeerWriteAfter(300, "OK\r\n");             // ... or 300 ms from now
//   port.TakeWritten();                             // what the tool wrote so far
//
// Receive events (OnComm(2)) are posted through the event loop like the real port's: they reach
// handlers only when events run, and only while RThreshold() > 0 and input is waiting then.
// SetHoldOutput(true) keeps written text in the output buffer (flow control holding the line);
// FailOpen / FailWrite make opens / writes throw the given port failure number. Input from the
// other end while the port is closed is lost, as on a real line; closing drops both buffers.
// For a whole resource window over memory ports see tests/support/MemoryPorts.h.

#include <QByteArray>
#include <functional>
#include <vector>

#include "platform/ISerialPortControl.h"

class MemorySerialPort : public ISerialPortControl {
    Q_OBJECT
public:
    // Called with the bytes each time the tool's output leaves the output buffer (at once, or
    // when held output is released).
    using Responder = std::function<void(MemorySerialPort& port, const QByteArray& written)>;

    static constexpr int kDefaultOutBufferSize = 512;
    static constexpr int kWaitSliceMs = 5;

    explicit MemorySerialPort(int comPort = 1, QObject* parent = nullptr);
    ~MemorySerialPort() override;

    // ISerialPortControl
    int CommPort() const override { return mComPort; }
    bool PortOpen() const override { return mOpen; }
    void SetPortOpen(bool open) override;
    QString Settings() const override { return mSettings; }
    void SetSettings(const QString& settings) override;
    int Handshaking() const override { return mHandshaking; }
    void SetHandshaking(int mode) override;
    int OutBufferSize() const override { return mOutBufferSize; }
    void SetOutBufferSize(int size) override;
    int InputLen() const override { return mInputLen; }
    void SetInputLen(int len) override;
    int InBufferCount() override;
    QString Input() override;
    void Output(const QString& text) override;
    int OutBufferCount() override;
    void ClearOutBuffer() override;
    int RThreshold() const override { return mRThreshold; }
    void SetRThreshold(int threshold) override;
    bool WaitForInput(int ms) override;
    bool WaitForOutputDrained(int ms) override;

    // The other end.
    void PeerWrite(const QByteArray& bytes);
    void PeerWrite(const char* bytes) { PeerWrite(QByteArray(bytes)); }
    // Delivered once the delay has passed: seen by reads and waits, and by the event loop.
    void PeerWriteAfter(int delayMs, const QByteArray& bytes);
    // Raises a port event of another kind (line state, error) through the event loop.
    void PostEvent(int eventCode);

    void SetResponder(Responder responder) { mResponder = std::move(responder); }
    // A responder that collects written text into lines ended by CR LF and answers each line
    // with what the function returns (nothing when it returns an empty array).
    static Responder LineResponder(std::function<QByteArray(const QByteArray& line)> answer);

    QByteArray Written() const { return mWritten; }              // everything sent so far
    QByteArray HeldOutput() const { return mHeld; }              // written, held back by the line
    QByteArray TakeWritten();                                    // ... and forgets it
    std::vector<int> WriteSizes() const { return mWriteSizes; }  // size of each Output call
    void ClearLog();

    // Output stays in the output buffer while held; releasing sends it.
    void SetHoldOutput(bool hold);
    // Failure injection: 0 turns it off.
    void FailOpen(int errNo) { mFailOpen = errNo; }
    void FailWrite(int errNo) { mFailWrite = errNo; }

    int OpenCount() const { return mOpenCount; }
    QByteArray PendingInput() const { return mIn; }

private:
    void DeliverDue();
    void ScheduleNotify();
    void Notify();
    void RequireOpen(const char* what) const;

    int mComPort;
    bool mOpen = false;
    QString mSettings = QStringLiteral("9600,N,8,1");
    int mHandshaking = 0;
    int mOutBufferSize = kDefaultOutBufferSize;
    int mInputLen = 0;
    int mRThreshold = 0;
    QByteArray mIn;
    QByteArray mHeld;
    QByteArray mWritten;
    std::vector<int> mWriteSizes;
    struct Scheduled {
        qint64 due;
        QByteArray bytes;
    };
    std::vector<Scheduled> mScheduled;
    bool mNotifyPending = false;
    bool mHold = false;
    int mFailOpen = 0;
    int mFailWrite = 0;
    int mOpenCount = 0;
    Responder mResponder;
};
