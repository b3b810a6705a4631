/*
 * Builds the progress window of a split run: two label-and-bar pairs, a held-line label and a
 * cancel button, fixed at its laid-out size and centred. It keeps no run state of its own. The run
 * writes to its public widgets and reads CancelRequested, which both the button and a
 * window-system close set. Topmost is switched on at construction and off once in Form_Unload,
 * which is reached from a programmatic close or from the destructor, whichever comes first.
 */
#include "programs/frmDoPlan.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ModCommon.h"
#include "platform/WindowLook.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"

frmDoPlan::frmDoPlan(QWidget* owner)
    : QWidget(owner,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmDoPlan"));
    setWindowTitle(QStringLiteral("プログラム分割実行"));
    // A close only hides the widget and does not delete it, so the run can keep using its labels
    // and bars until it destroys the window itself.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setMinimumSize(320, 40);
    prgStatus = new QProgressBar(this);
    prgStatus->setObjectName(QStringLiteral("prgStatus"));
    prgStatus->setTextVisible(false);
    // With a range of 0..1 and a value of 0, each bar shows empty until the run sets a real range.
    prgStatus->setRange(0, 1);
    prgStatus->setValue(0);
    lblStatus2 = new QLabel(this);
    lblStatus2->setObjectName(QStringLiteral("lblStatus2"));
    lblStatus2->setMinimumSize(320, 40);
    prgStatus2 = new QProgressBar(this);
    prgStatus2->setObjectName(QStringLiteral("prgStatus2"));
    prgStatus2->setTextVisible(false);
    prgStatus2->setRange(0, 1);
    prgStatus2->setValue(0);
    cmdCancel = new QPushButton(QStringLiteral("中止(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    lblHeld = NewLineHeldLabel(this);
    // Wide enough beside the button, and high enough for the whole text at that width.
    constexpr int kHeldWidth = 220;
    lblHeld->setMinimumSize(kHeldWidth, qMax(32, LineHeldLabelHeight(lblHeld, kHeldWidth)));
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(lblHeld, 1);
    bottom->addWidget(cmdCancel, 0, Qt::AlignRight | Qt::AlignBottom);
    layout->addWidget(lblStatus);
    layout->addWidget(prgStatus);
    layout->addWidget(lblStatus2);
    layout->addWidget(prgStatus2);
    layout->addLayout(bottom);
    // The size is fixed at the hint taken after every child is in the layout, so the window cannot
    // be resized, and it is centred with that final size.
    setFixedSize(sizeHint());
    // Where the operator looks, as the transfer dialogs are (not the screen's corner).
    CentreOnScreen(this);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDoPlan::cmdCancel_Click);

    // Form_Load
    try {
        SetTopMost(this, true);
    } catch (...) {
        ReportError(objectName() + QStringLiteral(" Form_Load"));
    }
}

frmDoPlan::~frmDoPlan() {
    Form_Unload();
}

void frmDoPlan::closeEvent(QCloseEvent* event) {
    // The window system's close cancels the run as the button does; the run then closes the window.
    if (event->spontaneous()) {
        event->ignore();
        cmdCancel_Click();
        return;
    }
    Form_Unload();
    event->accept();
}

void frmDoPlan::Form_Unload() {
    // mUnloaded lets the topmost reset happen once, whether the close or the destructor comes
    // first, and also when close is called twice.
    if (mUnloaded) return;
    mUnloaded = true;
    try {
        SetTopMost(this, false);
    } catch (...) {
    }
}

void frmDoPlan::cmdCancel_Click() {
    try {
        // Only the flag is set here. The window stays open until the run sees the flag and closes
        // it.
        CancelRequested = true;
    } catch (...) {
        ReportError(objectName() + QStringLiteral(" cmdCancel_Click"));
    }
}
