/*
 * Each CQX742J object is one axis of a CQX742 controller: it keeps that axis's settings (a six-row
 * speed table, step per pulse, reversed origin, unit, stage ID) and turns requests into command
 * lines such as "D:", "M:", "A:", "H:", "C:", "R:" and "RC:" that go out through the parent's
 * WriteToDevice. Initialize must set the parent first, since Ctl throws ObjectNotSet without one;
 * some methods catch that into mErrMsg, others let it propagate. The setters mark mIsDirty, and
 * mCurrentSpeedLevel records the level last written, reset to 0 whenever the axis speed is
 * uncertain.
 */
#include "device/CQX742J.h"

#include "device/CQX742.h"
#include "device/ModDevice.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "serial/ModMsComm.h"

namespace {
// Bounds enforced by SetSpeed: speeds S and F in 1..500000, rate R in 0..1000.
constexpr int kMinSpeed = 1;
constexpr int kMaxSpeed = 500000;
constexpr int kMinRate = 0;
constexpr int kMaxRate = 1000;

const QString kMsgSlowRange = QStringLiteral("最小速度の設定可能範囲1～500,000を超えています。");
const QString kMsgFastRange = QStringLiteral("最大速度の設定可能範囲1～500,000を超えています。");
const QString kMsgRateRange = QStringLiteral("加減速時間の設定可能範囲0～1000を超えています。");
const QString kMsgSlowAboveFast = QStringLiteral("S <= F にしてください。");

bool IsForward(const QString& ForB) {
    return ForB == QLatin1String("+");
}
}  // namespace

CQX742J::CQX742J() {
    // F, S, R of levels 0..5.
    mSpeedLevels = {{{5000, 1000, 150},
                     {200, 200, 0},
                     {200, 200, 0},
                     {500, 200, 50},
                     {2000, 500, 100},
                     {5000, 1000, 150}}};
}

CQX742J::~CQX742J() {
    mParent = nullptr;
}

void CQX742J::Initialize(CQX742* vParent, int vAxisNumber, const QString& vName) {
    mParent = vParent;
    mKey = vAxisNumber;
    mName = vName;
}

CQX742& CQX742J::Ctl() const {
    if (!mParent) throw AppError(ErrNo::ObjectNotSet);
    return *mParent;
}

// mLastWriteDone is cleared before the call so that a throw from Ctl (no parent) leaves it false;
// SetSpeedLevel reads it to know whether the line reached the port.
bool CQX742J::Write(const QString& line) const {
    mLastWriteDone = false;
    mLastWriteDone = Ctl().WriteToDevice(line);
    return mLastWriteDone;
}

// Throws on a bad index, unlike SpeedSlow/SpeedFast/SpeedRate, which answer 0 for the same input.
const CQX742J::SpeedLevel& CQX742J::LevelAt(int vSpeedLevel) const {
    if (vSpeedLevel < 0 || vSpeedLevel >= kSpeedLevelCount) throw AppError(ErrNo::SubscriptOutOfRange);
    return mSpeedLevels[size_t(vSpeedLevel)];
}

int CQX742J::SpeedSlow(int vSpeedLevel) const {
    if (vSpeedLevel < 0 || vSpeedLevel >= kSpeedLevelCount) return 0;
    return mSpeedLevels[size_t(vSpeedLevel)].S;
}

int CQX742J::SpeedFast(int vSpeedLevel) const {
    if (vSpeedLevel < 0 || vSpeedLevel >= kSpeedLevelCount) return 0;
    return mSpeedLevels[size_t(vSpeedLevel)].F;
}

int CQX742J::SpeedRate(int vSpeedLevel) const {
    if (vSpeedLevel < 0 || vSpeedLevel >= kSpeedLevelCount) return 0;
    return mSpeedLevels[size_t(vSpeedLevel)].R;
}

IStageController* CQX742J::Parent() const {
    return mParent;
}

QString CQX742J::AxisID() const {
    return Ctl().Key() + QStringLiteral("->") + QString::number(mKey);
}

