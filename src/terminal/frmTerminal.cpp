#include "terminal/frmTerminal.h"

#include <utility>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

#include "device/CQX742.h"
#include "platform/Dialogs.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "platform/WindowLook.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"

namespace {

const QString kCaption = QStringLiteral("ターミナル");
constexpr double kFontPointSize = 10.2;
constexpr double kLabelPointSize = 10.8;
constexpr double kTextPointSize = 13.2;
constexpr int kWidthTw = 7932;
constexpr int kHeightTw = 6276;

// Typed or pasted text that could not go on the wire as it is never gets into the send box.
class WireValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return TerminalText::FitsTheWire(input) ? Acceptable : Invalid;
    }
};

}  // namespace

frmTerminal::frmTerminal(CQX742* device, QWidget* parent) : QDialog(parent), mDevice(device) {
    BuildWindow();
    Form_Load();
}

frmTerminal::~frmTerminal() {
    Form_Unload();
}

void frmTerminal::BuildWindow() {
    setObjectName(QStringLiteral("frmTerminal"));
    SetUpFixedDialog(this, kCaption, kWidthTw, kHeightTw, kFontPointSize);

    auto* label = new QLabel(QStringLiteral("送信文字列 "), this);
    label->setGeometry(TwipsRect(144, 120, 1296, 408));
    label->setFont(DesignFont(kLabelPointSize));
    StyleCaptionLabel(label, QPalette::Dark);

    mTxtSendData = new QLineEdit(this);
    mTxtSendData->setObjectName(QStringLiteral("txtSendData"));
    mTxtSendData->setGeometry(TwipsRect(1440, 120, 6360, 408));
    mTxtSendData->setFont(FixedFont(kTextPointSize));
    mTxtSendData->setValidator(new WireValidator(mTxtSendData));
    mTxtSendData->installEventFilter(this);

    mTxtReceiveData = new QPlainTextEdit(this);
    mTxtReceiveData->setObjectName(QStringLiteral("txtReceiveData"));
    mTxtReceiveData->setGeometry(TwipsRect(144, 600, 7620, 5100));
    mTxtReceiveData->setFont(FixedFont(kTextPointSize));
    mTxtReceiveData->setReadOnly(true);
    mTxtReceiveData->setLineWrapMode(QPlainTextEdit::NoWrap);
    mTxtReceiveData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mTxtReceiveData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mTxtReceiveData->setMaximumBlockCount(TerminalText::kMaxLines);

    mCmdExit = new QPushButton(QStringLiteral("閉じる(&X)"), this);
    mCmdExit->setObjectName(QStringLiteral("cmdExit"));
    mCmdExit->setGeometry(TwipsRect(5640, 5760, 2052, 492));
    // Enter belongs to the send box: no button may take it as the default.
    mCmdExit->setAutoDefault(false);
    mCmdExit->setDefault(false);
    connect(mCmdExit, &QPushButton::clicked, this, &QDialog::reject);
}

void frmTerminal::Form_Load() {
    try {
        // The terminal works only with a connected controller.
        if (!mDevice || !mDevice->Enabled()) return;
        PortSlots* portSlots = PortSlots::Instance();
        if (!portSlots) return;
        portSlots->mfTerminal = this;
        for (int k = 0; k < PortSlots::kSlotCount; ++k) {
            ISerialPortControl* port = portSlots->PortSlot(k);
            mTaps << connect(port, &ISerialPortControl::InputRead, this, &frmTerminal::ShowReceived);
        }
        mLoaded = true;
    } catch (...) {
        ReportError(kCaption + QStringLiteral(" Form_Load"));
        Form_Unload();
    }
}

void frmTerminal::Form_Unload() {
    if (mUnloaded) return;
    mUnloaded = true;
    mLoaded = false;
    mDevice = nullptr;
    for (const QMetaObject::Connection& tap : mTaps)
        disconnect(tap);
    mTaps.clear();
    PortSlots* portSlots = PortSlots::Instance();
    if (!portSlots) return;
    if (portSlots->mfTerminal == this) portSlots->mfTerminal = nullptr;
    for (int k = 0; k < PortSlots::kSlotCount; ++k) {
        try {
            // A slot with a receive handler (a program run's end watch) keeps its events.
            if (portSlots->HandleObj(k)) continue;
            ISerialPortControl* port = portSlots->PortSlot(k);
            if (port->RThreshold() != 0) port->SetRThreshold(0);
        } catch (...) {
        }
    }
}

