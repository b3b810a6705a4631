// The parameter block members of the controller: table lookups, the block commands "F:MU",
// "F:MD" and "F:MI", and the axis values derived from the block.
#include <QChar>

#include "device/CQX742.h"
#include "parameters/MEMSWDerivation.h"
#include "parameters/MEMSWTable.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"

namespace {

QString EndOfBlock() {
    return QString(QChar(CQX742::kEndOfBlock));
}

// The reason of a failed send, from the line result.
QString SendFailure(int commError) {
    if (commError == -1) return QStringLiteral("パラメータの送信がタイムアウトしました。");
    return QStringLiteral("パラメータの送信に失敗しました。 [") + QString::number(commError) +
           QLatin1Char(':') + ErrNo::Description(commError) + QLatin1Char(']');
}

bool FitsTheBlock(const QString& value) {
    for (QChar c : value) {
        if (c == QLatin1Char(',') || c.unicode() == CQX742::kEndOfBlock || c.unicode() > 0xFF) return false;
    }
    return true;
}

}  // namespace

int CQX742::MEMSWCount() const {
    return kMEMSWCount;
}

QString CQX742::MEMSWName(int vNumber) const {
    return MEMSWTable::Name(vNumber);
}

QString CQX742::MEMSWValueNameList(int vNumber) const {
    return MEMSWTable::ValueNameList(vNumber);
}

QString CQX742::MEMSW(int vIndex) const {
    return mMEMSW.value(vIndex);
}

void CQX742::MEMSW(int vIndex, const QString& vData) {
    if (mMEMSW.isEmpty()) {
        for (int i = 0; i < kMEMSWCount; ++i)
            mMEMSW.append(QString());
    }
    if (vIndex < 0 || vIndex >= mMEMSW.size()) return;
    mMEMSW[vIndex] = vData;
}

bool CQX742::CheckMEMSW() {
    if (mMEMSW.isEmpty()) {
        mErrMsg = QStringLiteral("取得したパラメータに内容がありません。");
        return false;
    }
    for (int i = 0; i < mMEMSW.size(); ++i) {
        const QString& value = mMEMSW.at(i);
        if (value.isEmpty()) {
            mErrMsg =
                QStringLiteral("パラメータ:") + QString::number(i + 1) + QStringLiteral("番が空白です。");
            return false;
        }
        if (MEMSWTable::IsNumericRow(i + 1) && !ReadsAsNumber(value)) {
            mErrMsg = QStringLiteral("パラメータ:") + QString::number(i + 1) +
                      QStringLiteral("番が数値ではありません。");
            return false;
        }
    }
    return true;
}

bool CQX742::GetMEMSW() {
    if (RefuseHeldLine()) return false;
    LineHold hold(*this);
    QString reply;
    try {
        ClearBuffers(mPort);
        SendText(mPort, QStringLiteral("F:MU") + mDelimiter);
        reply = ReadLine(mPort, EndOfBlock(), mTimeOut, false);
    } catch (const AppError& e) {
        mMEMSW.clear();
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_GetMEMSW] "), e);
        return false;
    }
    if (reply.isEmpty()) {
        mMEMSW.clear();
        return false;
    }
    // A reply that stopped without its end mark may have lost its tail: refuse it rather than
    // keep a short block.
    if (CommError != 0) {
        mMEMSW.clear();
        mErrMsg = QStringLiteral("パラメータの受信が途中で途切れました。");
        return false;
    }
    reply.remove(QLatin1Char(' '));
    mMEMSW = reply.split(QLatin1Char(','));
    return CheckMEMSW();
}

