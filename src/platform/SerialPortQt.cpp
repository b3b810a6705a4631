#include "platform/SerialPortQt.h"

#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#endif

#include "platform/AppError.h"
#include "platform/PortAccess.h"

namespace {

AppError SettingError(const QString& what) {
    return AppError(ErrNo::PortSetting, ErrNo::Description(ErrNo::PortSetting) + QStringLiteral(" ") + what);
}

}  // namespace

SerialSettings SerialSettings::Parse(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) throw SettingError(text);
    SerialSettings s;
    bool ok = false;
    s.speed = parts[0].trimmed().toInt(&ok);
    if (!ok || s.speed <= 0) throw SettingError(text);
    const QString parity = parts[1].trimmed().toUpper();
    if (parity.size() != 1 || !QStringLiteral("NOEMS").contains(parity)) throw SettingError(text);
    s.parity = parity[0];
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8) throw SettingError(text);
    s.stopBits = parts[3].trimmed().toDouble(&ok);
    if (!ok || (s.stopBits != 1 && s.stopBits != 1.5 && s.stopBits != 2)) throw SettingError(text);
    return s;
}

QString SerialSettings::ToString() const {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(speed)
        .arg(parity)
        .arg(dataBits)
        .arg(stopBits == 1.5 ? QStringLiteral("1.5") : QString::number(static_cast<int>(stopBits)));
}

SerialPortQt::SerialPortQt(int comPort, QObject* parent) : ISerialPortControl(parent), mComPort(comPort) {
    mPort.setPortName(DeviceName(comPort));
    // readyRead is also emitted synchronously inside the port's waits; receive events must
    // reach handlers only through the event loop, so it only posts a notification.
    connect(&mPort, &QSerialPort::readyRead, this, &SerialPortQt::OnReadyRead);
    // A device that went away (hang-up, unplugged adapter) keeps its read notifier firing and
    // would hold a core busy while idle: whatever the failure is called (a hang-up reads as a read
    // error on some lines), the port is closed from the event loop, never inside the port's own
    // wait, and LineLost tells the controller and the windows.
    connect(
        &mPort, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError e) {
            if (!LineIsGone(e) || mLostQueued) return;
            mLostQueued = true;
            mLostDescription = mPort.errorString();
            QMetaObject::invokeMethod(this, &SerialPortQt::AnnounceLostLine, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

bool SerialPortQt::LineIsGone(QSerialPort::SerialPortError e) {
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError && e != QSerialPort::WriteError) return false;
    if (DeviceHungUp()) return true;
    // A read notice whose bytes a wait of ours had already taken reads nothing ("try again"),
    // which the port reports like a vanished device and answers by muting its read notice.
    mPort.clearError();
    if (mPort.isOpen()) mPort.RearmRead();
    return false;
}

bool SerialPortQt::DeviceHungUp() const {
#ifdef Q_OS_UNIX
    if (!mPort.isOpen()) return false;
    pollfd p{};
    p.fd = mPort.handle();
    p.events = POLLIN;
    if (::poll(&p, 1, 0) < 0) return errno != EINTR;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}

void SerialPortQt::LoseLine(const QString& description) {
    if (mPort.isOpen()) mPort.close();
    mPort.clearError();
    mLostDescription = description;
    if (mLostQueued) return;
    mLostQueued = true;
    QMetaObject::invokeMethod(this, &SerialPortQt::AnnounceLostLine, Qt::QueuedConnection);
}

void SerialPortQt::AnnounceLostLine() {
    mLostQueued = false;
    // A line reopened since (a new connection test) is not the one that was lost.
    if (std::exchange(mReopenedSinceLoss, false)) return;
    if (mPort.isOpen()) mPort.close();
    mPort.clearError();
    emit LineLost(std::exchange(mLostDescription, QString()));
}

SerialPortQt::~SerialPortQt() {
    if (mPort.isOpen()) mPort.close();
}

QString SerialPortQt::DeviceName(int comPort) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comPort);
#else
    const QByteArray var = QByteArray("QX742_COM") + QByteArray::number(comPort);
    const QString named = qEnvironmentVariable(var.constData());
    if (!named.isEmpty()) return named;
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
#endif
}

