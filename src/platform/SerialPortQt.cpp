#include "platform/SerialPortQt.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/AppError.h"
#include "platform/PortAccess.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#endif

namespace {

// A wait for the driver's queue naps this long first, doubling up to the longest nap: a short
// command is usually taken by the far end within microseconds, a long text takes its line time.
constexpr int kDrainFirstNapUs = 50;
constexpr int kDrainLongestNapUs = 5000;
// Characters of the line's estimated backlog that do not count as waiting: a command line is not
// held back by the few characters the line is still sending (its reply cannot come sooner anyway).
constexpr int kBacklogSlackChars = 16;
// Writes shorter than this (command lines) add no estimated line time: what a system that takes
// kilobytes at once hides is the line time of long texts; a short command's line time only delays
// the exchange (its reply cannot come sooner anyway), and back-to-back queries would otherwise be
// paced at the line rate by the estimate alone.
constexpr int kBacklogMinChars = 64;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Line time of one character: a start bit, the data bits, the parity bit and the stop bits.
double CharacterUs(const SerialSettings& s) {
    const double bits = 1 + s.dataBits + (s.parity == QLatin1Char('N') ? 0 : 1) + s.stopBits;
    return bits * 1e6 / std::max(s.speed, 1);
}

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
            mLostDescription = LostLineFailure(ErrNo::PortRead, e).Description();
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

// End of file on a serial line is a hang-up: the device has gone, whatever the read calls it.
AppError SerialPortQt::LostLineFailure(int errNo, QSerialPort::SerialPortError e) const {
    return Failure(errNo, e == QSerialPort::WriteError ? e : QSerialPort::ResourceError);
}

void SerialPortQt::LoseLine(const AppError& failure) {
    if (mPort.isOpen()) mPort.close();
    mPort.clearError();
    mLostDescription = failure.Description();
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

AppError SerialPortQt::Failure(int errNo, QSerialPort::SerialPortError e, const QString& detail) const {
    const QString port = QStringLiteral("COM%1 (%2)").arg(mComPort).arg(mDevice.isEmpty() ? DeviceName(mComPort)
                                                                                          : mDevice);
    QString text;
    switch (e) {
        case QSerialPort::DeviceNotFoundError: text = QStringLiteral("%1 が見つかりません。"); break;
        case QSerialPort::PermissionError:
            text = QStringLiteral("%1 を開けません。アクセスが拒否されたか、他のプログラムが使用中です。");
            break;
        case QSerialPort::OpenError: text = QStringLiteral("%1 は既に開かれています。"); break;
        case QSerialPort::NotOpenError: text = QStringLiteral("%1 が開かれていません。"); break;
        case QSerialPort::ResourceError: text = QStringLiteral("%1 が切断されました。"); break;
        case QSerialPort::WriteError: text = QStringLiteral("%1 への書き込みに失敗しました。"); break;
        case QSerialPort::ReadError: text = QStringLiteral("%1 からの読み込みに失敗しました。"); break;
        case QSerialPort::TimeoutError: text = QStringLiteral("%1 の応答がタイムアウトしました。"); break;
        case QSerialPort::UnsupportedOperationError:
            text = QStringLiteral("%1 はこの設定に対応していません。");
            break;
        default: text = QStringLiteral("%1 でエラーが発生しました。"); break;
    }
    text = text.arg(port);
    if (!detail.isEmpty()) text += QStringLiteral(" (") + detail + QStringLiteral(")");
    return AppError(errNo, text);
}

bool SerialPortQt::PortOpen() const {
    return mPort.isOpen();
}

void SerialPortQt::RequireOpen() const {
    if (!mPort.isOpen()) throw Failure(ErrNo::PortNotOpen, QSerialPort::NotOpenError);
}

// A setter's failure, unless it is only that the line cannot do it (DTR/RTS on a pseudo-terminal).
void SerialPortQt::Check(bool ok, int errNo, const QString& what) {
    const QSerialPort::SerialPortError e = mPort.error();
    if (ok || e == QSerialPort::NoError || e == QSerialPort::UnsupportedOperationError) {
        mPort.clearError();
        return;
    }
    mPort.clearError();
    throw Failure(errNo, e, what);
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

    Check(mPort.setBaudRate(mSettings.speed), ErrNo::PortSetting, QStringLiteral("通信速度"));
    Check(mPort.setParity(parity), ErrNo::PortSetting, QStringLiteral("パリティ"));
    Check(mPort.setDataBits(static_cast<QSerialPort::DataBits>(mSettings.dataBits)), ErrNo::PortSetting,
          QStringLiteral("データビット"));
    Check(mPort.setStopBits(stop), ErrNo::PortSetting, QStringLiteral("ストップビット"));
    Check(mPort.setFlowControl(flow), ErrNo::PortSetting, QStringLiteral("フロー制御"));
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
    mDevice = DeviceName(mComPort);
    // The port's lock goes by the device itself: a link to it and its own name are one port.
    const QString device = QFileInfo(mDevice).canonicalFilePath();
    mPort.setPortName(device.isEmpty() ? mDevice : device);
    if (mLostQueued) mReopenedSinceLoss = true;
    ApplySettings();
    if (!mPort.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError e = mPort.error();
        mPort.clearError();
        // A device the user may not open says why, and how to fix it, in the user's words.
        // (The same error also reports a device in use: only a device the user may not write is
        // refused for want of permission.)
        const QFileInfo info(mDevice);
        if (e == QSerialPort::PermissionError && info.exists() && !(info.isReadable() && info.isWritable()))
            throw AppError(ErrNo::PortDenied, PortAccess::DeniedDescription(mDevice));
        int errNo = ErrNo::PortSetting;
        if (e == QSerialPort::DeviceNotFoundError) errNo = ErrNo::PortInvalid;
        if (e == QSerialPort::PermissionError || e == QSerialPort::OpenError) errNo = ErrNo::PortOpen;
        throw Failure(errNo, e);
    }
    mPort.clearError();
    mLineFreeAtUs = 0;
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
        const AppError failure = LostLineFailure(ErrNo::PortRead, e);
        LoseLine(failure);
        throw failure;
    }
    mPort.clearError();
}

int SerialPortQt::InBufferCount() {
    RequireOpen();
    PollInput();
    return static_cast<int>(mPort.bytesAvailable());
}

QString SerialPortQt::Input() {
    RequireOpen();
    PollInput();
    const QByteArray bytes = mInputLen > 0 ? mPort.read(mInputLen) : mPort.readAll();
    const QString text = QString::fromLatin1(bytes);
    if (!text.isEmpty()) emit InputRead(text);
    return text;
}

void SerialPortQt::Output(const QString& text) {
    RequireOpen();
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty()) return;
    if (mPort.write(bytes) != bytes.size()) {
        const QSerialPort::SerialPortError e = mPort.error();
        mPort.clearError();
        throw Failure(ErrNo::PortWrite, e == QSerialPort::NoError ? QSerialPort::WriteError : e);
    }
    // The line sends one character after another from now, or from when it is done with the last.
    if (bytes.size() >= kBacklogMinChars) {
        const int64_t now = NowUs();
        mLineFreeAtUs =
            std::max(mLineFreeAtUs, now) + static_cast<int64_t>(bytes.size() * CharacterUs(mSettings));
    }
    // Handed to the system now, not when an event loop next looks: a stop must not wait for one.
    mPort.flush();
    mPort.clearError();
    emit OutputWritten(text);
}

