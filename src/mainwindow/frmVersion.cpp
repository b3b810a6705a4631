/*
 * Builds a fixed-size version dialog: a white panel holds two caption and value label pairs
 * (application in dark blue, firmware in dark red), with an OK button below that accepts the
 * dialog. The constructor lays everything out in twips, then Form_Load fills the value labels, and
 * only after that FitTexts measures the filled labels and widens the columns, panel and dialog
 * where the text needs it. The firmware value is queried from the device only when the device is
 * present, enabled and its line is not already held. The two text getters return whatever the
 * value labels show, placeholder messages included.
 */
#include "mainwindow/frmVersion.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVersionNumber>

#include "device/CQX742.h"
#include "platform/ModCommon.h"
#include "platform/WindowLook.h"

namespace {

constexpr double kFontPointSize = 10.2;
// Values are drawn larger than their captions.
constexpr double kValuePointSize = 12;
// Dialog size in twips; the width also fixes the panel's width and the OK button's x position
// below.
constexpr int kWidthTw = 4668;
constexpr int kHeightTw = 2556;
const QColor kAppColour(0x00, 0x00, 0x80);   // dark blue
const QColor kFirmColour(0x80, 0x00, 0x00);  // dark red

// The colour goes through the palette's WindowText role. Vertical centring is always added, so
// callers pass only the horizontal alignment. The label is parented and so owned by the given
// widget.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QColor& colour, const QRect& at, double points,
                  Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setFont(DesignFont(points));
    label->setAlignment(align | Qt::AlignVCenter);
    label->setGeometry(at);
    return label;
}

}  // namespace

frmVersion::frmVersion(CQX742* device, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmVersion"));
    SetUpFixedDialog(this, QStringLiteral("QX-742 Tool バージョン情報"), kWidthTw, kHeightTw, kFontPointSize);

    auto* panel = new QWidget(this);
    mPanel = panel;
    // A 120-twip margin on each side. FitTexts relies on mPanel->x() being this margin when it
    // works out the dialog width.
    panel->setGeometry(TwipsRect(120, 120, kWidthTw - 240, 1500));
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);

    mLblAppCaption = MakeLabel(panel, QStringLiteral("アプリケーション・バージョン "), kAppColour,
                               TwipsRect(60, 240, 2400, 420), kFontPointSize, Qt::AlignRight);
    mLblAppVersion = MakeLabel(panel, QString(), kAppColour, TwipsRect(2460, 240, 1900, 420), kValuePointSize,
                               Qt::AlignLeft);
    mLblFirmCaption = MakeLabel(panel, QStringLiteral("ファームウエア・バージョン "), kFirmColour,
                                TwipsRect(60, 840, 2400, 420), kFontPointSize, Qt::AlignRight);
    mLblFirmVersion = MakeLabel(panel, QString(), kFirmColour, TwipsRect(2460, 840, 1900, 420),
                                kValuePointSize, Qt::AlignLeft);

    mCmdOK = new QPushButton(QStringLiteral("&OK"), this);
    mCmdOK->setGeometry(TwipsRect(kWidthTw - 1500, 1800, 1380, 492));
    // As the default button it also takes the Enter key.
    mCmdOK->setDefault(true);
    connect(mCmdOK, &QPushButton::clicked, this, &QDialog::accept);

    // The labels must hold their final texts before FitTexts reads their size hints.
    Form_Load(device);
    FitTexts();
}

void frmVersion::FitTexts() {
    // The design's width fits its own fonts; another face or a long firmware text widens the
    // dialog rather than cutting a text.
    const int margin = TwipsToPx(60);
    // The widest caption and the widest value both set a shared column width, so the two rows stay
    // aligned.
    const int captionWidth = qMax(mLblAppCaption->sizeHint().width(), mLblFirmCaption->sizeHint().width());
    const int valueWidth = qMax(mLblAppVersion->sizeHint().width(), mLblFirmVersion->sizeHint().width());
    for (QLabel* caption : {mLblAppCaption, mLblFirmCaption})
        caption->setGeometry(margin, caption->y(), qMax(caption->width(), captionWidth), caption->height());
    // right() is inclusive, so the value column starts one pixel past the caption.
    const int valueX = mLblAppCaption->geometry().right() + 1;
    for (QLabel* value : {mLblAppVersion, mLblFirmVersion})
        value->setGeometry(valueX, value->y(), qMax(value->width(), valueWidth), value->height());
    // Widths only grow. For example, valueX 200, value width 150 and margin 4 need 354 px; a panel
    // already 400 px wide stays as it is.
    const int panelWidth = qMax(mPanel->width(), valueX + mLblAppVersion->width() + margin);
    // Nothing outgrew the design, so the dialog keeps its size.
    if (panelWidth == mPanel->width()) return;
    mPanel->resize(panelWidth, mPanel->height());
    const int dialogWidth = panelWidth + 2 * mPanel->x();
    // Keeps the button's distance from the dialog's right edge as the dialog widens.
    mCmdOK->move(dialogWidth - (width() - mCmdOK->x()), mCmdOK->y());
    setFixedWidth(dialogWidth);
    CentreOnScreen(this);
}

QString frmVersion::ApplicationVersion() {
    // Missing segments read as 0, so "1.2" shows as "1.2.0" and an unparsable version as "0.0.0".
    const QVersionNumber v = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    return QStringLiteral("%1.%2.%3").arg(v.majorVersion()).arg(v.minorVersion()).arg(v.microVersion());
}

void frmVersion::Form_Load(CQX742* device) {
    try {
        mLblAppVersion->setText(ApplicationVersion());
        // A null or disabled device shows the not-connected text without any query.
        if (!device || !device->Enabled()) {
            mLblFirmVersion->setText(QStringLiteral("(未接続)"));
        } else if (device->LineHeld()) {
            // Another exchange owns the line; a query now would take its reply.
            mLblFirmVersion->setText(QStringLiteral("QX-742がBUSYです。"));
        } else {
            // The hold lives to the end of this branch, covering the firmware query.
            CQX742::LineHold hold(*device);
            mLblFirmVersion->setText(device->GetFirmwareVerion());
        }
    } catch (...) {
        // Any exception is reported with the dialog's object name. Labels set before the throw
        // keep their text; the firmware label may stay empty.
        ReportError(objectName() + QStringLiteral(" Form_Load"));
    }
}

// Returns the label text as shown, so a not-connected or busy message comes back as it is.
QString frmVersion::ApplicationVersionText() const {
    return mLblAppVersion->text();
}

QString frmVersion::FirmwareVersionText() const {
    return mLblFirmVersion->text();
}
