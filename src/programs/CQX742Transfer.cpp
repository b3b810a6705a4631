// Program transfer between the tool and the controller's program holders and memory card.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStringLiteral>

#include "device/CQX742.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "serial/CommandScope.h"
#include "serial/LineWait.h"
#include "serial/ModMsComm.h"
#include "serial/TimeValue.h"
#include "serial/frmCommTransfer.h"

namespace {

constexpr int kLargeBufferSize = 16384;  // receive buffer of a card read; also the progress threshold
constexpr int kCancelSettleMs = 100;     // after a cancel, let the controller stop sending

const QString kCtrlZ = QString(QChar(26));
const QString kCtrlC = QString(QChar(3));

QString Thousands(qint64 n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// A failed line operation in the tag convention; a time-out has no description of its own.
QString LineFailure(const QString& tag, int commError) {
    QString description = commError == -1 ? QStringLiteral("QX-742への送信がタイムアウトしました。")
                                          : ErrNo::Description(commError);
    if (description.isEmpty()) description = QStringLiteral("QX-742への送信に失敗しました。");
    return tag + QString::number(commError) + QStringLiteral(":") + description;
}

// Program texts are CP932 on the wire, one byte per character.
QString ToWireText(const QString& text) {
    return TextCodec::FromWire(TextCodec::ToCp932(text));
}
QString FromWireText(const QString& wire) {
    return TextCodec::FromCp932(TextCodec::ToWire(wire));
}

// Bytes of the first line of a file's content plus its line end when it holds the "[Plan]" header.
int PlanHeaderLength(const QByteArray& content) {
    int end = content.indexOf('\n');
    QByteArray first = end < 0 ? content : content.left(end);
    if (first.endsWith('\r')) first.chop(1);
    return first.contains("[Plan]") ? first.size() + 2 : 0;
}

QByteArray ReadWholeFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.exists()) throw AppError(ErrNo::FileNotFound);
    if (!f.open(QIODevice::ReadOnly)) throw AppError(ErrNo::PathNotFound);
    return f.readAll();
}

void WriteAll(QFileDevice& file, const QByteArray& bytes) {
    if (file.write(bytes) != bytes.size()) throw AppError(ErrNo::PathNotFound, file.errorString());
}

// Remembers a press of the progress dialog's cancel button during one write: the dialog's own
// clean-up clears CancelRequested before the write returns, which would make a cancelled write look
// complete.
class CancelLatch : public QObject {
public:
    CancelLatch() {
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~CancelLatch() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }
    bool Pressed() const { return mPressed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched != mWatched) {
            if (auto* dialog = qobject_cast<frmCommTransfer*>(watched); dialog && dialog->cmdCancel) {
                mWatched = dialog;
                connect(dialog->cmdCancel, &QPushButton::clicked, this, [this] { mPressed = true; });
            }
        }
        return false;
    }

private:
    QObject* mWatched = nullptr;
    bool mPressed = false;
};

}  // namespace

bool CQX742::DownloadPlan(int vPlanNumber, const QString& vPlanText) {
    static const QString tag = QStringLiteral("[CQX742_DownloadPlan] ");
    if (vPlanText.isEmpty()) return true;
    if (RefuseHeldLine()) return false;
    CommandScope scope;
    LineHold hold(*this);
    mHalfWrittenPlan = 0;
    try {
        ClearBuffers(mPort);
        DataBlockScope block(mPort);
        SendText(mPort,
                 QStringLiteral("F:P") + QString::number(vPlanNumber) + QStringLiteral("D") + mDelimiter);
        if (CommError != 0) {
            mErrMsg = LineFailure(tag, CommError);
            return false;
        }
        Sys::DoEvents();
        CancelLatch latch;
        SendTextWithProgress(mPort, ToWireText(vPlanText));
        if (latch.Pressed()) CancelRequested = true;
        const int textError = CommError;
        // A text cut by a cancel or a quit leaves the holder with its beginning only.
        if (StopRequested() && textError == 0) mHalfWrittenPlan = vPlanNumber;
        // The end mark goes out even after a cancel, so the controller closes the holder.
        SendEndMark(mPort, kCtrlZ);
        if (textError != 0 || CommError != 0) {
            mErrMsg = LineFailure(tag, textError != 0 ? textError : CommError);
            return false;
        }
        if (!StopRequested()) WaitNotBusy();
        return true;
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(tag, e);
        return false;
    }
}

QString CQX742::UploadPlan(int vPlanNumber) {
    mErrMsg.clear();
    if (RefuseHeldLine()) return QString();
    CommandScope scope;
    LineHold hold(*this);
    try {
        ClearBuffers(mPort);
        SendText(mPort,
                 QStringLiteral("F:P") + QString::number(vPlanNumber) + QStringLiteral("U") + mDelimiter);
        QString reply = ReadLine(mPort, kCtrlZ, mTimeOut, true);
        if (StopRequested()) return QString();
        if (reply.isEmpty()) return QString();
        if (CommError == -1) {
            // Silence before the end mark: what came is only the beginning of the program.
            mErrMsg = QStringLiteral("QX-742からの応答が途中で途切れました。");
            return QString();
        }
        reply = FromWireText(reply);
        if (!reply.endsWith(QStringLiteral("\r\n"))) reply += QStringLiteral("\r\n");
        return reply;
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_UploadPlan] "), e);
        return QString();
    }
}

