/*
 * Builds the remote window's fixed-size layout in code: three stacked axis panels, the jog cross
 * shared by axes 1 and 2 with axis 3's jog row below it, the output frame, the close button and a
 * hidden alarm label. The window size is kept in twips and goes through Px, and every other
 * position is in pixels. BuildWindow calls the other builders in turn, and the control arrays stay
 * null until it has run; Timer1 is only created here, not started.
 */
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/ModCommon.h"
#include "remote/frmSTRemote.h"

namespace {
constexpr int kTwipsPerPixel = 15;
// Through Px these give a window of 370 by 415 pixels.
constexpr int kWidthTwips = 5556;
constexpr int kHeightTwips = 6228;

constexpr int kMargin = 6;
// Each panel's three rows use 26 + 4 + 22 + 4 + 22 = 78 of these 86 pixels, so the panels start at
// y = 6, 92 and 178.
constexpr int kPanelHeight = 86;
constexpr int kPicture = 20;          // picture buttons
constexpr int kIcon = 16;
constexpr int kButtonHeight = 22;
constexpr int kPositionWidth = 118;
constexpr int kPositionHeight = 26;
constexpr int kPositionPointSize = 13;
constexpr int kJogLeft = 188;         // left edge of the jog cross
constexpr int kJogTop = 8;
constexpr int kAxis3JogTop = 214;
constexpr int kOutputTop = 268;

constexpr int kPosWindowColour = 0xFFFFFF;
constexpr int kAlarmPixelSize = 10;
}  // namespace

