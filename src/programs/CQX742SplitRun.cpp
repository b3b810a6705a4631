// Split execution: a program file too large for one holder is cut into pieces that run in turn
// from holders 1 and 2, the next piece being written while the previous one runs.

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStringLiteral>
#include <QTemporaryDir>
#include <limits>

#include "device/CQX742.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/InstanceLock.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "programs/PlanFileCutter.h"
#include "programs/frmDoPlan.h"
#include "serial/CommandScope.h"
#include "serial/LineWait.h"
#include "serial/ModMsComm.h"
#include "serial/TimeValue.h"
#include "serial/frmCommTransfer.h"

namespace {

constexpr int kCancelSettleMs = 100;  // after "P:E", let the controller stop sending
constexpr int kPlanHolderFirst = 1;   // the two 65536-byte holders the pieces alternate in
constexpr int kPlanHolderSecond = 2;

const QString kCtrlZ = QString(QChar(26));
const QString kMsgStoppedRun = QStringLiteral("停止コマンドにより分割実行を中止しました。");
const QString kPieceEnd = QStringLiteral("COMP");

// A line operation that failed, as an AppError with a description of its own for the time-out.
AppError LineError(int commError) {
    QString description = commError == -1 ? QStringLiteral("QX-742への送信がタイムアウトしました。")
                                          : ErrNo::Description(commError);
    if (description.isEmpty()) description = QStringLiteral("QX-742への送信に失敗しました。");
    return AppError(commError, description);
}

void SetText(QLabel* label, const QString& text) {
    if (label) label->setText(text);
}

}  // namespace

bool CQX742::DoPlanFromFile(const QString& vFileName) {
    if (RefuseHeldLine()) return false;
    CommandScope scope;
    LineHold hold(*this);
    // The dialog's owner is the main window; a guarded pointer, so nothing is deleted twice.
    QPointer<frmDoPlan> dialog;
    auto unload = [&dialog] {
        if (dialog) {
            dialog->close();
            delete dialog.data();
        }
    };
    try {
        dialog = new frmDoPlan(frmCommTransfer::DefaultOwner());
        dialog->show();
        dialog->lblStatus->setText(QStringLiteral("ファイル分割中"));
        dialog->repaint();

        // The pieces of this run only, removed however the run ends. The instance's lock tells a
        // later start that they are in use (it removes the folders of killed runs only).
        InstanceLock::Hold();
        QTemporaryDir pieceFolder(Sys::TempFolder() + PlanCut::kPieceFolderPrefix + QStringLiteral("XXXXXX"));
        if (!pieceFolder.isValid()) throw AppError(ErrNo::PathNotFound, pieceFolder.errorString());

        const QStringList pieces = PlanFileCutter(vFileName, pieceFolder.path());
        if (pieces.isEmpty() || pieces.first().isEmpty()) {
            unload();
            return false;
        }
        if (dialog) {
            dialog->prgStatus->setRange(0, static_cast<int>(pieces.size()));
            dialog->prgStatus->setValue(0);
            dialog->lblStatus->clear();
            dialog->repaint();
        }
        const bool result = DoPlan(pieces, dialog);
        unload();
        return result;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_DoPlanFromFile] "), CurrentFailure());
        unload();
        return false;
    }
}

QStringList CQX742::PlanFileCutter(const QString& fileName, const QString& pieceFolder) {
    static const QString tag = QStringLiteral("[CQX742_PlanFileCutter] ");
    try {
        return PlanCut::Cut(fileName, pieceFolder);
    } catch (const PlanFileRefused& e) {
        mErrMsg = tag + e.Message();
    } catch (...) {
        mErrMsg = TaggedErrMsg(tag, CurrentFailure());
    }
    return QStringList{QString()};
}

