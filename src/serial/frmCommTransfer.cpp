/*
 * Builds the transfer dialog with fixed, twips-based geometry, keeps it top-most from construction
 * until Unload, and turns the window system's close requests into a button press. DialogProgress
 * wraps one such dialog per long write, and the initializer at the end registers its maker with
 * SetTransferProgressMaker during static initialization, so MakeTransferProgress answers a shown
 * dialog wherever this file is linked. Unload runs at most once, from the owner's close or from
 * the destructor.
 */
#include "serial/frmCommTransfer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <memory>

#include "platform/ModCommon.h"
#include "platform/System.h"
#include "platform/WindowLook.h"
#include "serial/ModMsComm.h"
#include "serial/TransferProgress.h"

frmCommTransfer::frmCommTransfer(QWidget* owner)
    : QWidget(owner,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmCommTransfer"));
    setWindowTitle(QStringLiteral("ファームウエア更新"));
    // A first size only: the height may still grow once the held label is measured.
    setFixedSize(TwipsToPx(4296), TwipsToPx(3420));
    setFont(DesignFont(10.2));

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(TwipsToPx(120), TwipsToPx(120), TwipsToPx(4092), TwipsToPx(2172));
    Picture1->setFrameShape(QFrame::NoFrame);
    Picture1->setAutoFillBackground(true);
    // Shadow background with light text; the same palette goes to lblStatus so the label matches
    // its frame.
    QPalette pal = Picture1->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Shadow));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Light));
    Picture1->setPalette(pal);

    lblStatus = new QLabel(Picture1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(TwipsToPx(240), TwipsToPx(120), TwipsToPx(3612), TwipsToPx(1932));
    lblStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblStatus->setWordWrap(true);
    lblStatus->setFont(DesignFont(10.8));
    lblStatus->setPalette(pal);

    prgStatus = new QProgressBar(this);
    prgStatus->setObjectName(QStringLiteral("prgStatus"));
    prgStatus->setGeometry(TwipsToPx(120), TwipsToPx(2400), TwipsToPx(4092), TwipsToPx(492));
    prgStatus->setTextVisible(false);

    cmdCancel = new QPushButton(QStringLiteral("転送中止(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipsToPx(2520), TwipsToPx(3000), TwipsToPx(1620), TwipsToPx(372));
    cmdCancel->setFont(DesignFont(9));
    connect(cmdCancel, &QPushButton::clicked, this, &frmCommTransfer::cmdCancel_Click);

    // The label sits left of the cancel button: it starts at 120 twips and is 2340 wide, ending at
    // 2460, before the button's 2520.
    lblHeld = NewLineHeldLabel(this);
    lblHeld->setFont(DesignFont(8));
    // The text takes three lines beside the button in most fonts: the window grows to show them.
    const int heldTop = TwipsToPx(2940);
    // At least 480 twips high, more if the wrapped text needs it at this width.
    const int heldHeight = qMax(TwipsToPx(480), LineHeldLabelHeight(lblHeld, TwipsToPx(2340)));
    lblHeld->setGeometry(TwipsToPx(120), heldTop, TwipsToPx(2340), heldHeight);
    // Only grows: the height becomes the held label's bottom plus a 60-twip margin when that
    // passes the first height.
    setFixedSize(width(), qMax(height(), heldTop + heldHeight + TwipsToPx(60)));

    // Form_Load
    try {
        // A failure to stay on top is reported, but the dialog is still built.
        Sys::SetTopMost(this, true);
    } catch (...) {
        ReportError(QStringLiteral("frmCommTransfer Form_Load"));
    }
}

frmCommTransfer::~frmCommTransfer() {
    Unload();
}

void frmCommTransfer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show asked for by the program centres the dialog, on its own screen or else the
    // primary one; a spontaneous show from the window system leaves the position alone.
    if (event->spontaneous()) return;
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void frmCommTransfer::closeEvent(QCloseEvent* event) {
    // Only the owner closes the dialog; the window system's close request acts as the button (a
    // cancel, or the close of a message that has been read).
    if (event->spontaneous()) {
        // Ignoring the event keeps the window open; the button's rule then decides between cancel
        // and close.
        event->ignore();
        cmdCancel_Click();
        return;
    }
    // A close from the program, such as the owner's or DialogProgress's, hides the window and
    // drops top-most before accepting.
    hide();
    Unload();
    event->accept();
}

void frmCommTransfer::Unload() {
    // closeEvent and the destructor both come here; the flag makes the top-most state be dropped
    // only once, and errors are swallowed since the destructor runs this too.
    if (mUnloaded) return;
    mUnloaded = true;
    try {
        Sys::SetTopMost(this, false);
    } catch (...) {
    }
}

// The button never closes a running transfer: it only sets the shared CancelRequested flag for the
// owner to test, unless CloseOnButton has been called.
void frmCommTransfer::cmdCancel_Click() {
    try {
        if (mCloseOnButton) {
            close();
            return;
        }
        CancelRequested = true;
    } catch (...) {
        ReportError(QStringLiteral("frmCommTransfer cmdCancel_Click"));
    }
}

// The label's text follows LineWaitNotice's held state: the first call sets it now, and the
// connection, with the label as context, ends when the label is destroyed.
QLabel* NewLineHeldLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lblHeld"));
    label->setWordWrap(true);
    QPalette held = label->palette();
    held.setColor(QPalette::WindowText, QColor(192, 0, 0));
    label->setPalette(held);
    const auto show = [label](bool on) { label->setText(on ? LineHeldText() : QString()); };
    show(LineWaitNotice::Instance().Held());
    QObject::connect(&LineWaitNotice::Instance(), &LineWaitNotice::HeldChanged, label, show);
    return label;
}

// An unshown probe with the same font, wrapping and margins measures the full held text, whatever
// the real label shows at the moment.
int LineHeldLabelHeight(const QLabel* label, int width) {
    QLabel probe;
    probe.setFont(label->font());
    probe.setWordWrap(true);
    probe.setContentsMargins(label->contentsMargins());
    probe.setText(LineHeldText());
    return probe.heightForWidth(width);
}

// The main window is found by its object name; without it the active window is used, which may be
// nullptr.
QWidget* frmCommTransfer::DefaultOwner() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain")) return w;
    return QApplication::activeWindow();
}