bool SerialPortQt::PortOpen() const {
    return mPort.isOpen();
}

void SerialPortQt::RequireOpen(const char* what) const {
    if (!mPort.isOpen())
        throw AppError(
            ErrNo::PortNotOpen,
            QStringLiteral("Operation valid only when the port is open (%1)").arg(QLatin1String(what)));
}

// A setter's failure, unless it is only that the line cannot do it (DTR/RTS on a pseudo-terminal).
void SerialPortQt::Check(bool ok, int errNo, const char* what) {
    const QSerialPort::SerialPortError e = mPort.error();
    if (ok || e == QSerialPort::NoError || e == QSerialPort::UnsupportedOperationError) {
        mPort.clearError();
        return;
    }
    const QString text = mPort.errorString();
    mPort.clearError();
    throw AppError(errNo, QStringLiteral("%1: %2").arg(QLatin1String(what), text));
}

void SerialPortQt::ApplySettings() {
    static const struct {
        char letter;
        QSerialPort::Parity parity;
    } parities[] = {{'N', QSerialPort::NoParity},
                    {'O', QSerialPort::OddParity},
                    {'E', QSerialPort::EvenParity},
                    {'M', QSerialPort::MarkParity},
                    {'S', QSerialPort::SpaceParity}};
    QSerialPort::Parity parity = QSerialPort::NoParity;
    for (const auto& p : parities)
        if (mSettings.parity == QLatin1Char(p.letter)) parity = p.parity;
    const QSerialPort::StopBits stop = mSettings.stopBits == 1.5 ? QSerialPort::OneAndHalfStop
                                       : mSettings.stopBits == 2 ? QSerialPort::TwoStop
                                                                 : QSerialPort::OneStop;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mHandshaking == 1) flow = QSerialPort::SoftwareControl;
    // The port offers no combined mode; RTS/CTS is the one that holds the line.
    if (mHandshaking >= 2) flow = QSerialPort::HardwareControl;

    Check(mPort.setBaudRate(mSettings.speed), ErrNo::PortSetting, "speed");
    Check(mPort.setParity(parity), ErrNo::PortSetting, "parity");
    Check(mPort.setDataBits(static_cast<QSerialPort::DataBits>(mSettings.dataBits)), ErrNo::PortSetting,
          "data bits");
    Check(mPort.setStopBits(stop), ErrNo::PortSetting, "stop bits");
    Check(mPort.setFlowControl(flow), ErrNo::PortSetting, "flow control");
}

void SerialPortQt::SetPortOpen(bool open) {
    if (open == mPort.isOpen()) {
        if (open) throw AppError(ErrNo::PortOpen);
        return;
    }
    if (!open) {
        mPort.close();
        mPort.clearError();
        return;
    }
    mPort.setPortName(DeviceName(mComPort));
    if (mLostQueued) mReopenedSinceLoss = true;
    ApplySettings();
    if (!mPort.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError e = mPort.error();
        const QString text = mPort.errorString();
        mPort.clearError();
        // A device the user may not open says why, and how to fix it, in the user's words.
        // (The same error also reports a device in use: only a device the user may not write is
        // refused for want of permission.)
        const QString device = DeviceName(mComPort);
        const QFileInfo info(device);
        if (e == QSerialPort::PermissionError && info.exists() && !(info.isReadable() && info.isWritable()))
            throw AppError(ErrNo::PortDenied, PortAccess::DeniedDescription(device));
        int errNo = ErrNo::PortSetting;
        if (e == QSerialPort::DeviceNotFoundError) errNo = ErrNo::PortInvalid;
        if (e == QSerialPort::PermissionError || e == QSerialPort::OpenError) errNo = ErrNo::PortOpen;
        throw AppError(errNo, QStringLiteral("COM%1 (%2): %3").arg(mComPort).arg(mPort.portName(), text));
    }
    mPort.clearError();
}

void SerialPortQt::SetSettings(const QString& settings) {
    mSettings = SerialSettings::Parse(settings);
    if (mPort.isOpen()) ApplySettings();
}