bool CQX742::DoPlan(const QStringList& pieces, frmDoPlan* dialog) {
    static const QString tag = QStringLiteral("[CQX742_DoPlan] ");
    const int n = static_cast<int>(pieces.size());
    for (int i = 0; i < n; ++i) {
        if (pieces[i].isEmpty()) {
            mErrMsg = tag + QString::number(i + 1) + QStringLiteral("番目のファイル名が空白です。");
            return false;
        }
        if (!QFileInfo::exists(pieces[i])) {
            mErrMsg = tag + QStringLiteral("ファイルが見つかりません。 ") + pieces[i];
            return false;
        }
    }

    QPointer<frmDoPlan> form(dialog);
    // A stop of the axes (the remote window's buttons) ends the run: no later piece starts, and a
    // holder whose text the stop cut is never run.
    MotionScope motion(*this, kAllAxes);
    bool runMode = false;  // "P:R" sent: "P:H" is owed
    bool running = false;  // "P:S" sent and no "COMP" yet: "P:E" is owed

    // A command line the run gave up on (a cancel or a quit while the line held it) was dropped
    // unsent: nothing that would have followed it goes out either.
    struct GivenUp {};
    auto send = [this](const QString& command) {
        SendText(mPort, command + mDelimiter);
        if (CommError != 0) throw LineError(CommError);
        if (LastWaitEnd() != WaitEnd::Done) throw GivenUp{};
    };
    // The run's stop and its end go out whatever else happened (a cancel, a held line): neither is
    // dropped with unsent output.
    auto sendUrgent = [this](const QString& command) {
        if (!SendUrgentLine(mPort, command + mDelimiter)) throw LineError(CommError);
    };
    // "P:E" and its reply line, read here so that it cannot answer a later query. A piece whose end
    // has already come needs no stop. On a held line the reply is not waited for (a later query
    // reads it away).
    auto stopPiece = [&] {
        if (mPort->PortOpen() && mPort->InBufferCount() > 0) mReceived += mPort->Input();
        if (mReceived.contains(kPieceEnd)) return;
        sendUrgent(QStringLiteral("P:E"));
        if (!WaitUrgentLinesSent(mPort, TimeValueToMs(mTimeOut))) return;
        // The end may have crossed the stop on the line: the stop's own reply follows it.
        if (ReadLine(mPort, mDelimiter, mStopTimeOut, false).contains(kPieceEnd))
            ReadLine(mPort, mDelimiter, mTimeOut, false);
        Sys::Sleep(kCancelSettleMs);
        if (mPort->PortOpen() && mPort->InBufferCount() > 0) mPort->Input();
    };
    auto failureEnd = [&] {
        try {
            if (running) stopPiece();
            if (runMode) sendUrgent(QStringLiteral("P:H"));
        } catch (const AppError&) {
            // The line is gone: the failure that brought us here is the one to report.
        }
    };
    auto label = [&form](int which, const QString& text) {
        if (form) SetText(which == 1 ? form->lblStatus : form->lblStatus2, text);
    };
    auto transferText = [n](int i, int holder) {
        return QStringLiteral("ファイル送信中：\r\n第%1/%2ブロック -> プログラム番号:%3")
            .arg(i)
            .arg(n)
            .arg(holder);
    };

    try {
        if (!mPort) throw AppError(ErrNo::ObjectNotSet);
        send(QStringLiteral("P:R"));
        runMode = true;
        send(QStringLiteral("P:C1"));

        int holder = kPlanHolderFirst;
        label(2, transferText(1, holder));
        if (!DownloadPlanFile(holder, pieces[0], form)) {
            failureEnd();
            return false;
        }
        label(2, QString());

        for (int i = 1; i <= n; ++i) {
            // A cancel noticed here starts nothing more: the holder may hold a partial piece.
            if (StopRequested() || MotionStopped()) break;
            label(2, QStringLiteral("送信したプログラムの更新待ち"));
            const bool ready = WaitNotBusy();
            label(2, QString());
            if (StopRequested() || MotionStopped()) break;
            if (!ready) {
                mErrMsg = tag + QStringLiteral("QX-742がBUSYのまま応答しません。");
                failureEnd();
                return false;
            }
            mReceived.clear();

            send(QStringLiteral("P:P") + QString::number(holder));
            send(QStringLiteral("P:S"));
            running = true;
            label(
                1,
                QStringLiteral("実行中：\r\n第%1/%2ブロック @ プログラム番号:%3").arg(i).arg(n).arg(holder));
            if (form) form->repaint();
            Sys::DoEvents();
            if (StopRequested()) break;

            if (i < n) {
                holder = holder == kPlanHolderFirst ? kPlanHolderSecond : kPlanHolderFirst;
                label(2, transferText(i + 1, holder));
                // The piece that runs moves the axes: a stop cuts this text at once.
                if (!DownloadPlanFile(holder, pieces[i], form, true)) {
                    if (MotionStopped()) break;
                    failureEnd();
                    return false;
                }
                label(2, QString());
            }

            // The piece's end; what came during the next piece's transfer is already in mReceived.
            // No deadline: the piece runs as long as it moves; a cancel, a quit or a stop ends it.
            LineWait wait(std::numeric_limits<qint64>::max(), WaitPolicy{true, true, true, false}, mPort);
            while (!mReceived.contains(kPieceEnd)) {
                if (!mPort->PortOpen()) throw AppError(ErrNo::PortNotOpen);
                if (mPort->InBufferCount() > 0) {
                    mReceived += mPort->Input();
                    continue;
                }
                if (!wait.Step(WaitOn::Input) || (wait.EventsRan() && MotionStopped())) break;
            }
            if (mReceived.contains(kPieceEnd)) running = false;
            label(1, QString());
            if (StopRequested() || MotionStopped()) break;
            if (form) form->prgStatus->setValue(i);
        }

        const bool stopped = MotionStopped();
        if ((StopRequested() || stopped) && running) {
            stopPiece();
            running = false;
        }
        sendUrgent(QStringLiteral("P:H"));
        runMode = false;
        if (stopped) {
            mErrMsg = tag + kMsgStoppedRun;
            return false;
        }
        return true;
    } catch (const GivenUp&) {
        failureEnd();
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(tag, CurrentFailure());
        failureEnd();
        return false;
    }
}

