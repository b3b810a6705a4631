#include <QTimer>
#include <algorithm>
#include <utility>

#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "device/JogControl.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "serial/CommandScope.h"
#include "serial/LineWait.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"
#include "serial/TimeValue.h"

namespace {
const QString kStatusQuery = QStringLiteral("!:");
const QString kVersionQuery = QStringLiteral("V:");
constexpr int kCommResParameter = 1;  // "COMM RES": the controller's echo of commands
const QString kCommResOff = QStringLiteral("OFF");

// A status reply that came back at once is not waited for again before the next slice: the poll
// of WaitNotBusy must not spin a core against a port that answers nothing immediately. Each
// query costs the tool two wake-ups, so a controller that stays busy past the first moments (a
// long move) is asked less often; a short command is still seen ready within one fast slice.
constexpr qint64 kMinPollMs = 10;
constexpr qint64 kFastPollPeriodMs = 500;
constexpr qint64 kSlowPollMs = 50;

qint64 PollIntervalMs(qint64 waitedMs) {
    return waitedMs < kFastPollPeriodMs ? kMinPollMs : kSlowPollMs;
}

const QString kMsgOpenFailed = QStringLiteral("COMポートのOPENに失敗しました。");
const QString kMsgInterlock = QStringLiteral("QX-742はインターロック状態です。");
const QString kMsgBusy = QStringLiteral("QX-742がBUSYです。");
const QString kMsgNoReply = QStringLiteral("QX-742から応答がありません。");
const QString kMsgNoPort = QStringLiteral("COMポートが割り当てられていません。");
const QString kMsgStopNotSent = QStringLiteral("停止コマンドを送信できません。");
const QString kMsgStopHeld =
    QStringLiteral("停止コマンドを送信できません。QX-742が受信していません（通信線の保持）。");
const QString kMsgStopLost = QStringLiteral("停止コマンドが送信されないまま通信が切断されました。");

int gConnectTestPauseMs = CQX742::kConnectTestPauseMs;

// Tells whoever listens when a scope ends that the connection may have changed.
class ConnectionNotice {
public:
    explicit ConnectionNotice(DeviceEvents& events) : mEvents(events) {}
    ~ConnectionNotice() { emit mEvents.ConnectionChanged(); }

private:
    DeviceEvents& mEvents;
};

}  // namespace

int CQX742::ConnectTestPauseMs() {
    return gConnectTestPauseMs;
}

void CQX742::SetConnectTestPauseMs(int ms) {
    gConnectTestPauseMs = ms > 0 ? ms : kConnectTestPauseMs;
}

bool CQX742::PortIsOpen() const {
    return mPort && mPort->PortOpen();
}

CQX742::LineHold::LineHold(CQX742& device) : mDevice(device) {
    if (mDevice.mLineHolds++ == 0) mDevice.mHoldEventDepth = Sys::EventDepth();
}

CQX742::LineHold::~LineHold() {
    --mDevice.mLineHolds;
}

const QString& CQX742::MsgLineHeld() {
    static const QString text = QStringLiteral("QX-742は他の通信の応答待ちです。");
    return text;
}

bool CQX742::RefuseHeldLine() {
    if (mLineHolds == 0 || Sys::EventDepth() <= mHoldEventDepth) return false;
    mErrMsg = MsgLineHeld();
    return true;
}

CQX742::MotionScope::MotionScope(CQX742& device, unsigned axes) : mDevice(device) {
    if (mDevice.mMotionDepth++ > 0) return;
    mDevice.mMotionAxes = axes;
    mDevice.mStoppedAxes = 0;
}

CQX742::MotionScope::~MotionScope() {
    if (--mDevice.mMotionDepth == 0) mDevice.mMotionAxes = 0;
}

const QString& CQX742::MsgStopStillPending() {
    static const QString text = QStringLiteral(
        "停止コマンドがまだ送信されていません（QX-742が受信していません）。送信されるまで接続テストは行えません。");
    return text;
}

