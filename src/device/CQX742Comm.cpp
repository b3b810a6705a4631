#include "device/CQX742.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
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

}  // namespace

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

bool CQX742::ConnectTest() {
    if (RefuseHeldLine()) return false;
    LineHold hold(*this);
    mEnabled = false;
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
    Sys::Sleep(kConnectTestPauseMs);
    // No events run in the pause; a quit asked just before it ends the test here.
    if (QuitPending()) return false;
    ClearBuffers(mPort);

    // A line that went away during a query is no connection (IsBusyEx answers "ready" for a
    // closed port).
    const auto lineGone = [this] {
        if (PortIsOpen()) return false;
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_ConnectTest] "), AppError(CommError ? CommError : ErrNo::PortRead));
        return true;
    };
    int state = IsBusyEx();
    if (lineGone()) return false;
    if (state == 1 || state == -1) state = IsBusyEx();
    if (lineGone()) return false;
    switch (state) {
        case 0:
            DisableCommRes();
            mEnabled = true;
            return true;
        case 2:
            mErrMsg = kMsgInterlock;
            return false;
        case 1:
            mErrMsg = kMsgBusy;
            return false;
        default:
            mErrMsg = kMsgNoReply;
            return false;
    }
}

void CQX742::DisableCommRes() {
    SendText(mPort,
             QStringLiteral("F:M") + QString::number(kCommResParameter) + QStringLiteral("D") + mDelimiter);
    Sys::DoEvents();
    SendText(mPort, kCommResOff);
    SendText(mPort, QString(QChar(kEndOfBlock)));
}

bool CQX742::IsBusy() {
    if (!PortIsOpen() || RefuseHeldLine()) return false;
    LineHold hold(*this);
    try {
        SendText(mPort, kStatusQuery + mDelimiter);
        const QString reply = ReadLine(mPort, mDelimiter, mTimeOut, false);
        return reply.startsWith(QLatin1Char('B'));
    } catch (...) {
        return false;
    }
}

int CQX742::IsBusyEx() {
    if (!PortIsOpen()) return 0;
    if (RefuseHeldLine()) return -1;
    LineHold hold(*this);
    try {
        SendText(mPort, kStatusQuery + mDelimiter);
        const QString reply = ReadLine(mPort, mDelimiter, mTimeOut, false);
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
    if (!mEnabled || RefuseHeldLine()) return false;
    CommandScope scope;
    const qint64 begun = Sys::MonotonicMs();
    const qint64 deadline = begun + TimeValueToMs(mStopTimeOut);
    do {
        const qint64 started = Sys::MonotonicMs();
        Sys::DoEvents();
        // A quit ends the wait at its next slice, not after StopTimeOut.
        if (QuitPending()) return false;
        QString reply;
        {
            // Between two queries a stop button may use the line; within one it may not.
            LineHold hold(*this);
            SendText(mPort, kStatusQuery + mDelimiter);
            reply = ReadLine(mPort, mDelimiter, mTimeOut, false);
        }
        if (reply.startsWith(QLatin1Char('R'))) return true;
        const qint64 spent = Sys::MonotonicMs() - started;
        const qint64 interval = PollIntervalMs(started - begun);
        if (spent < interval) Sys::Sleep(int(interval - spent));
    } while (Sys::MonotonicMs() <= deadline);
    return false;
}

QString CQX742::GetFirmwareVerion() {
    if (!mEnabled || RefuseHeldLine()) return QString();
    LineHold hold(*this);
    SendText(mPort, kVersionQuery + mDelimiter);
    return ReadLine(mPort, mDelimiter, mTimeOut, false);
}

void CQX742::WriteToDevice(const QString& vWrite) {
    if (PortIsOpen() && !RefuseHeldLine()) SendText(mPort, vWrite + mDelimiter);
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