// Bytes the system holds for the line and has not sent (0 where it cannot tell).
int SerialPortQt::DriverQueue() const {
#if defined(Q_OS_WIN)
    COMSTAT stat{};
    DWORD errors = 0;
    if (ClearCommError(mPort.handle(), &errors, &stat)) return static_cast<int>(stat.cbOutQue);
    return 0;
#elif defined(Q_OS_UNIX)
    int queued = 0;
    if (::ioctl(mPort.handle(), TIOCOUTQ, &queued) == 0) return std::max(queued, 0);
    return 0;
#else
    return 0;
#endif
}

// Bytes handed over that the line cannot have sent yet at its speed.
int SerialPortQt::LineBacklog() const {
    const int64_t left = mLineFreeAtUs - NowUs();
    if (left <= 0) return 0;
    return static_cast<int>(std::ceil(static_cast<double>(left) / CharacterUs(mSettings)));
}

int SerialPortQt::OutBufferCount() {
    RequireOpen();
    const int held = static_cast<int>(mPort.bytesToWrite()) + DriverQueue();
    return std::max(held, LineBacklog() - kBacklogSlackChars);
}

void SerialPortQt::ClearOutBuffer() {
    RequireOpen();
    mPort.clear(QSerialPort::Output);
    mPort.clearError();
    mLineFreeAtUs = 0;  // the driver's queue is discarded with it
}

bool SerialPortQt::WaitForInput(int ms) {
    RequireOpen();
    if (mPort.bytesAvailable() > 0) return true;
    mPort.waitForReadyRead(qMax(ms, 0));
    const QSerialPort::SerialPortError e = mPort.error();
    // A line that has hung up (the device is gone) reads as end of file, a read error: the port
    // is closed at once, so the command that waits here ends now and the controller is no longer
    // connected.
    if (LineIsGone(e)) {
        const AppError failure = LostLineFailure(ErrNo::PortRead, e);
        LoseLine(failure);
        throw failure;
    }
    mPort.clearError();
    return mPort.bytesAvailable() > 0;
}

bool SerialPortQt::WaitForOutputDrained(int ms) {
    RequireOpen();
    if (mPort.bytesToWrite() > 0) {
        mPort.waitForBytesWritten(qMax(ms, 0));
        const QSerialPort::SerialPortError e = mPort.error();
        // The wait also reads: a hung-up line shows up as a read error and never drains.
        if (LineIsGone(e)) {
            const AppError failure = LostLineFailure(ErrNo::PortWrite, e);
            LoseLine(failure);
            throw failure;
        }
        mPort.clearError();
    } else if (ms > 0) {
        // The system holds the rest: nothing to wait on but the clock.
        const int64_t until = NowUs() + int64_t(ms) * 1000;
        int napUs = kDrainFirstNapUs;
        while (OutBufferCount() > 0) {
            const int64_t left = until - NowUs();
            if (left <= 0) return false;
            QThread::usleep(static_cast<unsigned long>(std::min<int64_t>(napUs, left)));
            napUs = std::min(napUs * 2, kDrainLongestNapUs);
        }
    }
    return OutBufferCount() == 0;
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