bool CQX742::DownloadPlanFile(int vPlanNumber, const QString& fileName, frmDoPlan* dialog, bool feedsMotion) {
    static const QString tag = QStringLiteral("[CQX742_DownloadPlanFile] ");
    if (RefuseHeldLine()) return false;
    // The whole transfer is one exchange: nothing from an event gets between its command, its
    // text and its end mark (the split run holds the line too; holds nest).
    CommandScope scope;
    LineHold hold(*this);
    try {
        if (!mPort) throw AppError(ErrNo::ObjectNotSet);
        mHalfWrittenPlan = 0;
        const QString text = TextCodec::FromWire(PlanCut::WireText(fileName));
        // Input waiting now belongs to the piece that runs (its "COMP" may be there): it is kept
        // for the run, not discarded with the buffers.
        if (mPort->InBufferCount() > 0) mReceived += mPort->Input();
        if (mPort->OutBufferCount() > 0) DropUnsent(mPort);
        DataBlockScope block(mPort, feedsMotion ? BlockKind::Motion : BlockKind::Data, kCtrlZ);
        SendText(mPort,
                 QStringLiteral("F:P") + QString::number(vPlanNumber) + QStringLiteral("D") + mDelimiter);
        if (CommError != 0) throw LineError(CommError);
        Sys::DoEvents();
        const bool complete = !StopRequested() && SendPlanText(mPort, text, dialog);
        const int textError = CommError;
        // The end mark goes out even after a failed or cut text, so the controller closes the holder.
        SendEndMark(mPort, kCtrlZ);
        if (!complete && textError == 0) mHalfWrittenPlan = vPlanNumber;
        if (block.Cut()) {
            // A stop cut the text: the holder is incomplete and is never run.
            mHalfWrittenPlan = vPlanNumber;
            mErrMsg = tag + kMsgStoppedRun;
            return false;
        }
        if (textError != 0) throw LineError(textError);
        if (CommError != 0) throw LineError(CommError);
        return true;
    } catch (const PlanFileRefused& e) {
        // Read before anything of it was sent.
        mErrMsg = tag + e.Message();
        return false;
    } catch (...) {
        mErrMsg = TaggedErrMsg(tag, CurrentFailure());
        return false;
    }
}

bool CQX742::SendPlanText(ISerialPortControl* port, const QString& text, frmDoPlan* dialog) {
    QPointer<frmDoPlan> form(dialog);
    try {
        const int pieceSize = qMax(1, port->OutBufferSize());
        const int pieces = text.isEmpty() ? 1 : static_cast<int>((text.size() + pieceSize - 1) / pieceSize);
        const bool progress = pieces >= kProgressMinPieces;
        if (progress && form) {
            form->prgStatus2->setRange(0, pieces);
            form->prgStatus2->setValue(0);
            form->repaint();
        }
        for (int i = 0; i < pieces; ++i) {
            // A cancel or a quit drops what the line has not taken yet.
            SendText(port, text.mid(static_cast<qsizetype>(i) * pieceSize, pieceSize));
            if (CommError != 0 || LastWaitEnd() != WaitEnd::Done) return false;
            if (progress && form) form->prgStatus2->setValue(i + 1);
            if (StopRequested()) return i + 1 == pieces;
        }
        return true;
    } catch (const AppError& e) {
        CommError = e.Number();
        return false;
    }
}