QString CQX742::UploadPlanCF(int vPlanNumber, const QString& vLocalFileName) {
    mErrMsg.clear();
    if (RefuseHeldLine()) return QString();
    CommandScope scope;
    LineHold hold(*this);
    try {
        ClearBuffers(mPort);
        SendText(mPort, QStringLiteral("P:P") + QString::number(vPlanNumber) + mDelimiter);
        SendText(mPort, QStringLiteral("F:PCS") + mDelimiter);
        const QString sizeText = ReadLine(mPort, mDelimiter, kOneSecond, false);
        if (sizeText.isEmpty()) {
            // Given up: what the line still holds of the request must not reach the controller
            // later (it would answer a later command).
            const bool held = mPort->PortOpen() && mPort->OutBufferCount() > 0;
            DropUnsent(mPort);
            mErrMsg = QStringLiteral("ファイルサイズが取得できません。");
            if (held || LineWaitNotice::Instance().Held()) mErrMsg += LineHeldText();
            return QString();
        }
        double value = 0;
        if (!ReadsAsNumber(sizeText, &value)) throw AppError(ErrNo::TypeMismatch);
        const int size = RoundHalfEven(value);
        return CommReadLarge(mPort, kCtrlZ, mTimeOut, size, vLocalFileName);
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_UploadPlanCF] "), e);
        return QString();
    }
}

QString CQX742::CommReadLarge(ISerialPortControl* port, const QString& endMark, double timeOut,
                              int expectedSize, const QString& localFileName) {
    frmCommTransfer* dialog = nullptr;
    // The chosen file is replaced only by a transfer that reached its end mark: a cancelled or
    // broken read leaves the file that was there before.
    QSaveFile file(localFileName);
    const qint64 timeOutMs = TimeValueToMs(timeOut);

    auto cleanUp = [&] {
        if (StopRequested()) {
            Sys::Sleep(kCancelSettleMs);
            try {
                if (port->InBufferCount() > 0) port->Input();
            } catch (const AppError&) {
            }
        }
        if (dialog) {
            dialog->close();
            delete dialog;
            dialog = nullptr;
        }
    };

    try {
        if (expectedSize > kLargeBufferSize && Sys::HasWindows()) {
            dialog = new frmCommTransfer(frmCommTransfer::DefaultOwner());
            dialog->setWindowTitle(QStringLiteral("プログラムの読み出し"));
            dialog->prgStatus->setRange(0, RoundUp(static_cast<double>(expectedSize) / kLargeBufferSize));
            dialog->prgStatus->setValue(0);
            dialog->lblStatus->setText(QStringLiteral("プログラムの読み出し中...\r\nSize: ") +
                                       Thousands(expectedSize) + QStringLiteral("Byte"));
            dialog->show();
            dialog->repaint();
        }

        if (!file.open(QIODevice::WriteOnly)) throw AppError(ErrNo::PathNotFound, file.errorString());

        SendText(port, QStringLiteral("F:PCU") + mDelimiter);
        CommError = 0;

        // Never more than about one buffer in memory: full buffers go to the file as they come.
        QString buffer;
        qint64 saved = 0;  // bytes gone to the file
        LineWait wait(Sys::MonotonicMs() + timeOutMs, WaitPolicy{true, true, true, false}, port);
        bool ended = false;
        for (;;) {
            if (port->InBufferCount() > 0) {
                buffer += port->Input();
                if (buffer.contains(endMark)) {
                    ended = true;
                    break;
                }
                if (buffer.size() > kLargeBufferSize) {
                    WriteAll(file, TextCodec::ToWire(buffer));
                    saved += buffer.size();
                    buffer.clear();
                    if (dialog) dialog->prgStatus->setValue(dialog->prgStatus->value() + 1);
                }
                wait.SetDeadline(Sys::MonotonicMs() + timeOutMs);
            }
            if (wait.Step(WaitOn::Input)) continue;
            if (wait.End() == WaitEnd::TimedOut) {
                CommError = -1;
            } else {
                // The card transfer's stop: never dropped with unsent output.
                SendUrgentLine(port, kCtrlC);
            }
            break;
        }
        if (buffer.endsWith(endMark)) buffer.chop(endMark.size());
        WriteAll(file, TextCodec::ToWire(buffer));
        saved += buffer.size();
        buffer.clear();
        // Complete: the end mark came, or the line fell silent after exactly the reported size.
        if (!ended && saved != expectedSize) {
            file.cancelWriting();
            mErrMsg = QStringLiteral("受信ファイルサイズがCFカード側と一致しません。");
            cleanUp();
            return QString();
        }
        // Flushed and checked before the commit: a failed write must not replace a good file.
        if (!file.flush() || file.error() != QFileDevice::NoError || !file.commit())
            throw AppError(ErrNo::PathNotFound, file.errorString());

        const QByteArray content = ReadWholeFile(localFileName);
        if (content.size() == expectedSize) {
            const QString text = TextCodec::FromCp932(content.mid(PlanHeaderLength(content)));
            cleanUp();
            return text;
        }
        mErrMsg = QStringLiteral("受信ファイルサイズがCFカード側と一致しません。");
        cleanUp();
        return QString();
    } catch (const AppError& e) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_CommReadLarge] "), e);
        if (file.isOpen()) file.cancelWriting();
        cleanUp();
        return QString();
    }
}