namespace {

// The dialog as a long write's progress: shown at once, closed when the write ends.
class DialogProgress : public ITransferProgress {
public:
    // Showing and repainting at once makes the dialog appear before the write starts, even if no
    // events run before the first Advance.
    DialogProgress(const QString& caption, const QString& status, int pieces)
        : mDialog(std::make_unique<frmCommTransfer>(frmCommTransfer::DefaultOwner())) {
        mDialog->setWindowTitle(caption);
        // The bar runs from 0 to the announced piece count; Advance sets it to the count written
        // so far.
        mDialog->prgStatus->setRange(0, pieces);
        mDialog->prgStatus->setValue(0);
        mDialog->lblStatus->setText(status);
        mDialog->show();
        mDialog->repaint();
    }
    // A close from here is not spontaneous, so the dialog hides and unloads; the unique_ptr then
    // deletes it, and the destructor's Unload does nothing more.
    ~DialogProgress() override {
        if (mDialog->isVisible()) mDialog->close();
    }
    void Advance(int written) override { mDialog->prgStatus->setValue(written); }

private:
    std::unique_ptr<frmCommTransfer> mDialog;
};

// The line module shows its long writes through this dialog wherever the dialog is linked in.
[[maybe_unused]] const bool kProgressRegistered = [] {
    SetTransferProgressMaker([](const QString& caption, const QString& status, int pieces) {
        // The unique_ptr to DialogProgress is converted to one of the interface the maker type
        // returns.
        return std::unique_ptr<ITransferProgress>(std::make_unique<DialogProgress>(caption, status, pieces));
    });
    return true;
}();

}  // namespace
