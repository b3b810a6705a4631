#include "firmware/CQX742WaitROMCOMP.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "serial/CommandScope.h"
#include "serial/LineWait.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"
#include "serial/frmCommTransfer.h"

namespace {

constexpr int kCompletionTimeoutMs = 5 * 60 * 1000;
int gCompletionTimeoutMs = kCompletionTimeoutMs;

const QString kStarted = QStringLiteral("Started");
const QString kOK = QStringLiteral("OK");
const QString kLineBreak = QStringLiteral("\r\n");

// The controller's progress spinner and its backspace carry no report.
QString WithoutSpinner(QString text) {
    text.remove(QLatin1Char('|'));
    text.remove(QLatin1Char('/'));
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char('\\'));
    text.remove(QChar(8));
    return text;
}

}  // namespace

int ROMCompletionTimeoutMs() {
    return gCompletionTimeoutMs;
}

void SetROMCompletionTimeoutMs(int ms) {
    gCompletionTimeoutMs = ms > 0 ? ms : kCompletionTimeoutMs;
}

CQX742WaitROMCOMP::CQX742WaitROMCOMP() = default;

CQX742WaitROMCOMP::~CQX742WaitROMCOMP() {
    Release();
}

void CQX742WaitROMCOMP::WaitForClose() {
    if (!mDialog) return;
    mDialog->CloseOnButton();
    while (mDialog && mDialog->isVisible() && !QuitPending()) {
        Sys::DoEvents();
        Sys::Sleep(kPaintSliceMs);
    }
}

void CQX742WaitROMCOMP::SetStatus(const QString& first, const QString& second) {
    if (mDialog) mDialog->lblStatus->setText(first + kLineBreak + kLineBreak + second);
}

void CQX742WaitROMCOMP::Register() {
    PortSlots* portSlots = PortSlots::Instance();
    const int slot = portSlots ? portSlots->SlotOf(mPort) : -1;
    if (slot < 0) throw AppError(ErrNo::ObjectNotSet);
    portSlots->SetHandleObj(slot, this);
    mRegistered = true;
    mPort->SetRThreshold(1);
}

void CQX742WaitROMCOMP::Unregister() {
    if (!mPort) return;
    try {
        mPort->SetRThreshold(0);
    } catch (const AppError&) {
    }
    if (!mRegistered) return;
    mRegistered = false;
    PortSlots::Unregister(mPort, this);
}

void CQX742WaitROMCOMP::Release() {
    Unregister();
    if (mDialog) {
        mDialog->close();
        delete mDialog.data();
    }
}

bool CQX742WaitROMCOMP::WriteROMData(ISerialPortControl* vCommObject, const QString& mDelimiter, QIODevice& rom) {
    try {
        if (!vCommObject) throw AppError(ErrNo::ObjectNotSet);
        mPort = vCommObject;
        SendText(mPort, QStringLiteral("F:ROM") + mDelimiter);
        if (CommError != 0) return false;

        // The controller gets its 200 ms before the data, even when "Started" comes sooner; what
        // it sends meanwhile (the rest of that line, a banner) is read with it and is no report.
        mReceived.clear();
        // A short settle without events: it is the controller's, and ends on the clock only.
        LineWait started(Sys::MonotonicMs() + kStartedWaitMs, WaitPolicy{false, false, false, false}, mPort);
        do {
            if (mPort->InBufferCount() > 0) mReceived += mPort->Input();
        } while (started.Step(WaitOn::Input));
        if (!mReceived.contains(kStarted)) return false;

        mDialog = new frmCommTransfer(frmCommTransfer::DefaultOwner());
        mDialog->show();
        SetStatus(QStringLiteral("*** データ送信中 ***"), QStringLiteral("QX-742の電源を切らないでください。"));
        // Only what comes from the data on counts towards the report: an "OK" before it is none.
        if (mPort->InBufferCount() > 0) mPort->Input();
        mReceived.clear();
        Register();

        const qint64 pieceSize = qBound(1, mPort->OutBufferSize(), kReadChunkLimit);
        const qint64 size = rom.size();
        const int pieces = static_cast<int>((size + pieceSize - 1) / pieceSize);
        mDialog->prgStatus->setRange(0, pieces);
        mDialog->prgStatus->setValue(0);
        mDialog->repaint();
        Sys::DoEvents();

        int sent = 0;
        {
            // The image is one block nothing enters: no stop, no other command (both are refused
            // while it is open).
            DataBlockScope image(mPort, BlockKind::Image);
            while (sent < pieces && !StopRequested()) {
                const QByteArray piece = rom.read(pieceSize);
                if (piece.isEmpty()) throw AppError(ErrNo::InputPastEnd, rom.errorString());
                // The windows stay painted and input runs while the piece leaves (the main window
                // is inert and the line held meanwhile): the button's cancel cuts the piece at once.
                SendText(mPort, TextCodec::FromWire(piece));
                if (LastWaitEnd() == WaitEnd::Cancelled || LastWaitEnd() == WaitEnd::Quit) break;
                if (LastWaitEnd() == WaitEnd::Stalled) {
                    // The controller has dropped the update; what it got is no image.
                    mDataCut = mAbandoned = true;
                    SetStatus(QStringLiteral("QX-742がデータを受け取らなくなりました。"),
                              QStringLiteral("送信を中止しました。QX-742を再起動してください。"));
                    Unregister();
                    return false;
                }
                if (CommError != 0) {
                    Unregister();
                    return false;
                }
                ++sent;
                if (mDialog) mDialog->prgStatus->setValue(sent);
            }
        }

        if (sent < pieces) {
            mDataCut = true;
            SetStatus(QStringLiteral("送信を中止しました。"), QStringLiteral("QX-742を再起動してください。"));
            if (mDialog) mDialog->cmdCancel->setText(QStringLiteral("閉じる"));
            Unregister();
            if (mDialog) mDialog->repaint();
            WaitForClose();
            return true;
        }
        SetStatus(QStringLiteral("*** ファームウエア更新の待機中 ***"),
                  QStringLiteral("QX-742の電源を切らないでください。"));
        if (mDialog) mDialog->cmdCancel->setText(QStringLiteral("閉じる"));
        return true;
    } catch (...) {
        Unregister();
        return false;
    }
}

void CQX742WaitROMCOMP::OnCommReceive() {
    if (!mRegistered || !mPort) return;
    try {
        const QString arrived = WithoutSpinner(mPort->Input());
        if (!arrived.isEmpty()) mReceived += arrived;
    } catch (const AppError&) {
        // A line that went away will bring no report.
        mLineFailed = true;
        Unregister();
        return;
    }
    if (!mReceived.contains(kOK)) return;
    Unregister();
    SetStatus(QStringLiteral("ファームウエアを更新しました。"),
              QStringLiteral("QX-742を再起動し、接続テスト後に『パラメータの初期化』を行ってください。"));
    mDone = true;
}