void CQX742J::SetStageID(const QString& vData) {
    mStageID = vData;
    mIsDirty = true;
}

void CQX742J::SetReverseOrigin(bool vData) {
    mReverseOrigin = vData;
    mIsDirty = true;
}

void CQX742J::SetStepPerPulse(double vData) {
    mStepPerPulse = vData;
    mIsDirty = true;
}

void CQX742J::SetUnit(const QString& vData) {
    mUnit = vData;
    mIsDirty = true;
}

bool CQX742J::IsBusy() {
    return Ctl().IsBusy();
}

// Checks run in order S range, F range, R range, then F >= S, so the first failure names the
// message: S=0, F=500, R=50 becomes S=1 and passes; S=600, F=500 fails only at the last check. A
// true result means the values were accepted, not that the "D:" line went out.
bool CQX742J::SetSpeed(int S, int F, int R) {
    const QString tag = QStringLiteral("[CQX742J_SetSpeed] ");
    try {
        if (S == 0) S = 1;
        if (S < kMinSpeed || S > kMaxSpeed) {
            mErrMsg = tag + kMsgSlowRange;
            return false;
        }
        if (F < kMinSpeed || F > kMaxSpeed) {
            mErrMsg = tag + kMsgFastRange;
            return false;
        }
        if (R < kMinRate || R > kMaxRate) {
            mErrMsg = tag + kMsgRateRange;
            return false;
        }
        if (F < S) {
            mErrMsg = tag + kMsgSlowAboveFast;
            return false;
        }
        Write(QStringLiteral("D:") + AxisText() + QStringLiteral("S") + QString::number(S) +
              QStringLiteral("F") + QString::number(F) + QStringLiteral("R") + QString::number(R));
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(tag, CurrentFailure());
        return false;
    }
}

bool CQX742J::SetSpeedLevel(int vLevel) {
    try {
        // A copy, so a concurrent SetSpeedLevelData cannot change the values midway.
        const SpeedLevel level = LevelAt(vLevel);
        mLastWriteDone = false;
        const bool accepted = SetSpeed(level.S, level.F, level.R);
        // A level counts only once its line has reached the port: a later request for it must not
        // skip "D:" and leave the axis at an older speed.
        mCurrentSpeedLevel = accepted && mLastWriteDone ? vLevel : 0;
        return accepted;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_SetSpeedLevel] "), CurrentFailure());
        return false;
    }
}

// LevelAt is called only to validate the index; the new values are not range-checked here,
// SetSpeed rejects bad ones when the level is applied.
bool CQX742J::SetSpeedLevelData(int vSpeedLevel, int S, int F, int R) {
    try {
        LevelAt(vSpeedLevel);
        SpeedLevel& level = mSpeedLevels[size_t(vSpeedLevel)];
        level.F = F;
        level.S = S;
        level.R = R;
        // The next request for this level must write the new values.
        if (vSpeedLevel == mCurrentSpeedLevel) mCurrentSpeedLevel = 0;
        mIsDirty = true;
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_SetSpeedLevelData] "), CurrentFailure());
        return false;
    }
}

// Returns true once both lines were handed to Write, whether or not they reached the port; nothing
// waits for the move to finish.
bool CQX742J::DriveStart(int vMoveSize) {
    try {
        Write(MoveLine(QStringLiteral("M:"), vMoveSize));
        Write(QStringLiteral("G:"));
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_DriveStart] "), CurrentFailure());
        return false;
    }
}

// The result of SendStop is not used; the return value is whether WaitNotBusy saw the controller
// ready.
bool CQX742J::DriveStop(bool vIsEmergency) {
    try {
        // The controller's stop path: written at once, never behind a reply.
        Ctl().SendStop(mKey, vIsEmergency);
        return Ctl().WaitNotBusy();
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_DriveStop] "), CurrentFailure());
        return false;
    }
}

bool CQX742J::SetHold(bool vOn) {
    try {
        Write(QStringLiteral("C:") + AxisText() + (vOn ? QStringLiteral("1") : QStringLiteral("0")));
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_SetHold] "), CurrentFailure());
        return false;
    }
}

