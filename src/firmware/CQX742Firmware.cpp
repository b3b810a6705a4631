// The controller's firmware update: the ROM file goes to the controller through the receive
// handler CQX742WaitROMCOMP, which then waits for the controller's report.

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "firmware/CQX742WaitROMCOMP.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "serial/CommandScope.h"
#include "serial/LineWait.h"
#include "serial/ModMsComm.h"

CQX742::UpdatingFlag::UpdatingFlag(CQX742& device) : mDevice(device) {
    mDevice.mUpdatingFirmware = true;
}

CQX742::UpdatingFlag::~UpdatingFlag() {
    mDevice.mUpdatingFirmware = false;
    // A stop refused during the update: its alarm ends with the update.
    if (std::exchange(mDevice.mStopAlarmed, false)) emit mDevice.mEvents->StopAlarmCleared();
}

bool CQX742::WriteROMData(const QString& vFileName) {
    CommandScope scope;
    LineHold hold(*this);
    try {
        const QFileInfo info(vFileName);
        if (vFileName.isEmpty() || !info.exists() || info.isDir()) {
            mErrMsg = QStringLiteral("ROMファイルが存在しません。 ") + vFileName;
            return false;
        }
        // Read as bytes, a piece at a time, while it is sent; never decoded as text.
        QFile rom(vFileName);
        if (!rom.open(QIODevice::ReadOnly)) throw AppError(ErrNo::PathNotFound, rom.errorString());
        if (rom.size() == 0) {
            mErrMsg = QStringLiteral("ROMファイルにデータが入っていません。 ") + vFileName;
            return false;
        }

        // Nothing moves during the update; a stop asked for meanwhile is refused and said so.
        UpdatingFlag updating(*this);
        // Released on every way out: registration, receive threshold and progress dialog.
        CQX742WaitROMCOMP waiter;
        const bool written = waiter.WriteROMData(mPort, mDelimiter, rom);
        rom.close();
        if (waiter.DataCut()) {
            // Part of an image leaves the controller waiting for a restart: it is not connected.
            mNeedsRestart = true;
            mEnabled = false;
            emit mEvents->ConnectionChanged();
        }
        if (waiter.Abandoned()) {
            mErrMsg = QStringLiteral("QX-742がファームウエアのデータを受け取らなくなったため、送信を中止しました。") +
                      QStringLiteral("QX-742を再起動してください。");
            return false;
        }
        if (!written) {
            mErrMsg = QStringLiteral("ROMデータの書き込みに失敗しました。");
            return false;
        }
        if (StopRequested()) return true;

        // A cancel or a quit ends the wait for the report, as every other wait.
        LineWait wait(Sys::MonotonicMs() + ROMCompletionTimeoutMs(), WaitPolicy{true, true, true, false});
        const WaitEnd end = wait.Until([&waiter] { return waiter.mResult() || waiter.LineFailed(); });
        if (waiter.mResult() || end == WaitEnd::Cancelled || end == WaitEnd::Quit) return true;
        mErrMsg = QStringLiteral("ROMデータの更新に失敗しました。");
        return false;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_WriteROMData] "), CurrentFailure());
        return false;
    }
}