bool CQX742::LetStopGo(int ms) {
    if (!PortIsOpen()) return !StopPending();
    // Part of a close or a quit: no events, nothing but the clock or a vanished port ends it.
    LineWait wait(Sys::MonotonicMs() + std::max(ms, 0), WaitPolicy{false, false, false, true}, mPort);
    try {
        wait.Until([this] { return !StopPending(); }, WaitOn::Output);
    } catch (const AppError&) {
    }
    return !StopPending();
}

const QString& CQX742::MsgStopLostAtClose() {
    static const QString text = QStringLiteral(
        "停止コマンドを送信できないまま通信を終了しました。QX-742の軸が動いている可能性があります。");
    return text;
}

void CQX742::ClosePortKeepingStop() {
    if (!mPort) return;
    if (PortIsOpen() && StopPending() && !LetStopGo(kStopCloseWaitMs)) {
        mStopLost = true;
        RaiseStopAlarm(MsgStopLostAtClose());
    }
    ClosePort(mPort);
}

const QString& CQX742::MsgStopInImage() {
    static const QString text =
        QStringLiteral("ファームウエア更新中は停止コマンドを送信しません（更新中は軸は動きません）。");
    return text;
}

bool CQX742::ConnectTest() {
    return ConnectTestAs(false);
}

bool CQX742::ConnectTestForStop() {
    return ConnectTestAs(true);
}

bool CQX742::ConnectTestAs(bool busyConnects) {
    if (RefuseHeldLine()) return false;
    // A jog running on the old connection ends before the port is opened again; its stop gets the
    // moment OpenPort gives waiting output, and the operator hears of it if that is not enough.
    mJog->Release();
    // A stop still on its way keeps the port: reopening it would drop the stop while the axes run.
    if (StopPending() && PortIsOpen() && !WaitUrgentLinesSent(mPort, kCloseDrainMs)) {
        mErrMsg = MsgStopStillPending();
        return false;
    }
    LineHold hold(*this);
    ConnectionNotice notice(*mEvents);
    mEnabled = false;
    // A reopened line may lead to a restarted controller: no speed counts as applied.
    for (auto& axis : mAxes)
        if (axis) axis->ForgetSpeedLevel();
    if (!mPort) {
        mErrMsg = kMsgNoPort;
        return false;
    }
    if (!OpenPort(mPort, mCOMSpeed, mParity, mDatabit, mStopbit, mHandshaking)) {
        mErrMsg = kMsgOpenFailed;
        // A device the user may not open: the operator learns which group to join.
        if (CommError == ErrNo::PortDenied) mErrMsg += OpenPortFailure();
        return false;
    }
    // Events run in the pause, so that a quit ends the test at once.
    if (!PauseLettingEventsRun(gConnectTestPauseMs)) return false;
    ClearBuffers(mPort);

    // A line that went away during a query is no connection (IsBusyEx answers "ready" for a
    // closed port).
    const auto lineGone = [this] {
        if (PortIsOpen()) return false;
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_ConnectTest] "), AppError(CommError ? CommError : ErrNo::PortRead));
        return true;
    };
    mLostLine.clear();
    int state = IsBusyEx();
    if (lineGone()) return false;
    if (state == -1) {
        // No reply: the controller may be inside a data block that an earlier session left open
        // (its quit cut it on a held line) and have taken the query as data. A lone end mark closes
        // the block (a controller outside one ignores it); the pause lets it store what it had.
        SendTextUntil(mPort, QString(QChar(kEndOfBlock)), Sys::MonotonicMs() + TimeValueToMs(mTimeOut));
        if (!PauseLettingEventsRun(kBlockCloseSettleMs)) return false;
    }
    if (state == 1 || state == -1) state = IsBusyEx();
    if (lineGone()) return false;
    if (state == 0) {
        DisableCommRes();
        mEnabled = true;
        mNeedsRestart = false;
        if (std::exchange(mStopLost, false) && std::exchange(mStopAlarmed, false))
            emit mEvents->StopAlarmCleared();
        return true;
    }
    mErrMsg = StateText(state);
    if (state != 1 || !busyConnects) return false;
    // Stopping the motion is why the line is opened. The controller's echo setting is left to the
    // next test that finds it ready.
    mEnabled = true;
    return true;
}