int CQX742J::GetPosition() {
    try {
        // The controller reports all three axes at once and the axis picks its own entry, e.g.
        // mKey 2 reads positions[1]. A failed read returns 0, indistinguishable from a real
        // position of 0.
        int positions[CQX742::kAxesCount] = {0, 0, 0};
        if (!Ctl().GetPosition(positions[0], positions[1], positions[2])) return 0;
        if (mKey < 1 || mKey > CQX742::kAxesCount) throw AppError(ErrNo::SubscriptOutOfRange);
        return positions[mKey - 1];
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_GetPosition] "), CurrentFailure());
        return 0;
    }
}

double CQX742J::GetPositionByUnit() {
    return GetPosition() * mStepPerPulse;
}

bool CQX742J::ResetPosition() {
    Write(QStringLiteral("R:") + AxisText());
    return true;
}

// Units become pulses first, then are mirrored for a reversed origin, the same order MoveLine
// uses.
bool CQX742J::SetPositionByUnit(double vPosition) {
    const int pulses = MirrorPulses(UnitsToPulses(vPosition, mStepPerPulse), mReverseOrigin);
    Write(QStringLiteral("RC:") + AxisText() + PulseTerm(pulses));
    return true;
}

QString CQX742J::JogLine(const QString& ForB) const {
    return MoveLine(QStringLiteral("M:"), IsForward(ForB) ? kJogDistance : -kJogDistance);
}

bool CQX742J::MoveStart(const QString& ForB) {
    Write(JogLine(ForB));
    Write(QStringLiteral("G:"));
    // Nothing waits for a jog; it runs until DriveStop.
    return false;
}

// A zero move writes nothing and reports success.
bool CQX742J::Move(int vMoveSize) {
    if (vMoveSize == 0) return true;
    return Ctl().SetUpAndGo(MoveLine(QStringLiteral("M:"), vMoveSize), CQX742::AxisBit(mKey));
}

bool CQX742J::MoveA(int vPosition) {
    return Ctl().SetUpAndGo(MoveLine(QStringLiteral("A:"), vPosition), CQX742::AxisBit(mKey));
}

// Mirroring happens here, so every caller passes pulses in the axis's own direction.
QString CQX742J::MoveLine(const QString& command, int pulses) const {
    return command + AxisText() + PulseTerm(MirrorPulses(pulses, mReverseOrigin));
}

bool CQX742J::MoveByUnit(double vMoveSize) {
    return Move(UnitsToPulses(vMoveSize, mStepPerPulse));
}

bool CQX742J::MoveAByUnit(double vPosition) {
    return MoveA(UnitsToPulses(vPosition, mStepPerPulse));
}

bool CQX742J::MoveByUnitEx(double vMoveSize) {
    return DriveStart(UnitsToPulses(vMoveSize, mStepPerPulse));
}

bool CQX742J::MoveBlock(const QString& ForB) {
    return Move(RoundHalfEven(IsForward(ForB) ? mBlockMoveSize : -mBlockMoveSize));
}

// The MotionScope registers this axis with the controller for the length of the write. An empty
// vSign means "-" when the origin is reversed and no sign otherwise, and "+" is dropped, so the
// line is "H:<axis>" or "H:<axis>-". After homing the speed level is cleared so the next
// SetSpeedLevel writes "D:" again.
bool CQX742J::StartReturnH(const QString& vSign) {
    try {
        CQX742::MotionScope motion(Ctl(), CQX742::AxisBit(mKey));
        QString sign = vSign;
        if (sign.isEmpty()) sign = mReverseOrigin ? QStringLiteral("-") : QString();
        if (sign == QLatin1String("+")) sign.clear();
        Write(QStringLiteral("H:") + AxisText() + sign);
        mCurrentSpeedLevel = 0;
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_ReturnH] "), CurrentFailure());
        return false;
    }
}

// The && means WaitNotBusy is asked only when the "H:" line was written without an exception.
bool CQX742J::ReturnH() {
    return StartReturnH() && Ctl().WaitNotBusy();
}
