/*
 * Shows the coordinate replacement dialog with three rows of current position, arrow, entry box
 * and unit. Form_Load fills the units and positions from mQX742 and enables 設定 only when the
 * positions were read. 設定 checks and converts every entry. Then, inside a CommandScope, it refuses
 * while the line is held or the controller is busy, or else writes the marked axes and accepts. 取消
 * and Escape reject. Without mQX742 the dialog can only be cancelled.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include "device/CQX742.h"
#include "device/ModDevice.h"
#include "platform/Dialogs.h"
#include "platform/ModCommon.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"
#include "remote/frmSTRemote.h"
#include "serial/CommandScope.h"

namespace {
const QString kName = QStringLiteral("frmSetPosition");
const QString kMsgBusy = QStringLiteral("QX-742がBUSYです。しばらく時間をおいて再実行してください。");
const QString kMsgRange = QStringLiteral("設定できる範囲を超えています。");
constexpr int kTwipsPerPixel = 15;
constexpr int kWidthTwips = 7080;
constexpr int kHeightTwips = 3432;
constexpr int kRowHeight = 26;
constexpr int kNumericMode = 1;

int Px(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
}  // namespace

frmSetPosition::frmSetPosition(QWidget* parent) : QDialog(parent) {
    setObjectName(kName);
    setWindowTitle(QStringLiteral("座標置換"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Through Px this is a dialog of 472 by 229 pixels.
    setFixedSize(Px(kWidthTwips), Px(kHeightTwips));

    lblMessage = new QLabel(QStringLiteral("現在の座標位置を置換します。"), this);
    lblMessage->setGeometry(12, 10, 440, 20);
    static const char* const kAxisNames[] = {"第１軸 ", "第２軸 ", "第３軸 "};
    for (int i = 0; i < 3; ++i) {
        // Rows start at y = 40, 72 and 104.
        const int y = 40 + i * (kRowHeight + 6);
        lblAxis[i] = new QLabel(QString::fromUtf8(kAxisNames[i]), this);
        lblAxis[i]->setGeometry(12, y, 60, kRowHeight);
        lblAxis[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblPosition[i] = new QLabel(this);
        lblPosition[i]->setGeometry(78, y, 130, kRowHeight);
        lblPosition[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblPosition[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        lblPosition[i]->setAutoFillBackground(true);
        QPalette pal = lblPosition[i]->palette();
        pal.setColor(QPalette::Window, Qt::white);
        lblPosition[i]->setPalette(pal);
        Label1[i] = new QLabel(QStringLiteral("→"), this);
        Label1[i]->setGeometry(214, y, 24, kRowHeight);
        Label1[i]->setAlignment(Qt::AlignCenter);
        txtPosition[i] = new QLineEdit(this);
        txtPosition[i]->setGeometry(242, y, 130, kRowHeight);
        txtPosition[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblUnit[i] = new QLabel(this);
        lblUnit[i]->setGeometry(378, y, 60, kRowHeight);
    }
    cmdFunction[0] = new QPushButton(QStringLiteral("設定(&S)"), this);
    cmdFunction[1] = new QPushButton(QStringLiteral("取消(&C)"), this);
    // Both buttons sit 34 pixels above the bottom edge, 設定 at x = 268 and 取消 at x = 370.
    cmdFunction[0]->setGeometry(width() - 2 * 96 - 12, height() - 34, 90, 26);
    cmdFunction[1]->setGeometry(width() - 96 - 6, height() - 34, 90, 26);
    // With neither button auto-default, Enter in an entry box clicks neither of them.
    cmdFunction[0]->setAutoDefault(false);
    cmdFunction[1]->setAutoDefault(false);
    for (int i = 0; i < 2; ++i)
        connect(cmdFunction[i], &QPushButton::clicked, this, [this, i] { cmdFunction_Click(i); });
    // Escape is 取消(&C) (QDialog's own Escape would reject without the button's handler).
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] { cmdFunction_Click(1); });

    // Centred on the primary screen's available area; with no primary screen the window system
    // places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmSetPosition::Form_Load() {
    try {
        bool read = false;
        if (mQX742) {
            for (int i = 0; i < 3; ++i)
                lblUnit[i]->setText(mQX742->Axes(i + 1)->Unit());
            double p[3] = {0, 0, 0};
            // While another exchange holds the line the positions cannot be read now.
            read = !mQX742->LineHeld() && mQX742->GetPositionByUnit(p[0], p[1], p[2]);
            if (read)
                for (int i = 0; i < 3; ++i)
                    lblPosition[i]->setText(CPlanGrid::FormatCoord(p[i]));
        }
        // 設定 is usable only after a successful read, so cmdFunction_Click writes nothing while the
        // current positions are unknown.
        cmdFunction[0]->setEnabled(read);
    } catch (...) {
        // Any exception leaves 設定 disabled and is reported under this dialog's name.
        cmdFunction[0]->setEnabled(false);
        ReportError(kName + QStringLiteral(" Form_Load"));
    }
}

void frmSetPosition::cmdFunction_Click(int index) {
    try {
        if (index == 1) {
            reject();
            return;
        }
        if (!cmdFunction[0]->isEnabled() || !mQX742) return;
        // The entries are checked before the scope opens, so their message boxes come up with no
        // command of this dialog running.
        if (IsInputError()) return;
        // From here on a close request only asks to quit, and the shutdown waits until the busy
        // query and the writes have ended.
        CommandScope scope;
        if (mQX742->LineHeld() || mQX742->IsBusy()) {
            Dlg::MsgBox(kMsgBusy, Dlg::OKOnly | Dlg::Exclamation, QString(), this);
            return;
        }
        // SetPosition reports its own failures, so the dialog accepts after it either way.
        SetPosition();
        accept();
    } catch (...) {
        ReportError(kName + QStringLiteral(" cmdFunction_Click"));
    }
}

// Checks every box and converts every entry before anything is written: an entry that cannot be
// written must not leave the axes half-replaced.
bool frmSetPosition::IsInputError() {
    // Cleared on each call, so only the entries of this check are written.
    mWrite.fill(false);
    for (int i = 0; i < 3; ++i) {
        // An empty box leaves its axis as it is.
        if (txtPosition[i]->text().isEmpty()) continue;
        // A box that CheckInput flags ends the whole check before anything is written.
        if (CheckInput(txtPosition[i], kNumericMode)) return true;
        double value = 0;
        // Its result is not tested, because CheckInput has already accepted the text.
        ReadsAsNumber(txtPosition[i]->text(), &value);
        double shown = 0;
        // The same number as shown (1.50 where 1.5 is shown) writes nothing.
        if (ReadsAsNumber(lblPosition[i]->text(), &shown) && shown == value) continue;
        CQX742J* axis = mQX742->Axes(i + 1);
        try {
            // The conversion to pulses only tests the range, and its result is discarded; an
            // AppError means the value cannot be written.
            MirrorPulses(UnitsToPulses(value, axis->StepPerPulse()), axis->ReverseOrigin());
        } catch (const AppError&) {
            Dlg::MsgBox(kMsgRange, Dlg::OKOnly | Dlg::Exclamation, QString(), this);
            txtPosition[i]->setFocus();
            return true;
        }
        // Recorded only once the value has passed every test.
        mValues[size_t(i)] = value;
        mWrite[size_t(i)] = true;
    }
    return false;
}

void frmSetPosition::SetPosition() {
    try {
        for (int i = 0; i < 3; ++i) {
            // Only the marked axes are written, in axis order; Axes numbers them from 1.
            if (!mWrite[size_t(i)]) continue;
            mQX742->Axes(i + 1)->SetPositionByUnit(mValues[size_t(i)]);
        }
    } catch (...) {
        ReportError(kName + QStringLiteral(" SetPosition"));
    }
}
