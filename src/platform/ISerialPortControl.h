#pragma once

#include <QObject>
#include <QString>

// What the tool needs of one serial port control. Failures throw AppError with a port
// failure number. Texts are bytes mapped one-to-one to characters (Latin-1).
class ISerialPortControl : public QObject {
    Q_OBJECT
public:
    // Event code of the receive event: characters arrived.
    static constexpr int EvReceive = 2;

    explicit ISerialPortControl(QObject* parent = nullptr) : QObject(parent) {}
    ~ISerialPortControl() override = default;

    virtual int CommPort() const = 0;  // 1..8 (COM1..COM8)

    virtual bool PortOpen() const = 0;
    virtual void SetPortOpen(bool open) = 0;

    virtual QString Settings() const = 0;  // "38400,N,8,1"
    virtual void SetSettings(const QString& settings) = 0;

    virtual int Handshaking() const = 0;  // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    virtual void SetHandshaking(int mode) = 0;

    virtual int OutBufferSize() const = 0;
    virtual void SetOutBufferSize(int size) = 0;

    virtual int InputLen() const = 0;  // 0: a read takes everything waiting
    virtual void SetInputLen(int len) = 0;

    virtual int InBufferCount() = 0;  // characters waiting in the input buffer
    virtual QString Input() = 0;      // reads (and removes) what is waiting

    virtual void Output(const QString& text) = 0;  // writes into the output buffer
    virtual int OutBufferCount() = 0;              // characters not yet sent
    virtual void ClearOutBuffer() = 0;             // discards them

    virtual int RThreshold() const = 0;  // receive events are raised while > 0
    virtual void SetRThreshold(int threshold) = 0;

    // Block for at most ms milliseconds until input is waiting / output has drained; lets
    // no events run and raises no receive event. Answers whether the condition holds.
    virtual bool WaitForInput(int ms) = 0;
    virtual bool WaitForOutputDrained(int ms) = 0;

signals:
    // Raised only from the event loop (never inside a wait) while RThreshold() > 0.
    void OnComm(int eventCode);
    // Whatever Input() took from the port, whoever read it (a listener sees a reply that a
    // receive handler consumed).
    void InputRead(const QString& text);
    // Whatever Output() handed to the port, as it was handed over (before the line sent it).
    void OutputWritten(const QString& text);
    // The device went away (hang-up, unplugged adapter); the port is closed by then. Raised only
    // from the event loop; the wait or read that met it has thrown its failure already.
    void LineLost(const QString& description);
};