void frmTerminal::done(int result) {
    if (mSending && !CancelRequested) {
        mSendCancelled = true;
        CancelRequested = true;
    }
    Form_Unload();
    QDialog::done(result);
}

QString frmTerminal::ReceivedText() const {
    return mTxtReceiveData->toPlainText();
}

void frmTerminal::AppendAtEnd(const QString& text) {
    if (text.isEmpty()) return;
    // Always at the end, wherever the user clicked or selected in the box.
    QTextCursor cursor(mTxtReceiveData->document());
    cursor.movePosition(QTextCursor::End);
    QString rest = text;
    // Break over-long lines so that the line bound also bounds the characters kept.
    const QString last = mTxtReceiveData->document()->lastBlock().text();
    qsizetype column = last.size();
    QString out;
    out.reserve(rest.size());
    for (const QChar c : rest) {
        if (c == QLatin1Char('\n')) {
            column = 0;
        } else if (column >= TerminalText::kMaxLineLength) {
            out += QLatin1Char('\n');
            column = 0;
        }
        if (c != QLatin1Char('\n')) ++column;
        out += c;
    }
    QScrollBar* bar = mTxtReceiveData->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    cursor.insertText(out);
    if (atBottom) bar->setValue(bar->maximum());
}

void frmTerminal::ShowReceived(const QString& text) {
    if (!mLoaded) return;
    AppendAtEnd(mBreaks.Feed(text));
}

void frmTerminal::OnCommReceive(int slot) {
    if (!mLoaded) return;
    try {
        PortSlots* portSlots = PortSlots::Instance();
        if (!portSlots) return;
        // The slot's own handler reads this input; the terminal sees it as it is read.
        if (portSlots->HandleObj(slot)) return;
        Sys::Sleep(kReceivePauseMs);
        ISerialPortControl* port = portSlots->PortSlot(slot);
        port->Input();  // shown through the port's read notice
    } catch (...) {
    }
}

void frmTerminal::SendLine() {
    const QString text = mTxtSendData->text();
    if (text.isEmpty() || !mLoaded || !mDevice) return;
    try {
        if (!TerminalText::FitsTheWire(text)) {
            Dlg::MsgBox(QStringLiteral("1バイトで送信できない文字が含まれています。"),
                        Dlg::OKOnly | Dlg::Exclamation, QString(), this);
            return;
        }
        // Another exchange owns the line: its reply must not be cut by a typed command.
        if (mDevice->LineHeld()) {
            Dlg::MsgBox(QStringLiteral("QX-742がBUSYです。しばらく時間をおいて再実行してください。"),
                        Dlg::OKOnly | Dlg::Exclamation, QString(), this);
            return;
        }
        {
            CommandScope scope;
            // A close while the line holds the command back cuts it (done() cancels the write).
            mSending = true;
            mDevice->SendCommand(text);
            mSending = false;
            if (std::exchange(mSendCancelled, false)) CancelRequested = false;
        }
        // A reply that arrived before the receive events were switched on raised none: it is
        // read from the event loop like any other.
        QMetaObject::invokeMethod(this, &frmTerminal::ReadWaiting, Qt::QueuedConnection);
        // A new line for the answer, unless the box is empty or already at the start of a line.
        const QString shown = mTxtReceiveData->toPlainText();
        if (!shown.isEmpty() && !shown.endsWith(QLatin1Char('\n'))) {
            AppendAtEnd(QStringLiteral("\n"));
            mBreaks.Reset();
        }
        mTxtSendData->clear();
    } catch (...) {
    }
}

void frmTerminal::ReadWaiting() {
    if (!mLoaded || !mDevice) return;
    try {
        PortSlots* portSlots = PortSlots::Instance();
        ISerialPortControl* port = mDevice->COMObj();
        const int slot = portSlots && port ? portSlots->SlotOf(port) : -1;
        if (slot >= 0 && port->PortOpen() && port->InBufferCount() > 0) OnCommReceive(slot);
    } catch (...) {
    }
}

bool frmTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mTxtSendData && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SendLine();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
