#include "platform/MemorySerialPort.h"

#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/AppError.h"
#include "platform/SerialPortQt.h"
#include "platform/System.h"

MemorySerialPort::MemorySerialPort(int comPort, QObject* parent)
    : ISerialPortControl(parent), mComPort(comPort) {}

MemorySerialPort::~MemorySerialPort() = default;

void MemorySerialPort::RequireOpen(const char* what) const {
    if (!mOpen)
        throw AppError(
            ErrNo::PortNotOpen,
            QStringLiteral("Operation valid only when the port is open (%1)").arg(QLatin1String(what)));
}

// Opening an open port throws; closing a closed one is a no-op. Scheduled deliveries are kept on
// close, so they still arrive if the port is open again when they fall due.
void MemorySerialPort::SetPortOpen(bool open) {
    if (open == mOpen) {
        if (open) throw AppError(ErrNo::PortOpen);
        return;
    }
    if (open) {
        // Counted before the injected failure, so OpenCount includes failed attempts.
        ++mOpenCount;
        if (mFailOpen) throw AppError(mFailOpen, QStringLiteral("Port cannot be opened"));
        mOpen = true;
    } else {
        mOpen = false;
        mIn.clear();
        mHeld.clear();
    }
}

void MemorySerialPort::SetSettings(const QString& settings) {
    // Parsing and printing normalise the text, e.g. "38400, n ,8,1" becomes "38400,N,8,1". On a
    // parse failure the exception leaves the old settings in place.
    mSettings = SerialSettings::Parse(settings).ToString();
}

void MemorySerialPort::SetHandshaking(int mode) {
    if (mode < 0 || mode > 3) throw AppError(ErrNo::PortSetting);
    mHandshaking = mode;
}

void MemorySerialPort::SetOutBufferSize(int size) {
    if (mOpen) throw AppError(ErrNo::PortOpen);
    if (size <= 0) throw AppError(ErrNo::PortSetting);
    mOutBufferSize = size;
}

void MemorySerialPort::SetInputLen(int len) {
    if (len < 0) throw AppError(ErrNo::PortSetting);
    mInputLen = len;
}

// Moves every entry whose due time has passed into the input, and drops it instead when the port
// is closed. It raises at most one notification per call however many entries were due.
void MemorySerialPort::DeliverDue() {
    if (mScheduled.empty()) return;
    const qint64 now = Sys::MonotonicMs();
    // Keep the order of scheduling among deliveries that are due together.
    std::vector<Scheduled> later;
    bool delivered = false;
    for (auto& s : mScheduled) {
        if (s.due <= now) {
            if (mOpen) mIn += s.bytes;
            delivered = true;
        } else {
            later.push_back(std::move(s));
        }
    }
    mScheduled.swap(later);
    if (delivered) ScheduleNotify();
}

int MemorySerialPort::InBufferCount() {
    RequireOpen("InBufferCount");
    DeliverDue();
    return mIn.size();
}

QString MemorySerialPort::Input() {
    RequireOpen("Input");
    DeliverDue();
    // An InputLen of 0 takes everything. For example, with InputLen 4 and 10 bytes waiting, 4 are
    // returned and 6 stay.
    const int n = mInputLen > 0 ? std::min<int>(mInputLen, mIn.size()) : mIn.size();
    const QByteArray taken = mIn.left(n);
    mIn.remove(0, n);
    const QString text = QString::fromLatin1(taken);
    if (!text.isEmpty()) emit InputRead(text);
    return text;
}

void MemorySerialPort::Output(const QString& text) {
    RequireOpen("Output");
    // The injected failure throws before anything is logged, held or answered.
    if (mFailWrite) throw AppError(mFailWrite, QStringLiteral("Write failed"));
    const QByteArray bytes = text.toLatin1();
    // Logged even for held or empty writes, so WriteSizes has one entry per successful Output
    // call.
    mWriteSizes.push_back(bytes.size());
    if (!text.isEmpty()) emit OutputWritten(text);
    if (mHold) {
        mHeld += bytes;
        return;
    }
    mWritten += bytes;
    if (mResponder) mResponder(*this, bytes);
}

int MemorySerialPort::OutBufferCount() {
    RequireOpen("OutBufferCount");
    // Only held output counts; unheld output is sent at once.
    return mHeld.size();
}

void MemorySerialPort::ClearOutBuffer() {
    RequireOpen("ClearOutBuffer");
    // Discarded bytes never reach Written or the responder.
    mHeld.clear();
}

