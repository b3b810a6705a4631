/*
 * Carries out the motion commands of the three-axis controller: relative and absolute moves in
 * pulses or display units, the home search, stops, position reset and position queries, plus the
 * two-axis forms of IStageController. Moves build one "M:W" or "A:W" line with a term per axis,
 * converted by each axis's own ReverseOrigin flag, and SetUpAndGo writes it followed by "G:" while
 * holding the line. Most commands first check mEnabled and refuse when RefuseHeldLine returns
 * true; the waiting forms then block in WaitNotBusy. Position replies are parsed by fixed field
 * offsets and converted back the same way.
 */
#include "device/CQX742.h"
#include "device/ModDevice.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "serial/ModMsComm.h"

namespace {
// Each axis is switched to this speed level before a home search.
constexpr int kHomeSpeedLevel = 0;
}

QString CQX742::Term(int pulses) const {
    return PulseTerm(pulses);
}

int CQX742::UnitsToPulses(double value, double stepPerPulse) {
    return ::UnitsToPulses(value, stepPerPulse);
}

bool CQX742::StartMove(int vSize1, int vSize2, int vSize3, bool vAbsolute) {
    if (!mEnabled) return false;
    const int sizes[kAxesCount] = {vSize1, vSize2, vSize3};
    QString line = vAbsolute ? QStringLiteral("A:W") : QStringLiteral("M:W");
    // Axis n takes sizes[n - 1], passed through MirrorPulses with that axis's own ReverseOrigin
    // flag before it is formatted.
    for (int n = 1; n <= kAxesCount; ++n)
        line += Term(MirrorPulses(sizes[n - 1], AxisAt(n).ReverseOrigin()));
    // No wait here; Move and MoveA do their own wait after a successful start.
    return SetUpAndGo(line, kAllAxes, false);
}

bool CQX742::Move(int vMoveSize1, int vMoveSize2, int vMoveSize3) {
    if (!mEnabled) return false;
    // An all-zero relative move writes nothing and succeeds; MoveA has no such shortcut, because
    // position 0 is a real target.
    if (vMoveSize1 == 0 && vMoveSize2 == 0 && vMoveSize3 == 0) return true;
    // The wait runs only when the start succeeded, since && stops at the first false.
    return StartMove(vMoveSize1, vMoveSize2, vMoveSize3, false) && WaitNotBusy();
}

bool CQX742::MoveA(int vPosition1, int vPosition2, int vPosition3) {
    return StartMove(vPosition1, vPosition2, vPosition3, true) && WaitNotBusy();
}

bool CQX742::SetUpAndGo(const QString& setUp, unsigned axes, bool vWait) {
    // Checked before the motion scope is opened and before anything is written.
    if (RefuseHeldLine()) return false;
    // The scope lives until return, so when vWait is true it also covers the wait.
    MotionScope motion(*this, axes);
    {
        // The set-up and its start go out together; a stop asked for meanwhile cancels the start.
        LineHold hold(*this);
        WriteToDevice(setUp);
        WriteToDevice(QStringLiteral("G:"));
    }
    // The inner braces above release the line hold before WaitNotBusy. With vWait false the method
    // returns true without waiting.
    return !vWait || WaitNotBusy();
}

bool CQX742::MoveByUnit(double vMoveSize1, double vMoveSize2, double vMoveSize3) {
    if (!mEnabled) return false;
    // Each axis converts with its own StepPerPulse: 0.5 at 0.001 per pulse asks for about 500
    // pulses, with rounding left to UnitsToPulses.
    return Move(UnitsToPulses(vMoveSize1, AxisAt(1).StepPerPulse()),
                UnitsToPulses(vMoveSize2, AxisAt(2).StepPerPulse()),
                UnitsToPulses(vMoveSize3, AxisAt(3).StepPerPulse()));
}

bool CQX742::MoveAByUnit(double vPosition1, double vPosition2, double vPosition3) {
    if (!mEnabled) return false;
    return MoveA(UnitsToPulses(vPosition1, AxisAt(1).StepPerPulse()),
                 UnitsToPulses(vPosition2, AxisAt(2).StepPerPulse()),
                 UnitsToPulses(vPosition3, AxisAt(3).StepPerPulse()));
}