bool CQX742::SetMEMSW() {
    if (mMEMSW.isEmpty()) {
        mErrMsg = QStringLiteral("パラメータの内容がありません。");
        return false;
    }
    for (int i = 0; i < mMEMSW.size(); ++i) {
        if (mMEMSW.at(i).isEmpty()) {
            mErrMsg = QStringLiteral("パラメータに空白の項目があります。 [") + QString::number(i + 1) +
                      QStringLiteral("番目]");
            return false;
        }
    }
    // A comma or an end mark inside a value would shift or cut the block on the controller, and
    // a character beyond one byte cannot go over the line unchanged.
    for (int i = 0; i < mMEMSW.size(); ++i) {
        if (!FitsTheBlock(mMEMSW.at(i))) {
            mErrMsg = QStringLiteral("パラメータに使用できない文字があります。 [") + QString::number(i + 1) +
                      QStringLiteral("番目]");
            return false;
        }
    }
    // The controller and the axes' derivations read these as numbers: a text there would be stored
    // and then fail the derivations, so nothing is sent.
    for (int i = 0; i < mMEMSW.size(); ++i) {
        if (MEMSWTable::IsNumericRow(i + 1) && !ReadsAsNumber(mMEMSW.at(i))) {
            mErrMsg = QStringLiteral("パラメータが数値ではありません。 [") + QString::number(i + 1) +
                      QStringLiteral("番目 ") + MEMSWName(i + 1) + QStringLiteral("]");
            return false;
        }
    }
    const QString text = mMEMSW.join(QLatin1Char(','));
    if (RefuseHeldLine()) return false;
    CommandScope scope;
    LineHold hold(*this);
    try {
        // Stops at the first piece the line did not take (or a quit cut).
        const auto send = [this](const QString& piece) {
            SendText(mPort, piece);
            if (CommError == 0 && LastWaitEnd() == WaitEnd::Done) return true;
            mErrMsg = SendFailure(CommError ? CommError : -1);
            return false;
        };
        mHalfWrittenMEMSW = false;
        ClearBuffers(mPort);
        DataBlockScope block(mPort);
        if (!send(QStringLiteral("F:MD") + mDelimiter)) return false;
        Sys::DoEvents();
        const bool whole = send(text);
        // The block is ended whatever became of its text, so that the controller takes the next
        // command as one; a cut text leaves the controller with part of the block.
        mHalfWrittenMEMSW = !whole;
        const QString failure = mErrMsg;
        SendEndMark(mPort, EndOfBlock());
        if (!whole) {
            mErrMsg = failure;
            return false;
        }
        if (CommError != 0) {
            mErrMsg = SendFailure(CommError);
            return false;
        }
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_SetMEMSW] "), e);
        return false;
    }
    // The axes follow the written values; a refusal there only leaves ErrMsg set. A value that
    // does not convert passes on to the caller's report.
    SyncSpeedToMEMSW();
    StepPerPulseToMEMSW();
    return true;
}

bool CQX742::InitMEMSW() {
    if (RefuseHeldLine()) return false;
    CommandScope scope;
    LineHold hold(*this);
    SendText(mPort, QStringLiteral("F:MI") + mDelimiter);
    WaitNotBusy();
    // A quit during the wait: the block is not read back.
    if (QuitPending()) return false;
    if (!GetMEMSW()) return false;
    SyncSpeedToMEMSW();
    StepPerPulseToMEMSW();
    return true;
}

bool CQX742::StepPerPulseToMEMSW() {
    for (int k = 1; k <= kAxesCount; ++k) {
        CQX742J& axis = AxisAt(k);
        double step = 0;
        if (!MEMSWDerivation::StepPerPulse(mMEMSW, k, axis.Unit(), &step, &mErrMsg)) return false;
        axis.SetStepPerPulse(step);
    }
    return true;
}

bool CQX742::SyncSpeedToMEMSW() {
    for (int k = 1; k <= kAxesCount; ++k) {
        if (!SyncAxisSpeedToMEMSW(k)) return false;
    }
    return true;
}

bool CQX742::SyncAxisSpeedToMEMSW(int vAxisNumber) {
    MEMSWDerivation::SpeedLevels levels;
    if (!MEMSWDerivation::AxisSpeedLevels(mMEMSW, vAxisNumber, &levels, &mErrMsg)) return false;
    CQX742J& axis = AxisAt(vAxisNumber);
    for (int level : MEMSWDerivation::kLevelOrder) {
        const auto& l = levels[level];
        axis.SetSpeedLevelData(level, l.S, l.F, l.R);
    }
    return true;
}

bool CQX742::IsValidMEMSWValue(int vIndex) {
    return MEMSWDerivation::IsValidValue(MEMSW(vIndex));
}