int frmSTRemote::Px(int twips) {
    // Rounds to the nearest pixel by adding half a pixel first: 5556 twips gives (5556 + 7) / 15 =
    // 370.
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

QPushButton* frmSTRemote::PictureButton(int x, int y, const QString& tip) {
    auto* b = new QPushButton(this);
    b->setGeometry(x, y, kPicture, kPicture);
    b->setIconSize(QSize(kIcon, kIcon));
    b->setFocusPolicy(Qt::NoFocus);  // the keys belong to the window, not to a button
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

void frmSTRemote::BuildWindow() {
    setWindowTitle(QStringLiteral("リモート操作"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(Px(kWidthTwips), Px(kHeightTwips));
    for (int i = 0; i < kAxes; ++i)
        BuildAxisPanel(i, kMargin + i * kPanelHeight);
    BuildJogButtons();
    BuildOutputFrame();

    cmdExit = new QPushButton(QStringLiteral("閉じる(&X)"), this);
    // Anchored to the bottom-right corner of the fixed window: x = 370 - 6 - 90 = 274, y = 415 - 6
    // - 26 = 383.
    cmdExit->setGeometry(width() - kMargin - 90, height() - kMargin - 26, 90, 26);

    // A stop in trouble, in the operator's face: white on red beside the close button.
    lblAlarm = new QLabel(this);
    // Sits 4 pixels below cmdOutputXYZ (top 268 + 78, 26 high), so at 376; the label then runs
    // down to the bottom margin, 33 pixels, and across to 6 pixels short of cmdExit.
    const int alarmTop = kOutputTop + 78 + 26 + 4;
    lblAlarm->setGeometry(kMargin, alarmTop, cmdExit->x() - 2 * kMargin, height() - kMargin - alarmTop);
    lblAlarm->setWordWrap(true);
    lblAlarm->setAutoFillBackground(true);
    QPalette alarm = lblAlarm->palette();
    alarm.setColor(QPalette::Window, QColor(200, 0, 0));
    alarm.setColor(QPalette::WindowText, Qt::white);
    lblAlarm->setPalette(alarm);
    QFont alarmFont = lblAlarm->font();
    alarmFont.setBold(true);
    alarmFont.setPixelSize(kAlarmPixelSize);  // three lines fit beside the close button
    lblAlarm->setFont(alarmFont);
    lblAlarm->hide();

    Timer1 = new QTimer(this);
}

void frmSTRemote::BuildAxisPanel(int i, int top) {
    QFont big = font();
    big.setPointSize(kPositionPointSize);
    big.setBold(true);

    lblPosition[i] = new QLabel(this);
    lblPosition[i]->setGeometry(kMargin, top, kPositionWidth, kPositionHeight);
    lblPosition[i]->setFont(big);
    lblPosition[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPosition[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblPosition[i]->setAutoFillBackground(true);
    QPalette pal = lblPosition[i]->palette();
    pal.setColor(QPalette::Window, QColor(QRgb(kPosWindowColour)));
    lblPosition[i]->setPalette(pal);

    lblUnit[i] = new QLabel(this);
    lblUnit[i]->setGeometry(kMargin + kPositionWidth + 4, top, 40, kPositionHeight);

    const int row2 = top + kPositionHeight + 4;
    cmdReset[i] = new QPushButton(QStringLiteral("0クリア"), this);
    cmdReset[i]->setGeometry(kMargin, row2, 54, kButtonHeight);
    cmdReturnR[i] = new QPushButton(QStringLiteral("0に戻る"), this);
    cmdReturnR[i]->setGeometry(kMargin + 56, row2, 54, kButtonHeight);
    cmdSetPosition[i] = new QPushButton(QStringLiteral("座標置換"), this);
    cmdSetPosition[i]->setGeometry(kMargin + 112, row2, 62, kButtonHeight);

    const int row3 = row2 + kButtonHeight + 4;
    // The 20-pixel picture buttons sit one pixel down to centre in the 22-pixel row; from the left
    // come block move 2i at 6, the size box at 28, block move 2i+1 at 96, home return at 126 and
    // stop at 150, ending at 170, left of the jog cross at 188.
    cmdBlockMove[2 * i] = PictureButton(kMargin, row3 + 1);
    txtBlockMoveSize[i] = new QLineEdit(this);
    txtBlockMoveSize[i]->setGeometry(kMargin + kPicture + 2, row3, 66, kButtonHeight);
    txtBlockMoveSize[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtBlockMoveSize[i]->setMaxLength(kBlockSizeMaxLength);
    InstallKeyAsciiFilter(txtBlockMoveSize[i], 0);
    cmdBlockMove[2 * i + 1] = PictureButton(kMargin + kPicture + 70, row3 + 1);
    cmdReturnH[i] = PictureButton(kMargin + 2 * kPicture + 80, row3 + 1);
    cmdStop[i] = PictureButton(kMargin + 3 * kPicture + 84, row3 + 1);
}

void frmSTRemote::BuildJogButtons() {
    // Axes 1 and 2 form a cross through one centre; speed index 0 sits next to the centre.
    const int cx = kJogLeft + kJogsPerAxis * kPicture;
    const int cy = kJogTop + kJogsPerAxis * kPicture;
    for (int s = 0; s < kJogsPerAxis; ++s) {
        const int out = (s + 1) * kPicture;
        // Index is axis * kJogsPerAxis + s: axis 1 has F left and B right of the centre, axis 2
        // has F above and B below, and axis 3 has F left and B right of its Z label.
        cmdMoveF[s] = PictureButton(cx - out, cy);
        cmdMoveB[s] = PictureButton(cx + out, cy);
        cmdMoveF[kJogsPerAxis + s] = PictureButton(cx, cy - out);
        cmdMoveB[kJogsPerAxis + s] = PictureButton(cx, cy + out);
        cmdMoveF[2 * kJogsPerAxis + s] = PictureButton(cx - out, kAxis3JogTop);
        cmdMoveB[2 * kJogsPerAxis + s] = PictureButton(cx + out, kAxis3JogTop);
    }
    // The centre button starts hidden, and the X/Y label created after it covers the same square.
    cmdReturnHEx = PictureButton(cx, cy, QStringLiteral("両軸機械原点復帰"));
    cmdReturnHEx->hide();

    auto* axis3 = new QLabel(QStringLiteral("Z"), this);
    axis3->setAlignment(Qt::AlignCenter);
    axis3->setGeometry(cx, kAxis3JogTop, kPicture, kPicture);
    auto* axis12 = new QLabel(QStringLiteral("X/Y"), this);
    axis12->setAlignment(Qt::AlignCenter);
    axis12->setGeometry(cx - 6, cy, kPicture + 12, kPicture);
}

void frmSTRemote::BuildOutputFrame() {
    fraOutputTo = new QGroupBox(QStringLiteral("出力先"), this);
    fraOutputTo->setGeometry(kMargin, kOutputTop, 236, 70);
    optOutputTo[0] = new QRadioButton(QStringLiteral("QX742Tool"), fraOutputTo);
    optOutputTo[0]->setGeometry(10, 20, 100, 20);
    optOutputTo[1] = new QRadioButton(QStringLiteral("Excel"), fraOutputTo);
    optOutputTo[1]->setGeometry(10, 44, 100, 20);
    optOutputTo[0]->setChecked(true);
    cmdExcelOpenBook = new QPushButton(QStringLiteral("開く(&O)"), fraOutputTo);
    cmdExcelOpenBook->setGeometry(116, 18, 110, kButtonHeight);
    cmdExcelNewBook = new QPushButton(QStringLiteral("新規(&N)"), fraOutputTo);
    cmdExcelNewBook->setGeometry(116, 42, 110, kButtonHeight);

    // Parented to the window, not to the frame, so it lies outside the output group that
    // SharedMnemonicO compares the focus with.
    cmdOutputXYZ = new QPushButton(QStringLiteral("座標出力(&O)"), this);
    cmdOutputXYZ->setGeometry(kMargin, kOutputTop + 78, 120, 26);

    // Alt+O is shared: the window decides which of the two it clicks.
    cmdExcelOpenBook->setShortcut(QKeySequence());
    cmdOutputXYZ->setShortcut(QKeySequence());
}
