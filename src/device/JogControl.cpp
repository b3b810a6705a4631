#include "device/JogControl.h"

#include "device/CQX742.h"
#include "device/CQX742J.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"

namespace {
const QString kMsgNoConfirmation = QStringLiteral("QX-742から応答がありません。停止を確認できません。");
}

JogControl::JogControl(CQX742& device) : mDevice(device) {
    mStep.setSingleShot(true);
}

JogControl::~JogControl() = default;

bool JogControl::Press(int vAxis, int vLevel, const QString& vForB) {
    if (mState != State::Idle) return false;  // one jog at a time: repeats, a second button
    if (vAxis < 1 || vAxis > CQX742::kAxesCount || !mDevice.Enabled()) return false;
    // Nothing moves during a firmware update.
    if (mDevice.FirmwareUpdating()) return false;
    mState = State::Starting;
    mAxis = vAxis;
    mLevel = vLevel;
    mForB = vForB;
    mReleased = false;
    mMoveWritten = false;
    mGoWritten = false;
    mRetries = 0;
    mPressedAt = Sys::MonotonicMs();
    mStep.disconnect();
    connect(&mStep, &QTimer::timeout, this, &JogControl::Start);
    Schedule(0);
    return true;
}

void JogControl::Release() {
    switch (mState) {
        case State::Idle:
        case State::Stopping:
            return;
        case State::Starting:
            // The start is between two of its lines (or not begun): it ends there.
            mReleased = true;
            if (!mStep.isActive()) return;  // the start is running; it stops after its current line
            mStep.stop();
            Finish(true);
            return;
        case State::Running:
            StopNow();
            return;
    }
}

int JogControl::RetryDelay() {
    // 5, 10, 20 ... ms: a held line is looked at less and less often.
    const int shift = std::min(mRetries++, 5);
    return std::min(kLineRetryMs << shift, kLongestRetryMs);
}

void JogControl::Schedule(int ms) {
    mStep.start(ms);
}

void JogControl::Finish(bool refused, const QString& message) {
    const int axis = mAxis;
    mState = State::Idle;
    mAxis = 0;
    mStep.stop();
    if (refused) emit Refused(axis, message);
    emit Settled(axis);
}

void JogControl::Start() {
    if (mState != State::Starting) return;
    if (mReleased) return Finish(true);
    // Another exchange is between its command and its reply: the start follows it.
    if (mDevice.LineHeld()) {
        if (Sys::MonotonicMs() - mPressedAt < kStartGiveUpMs && !QuitPending()) return Schedule(RetryDelay());
        return Finish(true);
    }
    CommandScope scope;
    CQX742::LineHold hold(mDevice);
    // A line that does not take the start's lines within the reply time gives the start up (they
    // are dropped unsent): a held line neither keeps the release waiting nor starts a move later.
    CQX742::WriteLimit limit(mDevice, Sys::MonotonicMs() + mDevice.ReplyTimeOutMs());
    try {
        CQX742J* axis = mDevice.Axes(mAxis);
        // Events run inside the query's wait: a release there is seen below. A status that did not
        // come is no "ready".
        const int state = mDevice.IsBusyEx();
        if (state != 0 || !mDevice.Enabled()) return Finish(true);
        if (mReleased || QuitPending()) return Finish(true);
        if (axis->GetSpeedLevel() != mLevel && !axis->SetSpeedLevel(mLevel)) {
            // A refused speed must not leave the axis jogging at some older one; the next jog
            // tries the level again.
            const QString message = axis->ErrMsg();
            axis->ForgetSpeedLevel();
            return Finish(true, message);
        }
        if (mReleased || QuitPending() || CommError != 0) return Finish(true);
        mMoveWritten = true;
        if (mDevice.WriteToDevice(axis->JogLine(mForB)) && !mReleased && !QuitPending())
            mGoWritten = mDevice.WriteToDevice(QStringLiteral("G:"));
        mState = State::Running;
        emit Started(mAxis);
        if (mReleased || QuitPending() || CommError != 0) StopNow();
    } catch (...) {
        const QString message = TaggedErrMsg(QStringLiteral("[JogControl_Start] "), CurrentFailure());
        // Whatever went out already must not run on.
        if (mMoveWritten) {
            mState = State::Running;
            StopNow();
        } else {
            Finish(true, message);
        }
    }
}

void JogControl::StopNow() {
    mState = State::Stopping;
    mStep.stop();
    const int axis = mAxis;
    // A set-up without its start stays armed in the controller: "L:W" clears it, so that no later
    // "G:" can start it (only this jog's axis moves, nothing else runs beside a jog).
    const int stopAxis = mMoveWritten && !mGoWritten ? 0 : axis;
    if (!mDevice.SendStop(stopAxis, false)) {
        // The controller has raised the alarm; there is nothing to wait for on this line.
        Finish(false);
        return;
    }
    emit Stopped(axis);
    mSettleBegun = Sys::MonotonicMs();
    mSettleDeadline = mSettleBegun + mDevice.StopTimeOut() * 1000LL;
    mSilent = 0;
    mRetries = 0;
    mStep.disconnect();
    connect(&mStep, &QTimer::timeout, this, &JogControl::SettleStep);
    Schedule(0);
}

void JogControl::SettleStep() {
    if (mState != State::Stopping) return;
    const qint64 now = Sys::MonotonicMs();
    if (QuitPending() || !mDevice.Enabled() || now > mSettleDeadline) return Finish(false);
    // The stop first; and no query in the middle of another exchange's.
    if (mDevice.LineHeld() || mDevice.StopPending()) return Schedule(RetryDelay());
    mRetries = 0;
    int state = 0;
    {
        CommandScope scope;
        state = mDevice.IsBusyEx();
    }
    if (mState != State::Stopping) return;
    if (state == 0 || state == 2) return Finish(false);  // ready (or interlocked: nothing moves)
    if (state == -1 && ++mSilent >= kSilentQueriesLimit) {
        mDevice.RaiseStopAlarm(kMsgNoConfirmation);
        return Finish(false);
    }
    if (state == 1) mSilent = 0;
    Schedule(now - mSettleBegun < kSettleFastPeriodMs ? kSettleFastMs : kSettleSlowMs);
}
