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

#include "platform/ModCommon.h"
#include "platform/System.h"
#include "serial/ModMsComm.h"

namespace {

// Layout units of the design: 15 per pixel.
int Px(int twips) {
    return (twips + 7) / 15;
}

QFont DialogFont(double points) {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPointSizeF(points);
    return f;
}

}  // namespace

frmCommTransfer::frmCommTransfer(QWidget* owner)
    : QWidget(owner,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmCommTransfer"));
    setWindowTitle(QStringLiteral("ファームウエア更新"));
    setFixedSize(Px(4296), Px(3420));
    setFont(DialogFont(10.2));

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(Px(120), Px(120), Px(4092), Px(2172));
    Picture1->setFrameShape(QFrame::NoFrame);
    Picture1->setAutoFillBackground(true);
    QPalette pal = Picture1->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Shadow));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Light));
    Picture1->setPalette(pal);

    lblStatus = new QLabel(Picture1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(Px(240), Px(120), Px(3612), Px(1932));
    lblStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblStatus->setWordWrap(true);
    lblStatus->setFont(DialogFont(10.8));
    lblStatus->setPalette(pal);

    prgStatus = new QProgressBar(this);
    prgStatus->setObjectName(QStringLiteral("prgStatus"));
    prgStatus->setGeometry(Px(120), Px(2400), Px(4092), Px(492));
    prgStatus->setTextVisible(false);

    cmdCancel = new QPushButton(QStringLiteral("転送中止(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(Px(2520), Px(3000), Px(1620), Px(372));
    cmdCancel->setFont(DialogFont(9));
    connect(cmdCancel, &QPushButton::clicked, this, &frmCommTransfer::cmdCancel_Click);

    // Form_Load
    try {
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
    if (event->spontaneous()) return;
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void frmCommTransfer::closeEvent(QCloseEvent* event) {
    // Only the owner closes the dialog; the window system's close request is refused.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    hide();
    Unload();
    event->accept();
}

void frmCommTransfer::Unload() {
    if (mUnloaded) return;
    mUnloaded = true;
    try {
        Sys::SetTopMost(this, false);
    } catch (...) {
    }
}

void frmCommTransfer::cmdCancel_Click() {
    try {
        CancelRequested = true;
    } catch (...) {
        ReportError(QStringLiteral("frmCommTransfer cmdCancel_Click"));
    }
}

QWidget* frmCommTransfer::DefaultOwner() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain")) return w;
    return QApplication::activeWindow();
}