QString CQX742::StateText(int state) {
    switch (state) {
        case 0:
            return QString();
        case 1:
            return kMsgBusy;
        case 2:
            return kMsgInterlock;
        default:
            return kMsgNoReply;
    }
}

void CQX742::DisableCommRes() {
    DataBlockScope block(mPort);
    SendText(mPort,
             QStringLiteral("F:M") + QString::number(kCommResParameter) + QStringLiteral("D") + mDelimiter);
    Sys::DoEvents();
    SendText(mPort, kCommResOff);
    SendEndMark(mPort, QString(QChar(kEndOfBlock)));
}

QString CQX742::Query(const QString& command) {
    LineHold hold(*this);
    // Input already waiting cannot be the reply to a query not yet sent (a late "COMP", a reply
    // whose query gave up): it is read away, unless a watch of a program run or an update owns it.
    try {
        PortSlots* portSlots = PortSlots::Instance();
        const int slot = portSlots ? portSlots->SlotOf(mPort) : -1;
        const bool watched = slot >= 0 && portSlots->HandleObj(slot) != nullptr;
        if (!watched && mPort && mPort->PortOpen() && mPort->InBufferCount() > 0) mPort->Input();
    } catch (const AppError&) {
    }
    const qint64 timeOutMs = TimeValueToMs(mTimeOut);
    SendTextUntil(mPort, command + mDelimiter, Sys::MonotonicMs() + timeOutMs);
    // Not taken by the controller within its reply time: no reply, and none later. (A cancel or a
    // quit has dropped it already.)
    if (LastWaitEnd() == WaitEnd::TimedOut) DropUnsent(mPort);
    if (LastWaitEnd() != WaitEnd::Done || CommError != 0) return QString();
    return ReadLine(mPort, mDelimiter, mTimeOut, false);
}

bool CQX742::IsBusy() {
    if (!PortIsOpen() || RefuseHeldLine()) return false;
    try {
        const QString reply = Query(kStatusQuery);
        return reply.startsWith(QLatin1Char('B'));
    } catch (...) {
        return false;
    }
}

int CQX742::IsBusyEx() {
    if (!PortIsOpen()) return 0;
    if (RefuseHeldLine()) return -1;
    try {
        const QString reply = Query(kStatusQuery);
        if (reply.isEmpty()) return -1;
        switch (reply.at(0).unicode()) {
            case 'B':
                return 1;
            case 'I':
                return 2;
            default:
                return 0;
        }
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_IsBusyEx] "), CurrentFailure());
        return -1;
    }
}

bool CQX742::WaitNotBusy() {
    if (!Enabled() || RefuseHeldLine()) return false;
    CommandScope scope;
    const qint64 begun = Sys::MonotonicMs();
    const qint64 deadline = begun + TimeValueToMs(mStopTimeOut);
    do {
        const qint64 started = Sys::MonotonicMs();
        Sys::DoEvents();
        // A cancel or a quit ends the wait at its next slice, not after StopTimeOut.
        if (StopRequested()) return false;
        // Between two queries another command may use the line; within one it may not.
        const QString reply = Query(kStatusQuery);
        if (reply.startsWith(QLatin1Char('R'))) return true;
        // A cancel, a quit, or a line gone meanwhile: the wait ends here.
        if (StopRequested() || !PortIsOpen()) return false;
        LineWait pause(started + PollIntervalMs(started - begun), WaitPolicy{}, mPort);
        while (pause.Step()) {
        }
        if (pause.End() != WaitEnd::TimedOut) return false;
    } while (Sys::MonotonicMs() <= deadline);
    return false;
}

QString CQX742::GetFirmwareVerion() {
    if (!mEnabled || RefuseHeldLine()) return QString();
    return Query(kVersionQuery);
}

