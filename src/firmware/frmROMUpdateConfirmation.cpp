/*
 * Builds the two fixed-size firmware update dialogs: the warning that asks whether to go on, and
 * the note shown after a successful update. All geometry is given in twips and turned into pixels
 * at 15 twips per pixel, rounded to the nearest pixel. The warning writes its answer into the
 * caller's short. Only the continue button sets it to -1; the constructor and the cancel button
 * set 0, so Esc or the close box leaves the 0 set at construction.
 */
#include "firmware/frmROMUpdateConfirmation.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace {

constexpr int kTwipsPerPixel = 15;
// Adds half a pixel before dividing, so the result rounds to nearest: Px(6708) = 6715 / 15 = 447,
// and Px(3996) = 4003 / 15 = 266.
int Px(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

const Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                     Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

// A message label in the given colour on the window's colour, lines ended by a line break.
QLabel* MessageLabel(QWidget* parent, const QStringList& lines, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lblMessage"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Every line, the last included, ends with a line break, and each empty QString in the list
    // gives a blank line.
    label->setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    // With auto-fill on, the label paints the palette's Base colour behind the coloured text.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    label->setPalette(pal);
    return label;
}

}  // namespace

frmROMUpdateConfirmation::frmROMUpdateConfirmation(short* mParent, QWidget* parent)
    : QDialog(parent, kDialogFlags), mResult(mParent) {
    setObjectName(QStringLiteral("frmROMUpdateConfirmation"));
    setWindowTitle(QStringLiteral("ファームウエア更新の確認"));
    setFixedSize(Px(6708), Px(3996));
    // The answer starts as False, so any way of closing other than the continue button leaves it
    // False.
    if (mResult) *mResult = 0;

    lblMessage = MessageLabel(
        this,
        {QStringLiteral("ファームウエア更新処理に失敗した場合、QX-742が起動しなくなる危険があります。"),
         QStringLiteral("この処理は本当に必要な場合にのみ行ってください。"), QString(),
         QStringLiteral("■更新には数分かかります。更新完了メッセージが表示されるまでは『絶対に電源を切らない』で下さ"
                        "い。"),
         QString(),
         QStringLiteral("■更新前に、再設定ができるように現在お使いのパラメータやプログラムをファイルに保存してください。"),
         QStringLiteral("■更新後は、QX-742および本アプリケーションを再起動し、『パラメータ初期化』と、保存したファイルで"
                        "の再設定を行ってください。")},
        QColor(0x80, 0, 0));
    lblMessage->setGeometry(Px(120), Px(120), Px(6468), Px(3060));

    cmdOK = new QPushButton(QStringLiteral("続行(&O)"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Px(3480), Px(3300), Px(1500), Px(420));
    cmdCancel = new QPushButton(QStringLiteral("中止(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(Px(5100), Px(3300), Px(1500), Px(420));
    // Cancel is the default button, so Enter does not start the update.
    cmdCancel->setDefault(true);

    connect(cmdOK, &QPushButton::clicked, this, [this] {
        if (mResult) *mResult = -1;
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        if (mResult) *mResult = 0;
        reject();
    });
}

frmROMUpdateComplete::frmROMUpdateComplete(QWidget* parent) : QDialog(parent, kDialogFlags) {
    setObjectName(QStringLiteral("frmROMUpdateComplete"));
    setWindowTitle(QStringLiteral("ファームウエア更新完了"));
    setFixedSize(Px(6756), Px(4008));

    lblMessage = MessageLabel(
        this,
        {QStringLiteral("ファームウエア更新処理が完了しました。"), QString(),
         QStringLiteral("■ QX-742および本アプリケーションを再起動します。"),
         QStringLiteral("■ 接続テストを行います。"), QStringLiteral("■『パラメータ初期化』を行います。"),
         QStringLiteral("■ 保存したファイルでの再設定を行ってください。"),
         QStringLiteral("■ 保存しておいたパラメータ・ファイルを使い、設定をQX-742へ書き戻します。"),
         QStringLiteral("■ プログラムの内容を確認し、変化しているようであれば、保存ファイルからQX-742へ書き戻します。")},
        QColor(0, 0, 0x80));
    lblMessage->setGeometry(Px(120), Px(120), Px(6516), Px(3060));

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Px(5100), Px(3300), Px(1500), Px(420));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}