bool CQX742::StartReturnH(const QString& vSigns) {
    if (!mEnabled || RefuseHeldLine()) return false;
    MotionScope motion(*this, kAllAxes);
    try {
        QString signs;
        for (int n = 1; n <= kAxesCount; ++n) {
            CQX742J& axis = AxisAt(n);
            // Each axis is set to the home speed level before the search line goes out.
            axis.SetSpeedLevel(kHomeSpeedLevel);
            // If only axis 2 is reversed, the signs are "+-+" and the line becomes "H:W+-+".
            signs += axis.ReverseOrigin() ? QLatin1Char('-') : QLatin1Char('+');
        }
        // A non-empty vSigns replaces the computed signs whole and is used as given.
        if (!vSigns.isEmpty()) signs = vSigns;
        QString line = QStringLiteral("H:W");
        // With no axis reversed the controller's default directions apply.
        if (signs != QLatin1String("+++")) line += signs;
        WriteToDevice(line);
        // True means the line was handed to WriteToDevice; the search itself is not awaited here.
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_ReturnH] "), CurrentFailure());
        return false;
    }
}

bool CQX742::ReturnH() {
    if (!StartReturnH()) return false;
    WaitNotBusy();
    return true;
}

bool CQX742::DriveStop(bool vIsEmergency) {
    if (!Enabled()) return false;
    try {
        // Written at once, also while another exchange waits for its reply.
        if (!SendStop(0, vIsEmergency)) return false;
        const bool ready = WaitNotBusy();
        // The status becomes idle after the wait whatever its result; the return value carries a
        // failed wait.
        mStatus = kStatusIdle;
        return ready;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_DriveStop] "), CurrentFailure());
        return false;
    }
}

bool CQX742::ResetPosition() {
    if (!mEnabled || RefuseHeldLine()) return false;
    // Written straight to the port with the delimiter rather than through WriteToDevice, and no
    // reply is read; true means only that it was sent.
    SendText(mPort, QStringLiteral("R:W") + mDelimiter);
    return true;
}

bool CQX742::GetPosition(int& vPosition1, int& vPosition2, int& vPosition3) {
    if (!mEnabled || RefuseHeldLine()) return false;
    const QString reply = Query(QStringLiteral("Q:"));
    // A reply of any other length returns false before parsing and leaves mErrMsg untouched.
    if (reply.length() != kPositionReplyLength) return false;
    int values[kAxesCount];
    try {
        for (int n = 1; n <= kAxesCount; ++n) {
            // Fields start at characters 1, 12 and 23; the separators are not examined.
            const QString field = reply.mid((n - 1) * (kPositionFieldLength + 1), kPositionFieldLength);
            values[n - 1] = MirrorPulses(ParsePositionField(field), AxisAt(n).ReverseOrigin());
        }
    } catch (const AppError& e) {
        // A reply that is no position (a garbled line) must not escape as an exception.
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_GetPosition] "), e);
        return false;
    }
    // The outputs are assigned only after all three fields parse, so a failed reply leaves the
    // caller's values unchanged.
    vPosition1 = values[0];
    vPosition2 = values[1];
    vPosition3 = values[2];
    return true;
}

bool CQX742::GetPositionByUnit(double& vPosition1, double& vPosition2, double& vPosition3) {
    int p1 = 0, p2 = 0, p3 = 0;
    if (!GetPosition(p1, p2, p3)) return false;
    // 1500 pulses at 0.001 per pulse gives 1.5 units.
    vPosition1 = p1 * AxisAt(1).StepPerPulse();
    vPosition2 = p2 * AxisAt(2).StepPerPulse();
    vPosition3 = p3 * AxisAt(3).StepPerPulse();
    return true;
}

// Two-axis view: the third axis stays where it is for relative moves and goes to 0 for
// absolute ones.

bool CQX742::GetPosition(int& vPosition1, int& vPosition2) {
    // The third axis's value is read and then discarded.
    int third = 0;
    return GetPosition(vPosition1, vPosition2, third);
}

bool CQX742::GetPositionByUnit(double& vPosition1, double& vPosition2) {
    double third = 0;
    return GetPositionByUnit(vPosition1, vPosition2, third);
}

bool CQX742::Move(int vMoveSize1, int vMoveSize2) {
    // Two zero sizes hit the all-zero shortcut of the three-axis Move and write nothing.
    return Move(vMoveSize1, vMoveSize2, 0);
}

bool CQX742::MoveByUnit(double vMoveSize1, double vMoveSize2) {
    return MoveByUnit(vMoveSize1, vMoveSize2, 0);
}

bool CQX742::MoveA(int vPosition1, int vPosition2) {
    return MoveA(vPosition1, vPosition2, 0);
}

bool CQX742::MoveAByUnit(double vPosition1, double vPosition2) {
    return MoveAByUnit(vPosition1, vPosition2, 0);
}