void MemorySerialPort::SetRThreshold(int threshold) {
    if (threshold < 0) throw AppError(ErrNo::PortSetting);
    mRThreshold = threshold;
}

// Polls in naps of at most kWaitSliceMs, shortened to the next due delivery and never under 1 ms.
// For example, waiting 100 ms with a delivery due in 12 ms naps 5, 5 and 2 ms, then returns true.
// With ms 0 it checks once.
bool MemorySerialPort::WaitForInput(int ms) {
    RequireOpen("WaitForInput");
    const qint64 end = Sys::MonotonicMs() + std::max(ms, 0);
    for (;;) {
        DeliverDue();
        if (!mIn.isEmpty()) return true;
        const qint64 now = Sys::MonotonicMs();
        if (now >= end) return false;
        qint64 nap = std::min<qint64>(end - now, kWaitSliceMs);
        for (const auto& s : mScheduled)
            nap = std::min(nap, std::max<qint64>(s.due - now, 0));
        Sys::Sleep(static_cast<int>(std::max<qint64>(nap, 1)));
    }
}

bool MemorySerialPort::WaitForOutputDrained(int ms) {
    RequireOpen("WaitForOutputDrained");
    if (mHeld.isEmpty()) return true;
    // Held output only leaves through SetHoldOutput, so this sleeps the whole time and then
    // reports the buffer's state.
    Sys::Sleep(std::max(ms, 0));
    return mHeld.isEmpty();
}

void MemorySerialPort::PeerWrite(const QByteArray& bytes) {
    if (!mOpen || bytes.isEmpty()) return;
    mIn += bytes;
    ScheduleNotify();
}

void MemorySerialPort::PeerWriteAfter(int delayMs, const QByteArray& bytes) {
    // Queued even while closed; DeliverDue decides at the due time whether the port is open.
    mScheduled.push_back({Sys::MonotonicMs() + std::max(delayMs, 0), bytes});
    // So that an idle event loop sees it too, not only reads and waits.
    QTimer::singleShot(std::max(delayMs, 0), this, [this] { DeliverDue(); });
}

void MemorySerialPort::PostEvent(int eventCode) {
    // Queued, so handlers run from the event loop and never inside the caller.
    QMetaObject::invokeMethod(
        this, [this, eventCode] { emit OnComm(eventCode); }, Qt::QueuedConnection);
}

void MemorySerialPort::ScheduleNotify() {
    // Any further arrivals before the queued Notify runs share that single event.
    if (mNotifyPending) return;
    mNotifyPending = true;
    QMetaObject::invokeMethod(this, &MemorySerialPort::Notify, Qt::QueuedConnection);
}

void MemorySerialPort::Notify() {
    mNotifyPending = false;
    // The conditions are checked again here: input already read by then raises no event.
    if (mOpen && mRThreshold > 0 && !mIn.isEmpty()) emit OnComm(EvReceive);
}

MemorySerialPort::Responder MemorySerialPort::LineResponder(
    std::function<QByteArray(const QByteArray&)> answer) {
    // Shared, so every copy of the returned Responder keeps the same partial line.
    auto pending = std::make_shared<QByteArray>();
    return [pending, answer = std::move(answer)](MemorySerialPort& port, const QByteArray& written) {
        *pending += written;
        // Bytes after the last CR LF wait for later writes. For example, "AB" then "C\r\nD"
        // answers "ABC" and keeps "D".
        for (int end = pending->indexOf("\r\n"); end >= 0; end = pending->indexOf("\r\n")) {
            const QByteArray line = pending->left(end);
            pending->remove(0, end + 2);
            const QByteArray reply = answer(line);
            // Replies go through PeerWrite, so they are lost while the port is closed.
            if (!reply.isEmpty()) port.PeerWrite(reply);
        }
    };
}

QByteArray MemorySerialPort::TakeWritten() {
    QByteArray w;
    w.swap(mWritten);
    return w;
}

// Held output and input are untouched.
void MemorySerialPort::ClearLog() {
    mWritten.clear();
    mWriteSizes.clear();
}

void MemorySerialPort::SetHoldOutput(bool hold) {
    mHold = hold;
    // Releasing sends all held bytes in one responder call, as a single write would.
    if (!hold && !mHeld.isEmpty()) {
        QByteArray released;
        released.swap(mHeld);
        mWritten += released;
        if (mResponder) mResponder(*this, released);
    }
}
