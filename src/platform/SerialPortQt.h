#pragma once

#include <QSerialPort>
#include <cstdint>

#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"

// Parsed form of a settings text such as "38400,N,8,1" (stop bits 1, 1.5 or 2).
struct SerialSettings {
    int speed = 9600;
    QChar parity = QLatin1Char('N');  // N, O, E, M or S
    int dataBits = 8;
    double stopBits = 1;

    // Throws AppError(PortSetting) on a malformed or unsupported text.
    static SerialSettings Parse(const QString& text);
    QString ToString() const;
};

// The serial port control over a platform serial port.
//
// COMn is the port "COMn" on Windows; elsewhere the device named by the environment variable
// QX742_COMn when set, else /dev/ttyS(n-1).
//
// Characters "waiting to be sent" are those not yet on the line: Qt's buffer, the driver's queue,
// and what the line cannot have sent yet at its speed (a pseudo-terminal or an adapter that takes
// tens of KB at once reports them gone long before they are). Failures carry Japanese descriptions
// that name the port, e.g. "COM1 (/dev/ttyUSB0) が切断されました。".
class SerialPortQt : public ISerialPortControl {
    Q_OBJECT
public:
    static constexpr int kDefaultOutBufferSize = 512;

    explicit SerialPortQt(int comPort, QObject* parent = nullptr);
    ~SerialPortQt() override;

    // The device name that port COMn opens.
    static QString DeviceName(int comPort);

    int CommPort() const override { return mComPort; }
    bool PortOpen() const override;
    void SetPortOpen(bool open) override;
    QString Settings() const override { return mSettings.ToString(); }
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

private:
    void ApplySettings();
    void Check(bool ok, int errNo, const QString& what);
    void RequireOpen() const;
    // A failure of this port in the operator's language; `e` says what went wrong.
    AppError Failure(int errNo, QSerialPort::SerialPortError e, const QString& detail = QString()) const;
    int DriverQueue() const;
    int LineBacklog() const;
    void PollInput();
    void OnReadyRead();
    // Closes a port whose device went away and queues LineLost; a later call only announces it.
    void LoseLine(const AppError& failure);
    AppError LostLineFailure(int errNo, QSerialPort::SerialPortError e) const;
    void AnnounceLostLine();
    // True for a failure of a device that has gone away; a read that merely found nothing is
    // forgiven and the port's read notice switched back on.
    bool LineIsGone(QSerialPort::SerialPortError e);
    bool DeviceHungUp() const;
    void Notify();

    int mComPort;
    QString mDevice;  // what COMn opened, for the failure texts
    // The port, with a way to switch its read notice back on after a read that found nothing.
    class Port : public QSerialPort {
    public:
        void RearmRead() { readData(nullptr, 0); }
    };
    Port mPort;
    int64_t mLineFreeAtUs = 0;  // when the line has sent everything handed to it, at its speed
    SerialSettings mSettings;
    int mHandshaking = 0;
    int mOutBufferSize = kDefaultOutBufferSize;
    int mInputLen = 0;
    int mRThreshold = 0;
    bool mNotifyPending = false;
    bool mLostQueued = false;
    bool mReopenedSinceLoss = false;
    QString mLostDescription;
};