void SerialPortQt::SetHandshaking(int mode) {
    if (mode < 0 || mode > 3) throw AppError(ErrNo::PortSetting);
    mHandshaking = mode;
    if (mPort.isOpen()) ApplySettings();
}

void SerialPortQt::SetOutBufferSize(int size) {
    if (mPort.isOpen()) throw AppError(ErrNo::PortOpen);
    if (size <= 0) throw AppError(ErrNo::PortSetting);
    mOutBufferSize = size;
}

void SerialPortQt::SetInputLen(int len) {
    if (len < 0) throw AppError(ErrNo::PortSetting);
    mInputLen = len;
}

void SerialPortQt::SetRThreshold(int threshold) {
    if (threshold < 0) throw AppError(ErrNo::PortSetting);
    mRThreshold = threshold;
}

// Takes in what the line delivered even when no event loop runs.
void SerialPortQt::PollInput() {
    mPort.waitForReadyRead(0);
    const QSerialPort::SerialPortError e = mPort.error();
    if (LineIsGone(e)) {
        const QString text = mPort.errorString();
        LoseLine(text);
        throw AppError(ErrNo::PortRead, text);
    }
    mPort.clearError();
}

int SerialPortQt::InBufferCount() {
    RequireOpen("InBufferCount");
    PollInput();
    return static_cast<int>(mPort.bytesAvailable());
}

QString SerialPortQt::Input() {
    RequireOpen("Input");
    PollInput();
    const QByteArray bytes = mInputLen > 0 ? mPort.read(mInputLen) : mPort.readAll();
    const QString text = QString::fromLatin1(bytes);
    if (!text.isEmpty()) emit InputRead(text);
    return text;
}

void SerialPortQt::Output(const QString& text) {
    RequireOpen("Output");
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty()) return;
    if (mPort.write(bytes) != bytes.size()) {
        const QString reason = mPort.errorString();
        mPort.clearError();
        throw AppError(ErrNo::PortWrite, reason);
    }
}

int SerialPortQt::OutBufferCount() {
    RequireOpen("OutBufferCount");
    return static_cast<int>(mPort.bytesToWrite());
}

void SerialPortQt::ClearOutBuffer() {
    RequireOpen("ClearOutBuffer");
    mPort.clear(QSerialPort::Output);
    mPort.clearError();
}

bool SerialPortQt::WaitForInput(int ms) {
    RequireOpen("WaitForInput");
    if (mPort.bytesAvailable() > 0) return true;
    mPort.waitForReadyRead(qMax(ms, 0));
    const QSerialPort::SerialPortError e = mPort.error();
    // A line that has hung up (the device is gone) reads as end of file, a read error: the port
    // is closed at once, so the command that waits here ends now and the controller is no longer
    // connected.
    if (LineIsGone(e)) {
        const QString text = mPort.errorString();
        LoseLine(text);
        throw AppError(ErrNo::PortRead, text);
    }
    mPort.clearError();
    return mPort.bytesAvailable() > 0;
}

bool SerialPortQt::WaitForOutputDrained(int ms) {
    RequireOpen("WaitForOutputDrained");
    if (mPort.bytesToWrite() == 0) return true;
    mPort.waitForBytesWritten(qMax(ms, 0));
    const QSerialPort::SerialPortError e = mPort.error();
    // The wait also reads: a hung-up line shows up as a read error and never drains.
    if (LineIsGone(e)) {
        const QString text = mPort.errorString();
        LoseLine(text);
        throw AppError(ErrNo::PortWrite, text);
    }
    mPort.clearError();
    return mPort.bytesToWrite() == 0;
}

void SerialPortQt::OnReadyRead() {
    if (mNotifyPending) return;
    mNotifyPending = true;
    QMetaObject::invokeMethod(this, &SerialPortQt::Notify, Qt::QueuedConnection);
}

void SerialPortQt::Notify() {
    mNotifyPending = false;
    if (mPort.isOpen() && mRThreshold > 0 && mPort.bytesAvailable() > 0) emit OnComm(EvReceive);
}