bool CQX742::WriteToDevice(const QString& vWrite) {
    // A stop asked for during a motion command: nothing more of that command goes out.
    if (MotionStopped()) return false;
    if (!PortIsOpen() || RefuseHeldLine()) return false;
    if (mWriteLimitAt < 0) {
        SendText(mPort, vWrite + mDelimiter);
    } else {
        SendTextUntil(mPort, vWrite + mDelimiter, mWriteLimitAt);
        // Given up: it must not start anything later.
        if (LastWaitEnd() == WaitEnd::TimedOut) DropUnsent(mPort);
    }
    return CommError == 0 && LastWaitEnd() == WaitEnd::Done;
}

CQX742::WriteLimit::WriteLimit(CQX742& device, qint64 atMs) : mDevice(device), mOuter(device.mWriteLimitAt) {
    mDevice.mWriteLimitAt = mOuter < 0 ? atMs : std::min(mOuter, atMs);
}

CQX742::WriteLimit::~WriteLimit() {
    mDevice.mWriteLimitAt = mOuter;
}

qint64 CQX742::ReplyTimeOutMs() const {
    return TimeValueToMs(mTimeOut);
}

QString CQX742::ReadFromDevice() {
    if (!PortIsOpen() || RefuseHeldLine()) return QString();
    return ReadLine(mPort, mDelimiter, mTimeOut, false);
}

QString CQX742::SendCommand(const QString& vData) {
    // The terminal's line would land in the middle of a held exchange.
    if (!mPort || LineHeld()) return QString();
    // In Shift-JIS like the tool's files, one byte per character on the port (half-width katakana).
    SendText(mPort, TextCodec::FromWire(TextCodec::ToCp932(vData.toUpper())) + mDelimiter);
    // Every arrival must raise a receive event so that the reply reaches the terminal.
    if (mPort->RThreshold() == 0) mPort->SetRThreshold(1);
    return QString();
}

// --- Stops

bool CQX742::SendStop(int vAxis, bool vIsEmergency) {
    QString command = QStringLiteral("L:W");
    if (vIsEmergency)
        command = QStringLiteral("L:E");
    else if (vAxis >= 1 && vAxis <= kAxesCount)
        command = QStringLiteral("L:") + QString::number(vAxis);
    try {
        if (!mPort) throw AppError(ErrNo::ObjectNotSet);
        // A line that went away is named as such.
        if (!mPort->PortOpen())
            throw mLostLine.isEmpty() ? AppError(ErrNo::PortNotOpen) : AppError(ErrNo::PortRead, mLostLine);
        if (!SendUrgentLine(mPort, command + mDelimiter)) throw AppError(CommError);
    } catch (const AppError& e) {
        RaiseStopAlarm(e.Number() == ErrNo::LineInImage ? MsgStopInImage() : kMsgStopNotSent + e.Description());
        return false;
    }
    mStoppedAxes |= vAxis >= 1 && vAxis <= kAxesCount && !vIsEmergency ? AxisBit(vAxis) : kAllAxes;
    mStopWrittenAt = Sys::MonotonicMs();
    if (!mStopWatch->isActive()) mStopWatch->start();
    return true;
}

bool CQX742::StopPending() const {
    return mPort && CommandLinePending(mPort);
}

void CQX742::RaiseStopAlarm(const QString& message) {
    mErrMsg = message;
    mStopAlarmed = true;
    emit mEvents->StopAlarm(message);
}

void CQX742::CheckStop() {
    if (!mPort || !UrgentLinePending(mPort)) {
        mStopWatch->stop();
        // A stop dropped with its port stays told until the line is tested again.
        if (!mStopLost && std::exchange(mStopAlarmed, false)) emit mEvents->StopAlarmCleared();
        return;
    }
    if (!mPort->PortOpen()) {
        mStopWatch->stop();
        RaiseStopAlarm(kMsgStopLost);
        return;
    }
    // Whatever the line took back is offered to it again, whether or not anything else writes.
    try {
        mPort->WaitForOutputDrained(0);
    } catch (const AppError&) {
    }
    if (!mStopAlarmed && Sys::MonotonicMs() - mStopWrittenAt >= kStopAlarmMs) RaiseStopAlarm(kMsgStopHeld);
}
