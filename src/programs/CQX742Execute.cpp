// Runs of a stored program: start, pause, resume and stop. The end of a run is noticed by the
// receive handler (OnCommReceive), which the start registers for the port's slot.

#include <QStringLiteral>

#include "device/CQX742.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"
#include "serial/TimeValue.h"

namespace {

QString LineFailure(const QString& tag, int commError) {
    QString description = commError == -1 ? QStringLiteral("QX-742への送信がタイムアウトしました。")
                                          : ErrNo::Description(commError);
    if (description.isEmpty()) description = QStringLiteral("QX-742への送信に失敗しました。");
    return tag + QString::number(commError) + QStringLiteral(":") + description;
}

void Unregister(ISerialPortControl* port) {
    if (port) port->SetRThreshold(0);
    PortSlots::Unregister(port);
}

}  // namespace

bool CQX742::SendGivingUp(const QString& command) {
    SendTextUntil(mPort, command + mDelimiter, Sys::MonotonicMs() + ReplyTimeOutMs());
    if (LastWaitEnd() == WaitEnd::Done && CommError == 0) return true;
    // Not taken in time: dropped, so that it cannot act on a later state of the run.
    if (LastWaitEnd() == WaitEnd::TimedOut) DropUnsent(mPort);
    mErrMsg = LineHeldText();
    return false;
}

bool CQX742::StartPlan(int vPlanNumber) {
    static const QString tag = QStringLiteral("[CQX742_StartPlan] ");
    if (RefuseHeldLine()) return false;
    LineHold hold(*this);
    try {
        if (!mPort) throw AppError(ErrNo::ObjectNotSet);
        for (const QString& command :
             {QStringLiteral("P:R"), QStringLiteral("P:P") + QString::number(vPlanNumber),
              QStringLiteral("P:C1")}) {
            SendText(mPort, command + mDelimiter);
            if (CommError != 0) {
                mErrMsg = LineFailure(tag, CommError);
                return false;
            }
        }
        mReceived.clear();
        // Registered before the start, so that the end of a very short program is not missed.
        PortSlots* portSlots = PortSlots::Instance();
        const int slot = portSlots ? portSlots->SlotOf(mPort) : -1;
        if (slot < 0) throw AppError(ErrNo::ObjectNotSet);
        portSlots->SetHandleObj(slot, this);
        mPort->SetRThreshold(1);
        SendText(mPort, QStringLiteral("P:S") + mDelimiter);
        if (CommError != 0) {
            mErrMsg = LineFailure(tag, CommError);
            Unregister(mPort);
            return false;
        }
        mStatus = kStatusRunning;
        return true;
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(tag, e);
        try {
            Unregister(mPort);
        } catch (const AppError&) {
        }
        return false;
    }
}

bool CQX742::PausePaln() {
    try {
        return SendGivingUp(QStringLiteral("P:U0"));
    } catch (const AppError& e) {
        // An unexpected failure is the main window's to report: its run controls must not carry
        // on as if the request had gone out.
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_PausePaln] "), e);
        throw;
    }
}

bool CQX742::ContinuePaln() {
    try {
        return SendGivingUp(QStringLiteral("P:U1"));
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_ContinuePaln] "), e);
        throw;
    }
}

bool CQX742::CancelPlan() {
    LineHold hold(*this);
    try {
        // Unregistered first: the reply to "P:E" belongs to the read below, not to the watch.
        Unregister(mPort);
        // The run's stop goes out at once, also into a held line, and is never dropped; its reply
        // is read once it has left (a later query reads away one that comes late).
        if (!SendUrgentLine(mPort, QStringLiteral("P:E") + mDelimiter)) throw AppError(CommError);
        if (WaitUrgentLinesSent(mPort, TimeValueToMs(mTimeOut)))
            ReadLine(mPort, mDelimiter, mStopTimeOut, false);
        EndPlan();
        return true;
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_CancelPlan] "), e);
        throw;
    }
}
