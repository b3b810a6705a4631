#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"

// The program-end watch: receive events of the port while a program runs.

namespace {
const QString kProgramEnd = QStringLiteral("COMP");
}

void CQX742::OnCommReceive() {
    // An exchange that holds the line reads its own reply; the watch takes what is left after it.
    if (!mPort || LineHeld()) return;
    try {
        mReceived += mPort->Input();
        // "COMP" may arrive in pieces over several events.
        if (!mReceived.contains(kProgramEnd)) return;
        mPort->SetRThreshold(0);
        PortSlots::Unregister(mPort);
        EndPlan();
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_OnCommReceive] "), CurrentFailure());
    }
}

void CQX742::OnLineLost(const QString& description) {
    mEnabled = false;
    mLostLine = description;
    emit mEvents->ConnectionChanged();
    if (mStatus != kStatusRunning) return;
    // The watch cannot hear "COMP" on a line that is gone: the run ends here, with the reason.
    try {
        mPort->SetRThreshold(0);
        PortSlots::Unregister(mPort, this);
    } catch (...) {
    }
    mStatus = kStatusIdle;
    mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_OnCommReceive] "), AppError(ErrNo::PortRead, description));
    mReceived.clear();
    if (mPlanObserver) mPlanObserver->FinPlan(QStringLiteral("●") + mErrMsg);
}

void CQX742::EndPlan() {
    // The run's last command reaches the controller whatever else happened (a held line).
    SendUrgentLine(mPort, QStringLiteral("P:H") + mDelimiter);
    mStatus = kStatusIdle;
    const QString received = mReceived;
    if (mPlanObserver) mPlanObserver->FinPlan(received);
    mReceived.clear();
}
