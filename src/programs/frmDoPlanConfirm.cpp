/*
 * Builds the modal confirmation dialog of a split run and returns the chosen file name through a
 * QString pointer that the caller owns. The browse button fills the text box from an open-file
 * dialog. The run button checks the box with CheckInput and, only when that passes, writes the
 * text to the target and accepts. Cancel and Esc reject without touching the target, so a caller
 * that cleared its string beforehand still finds it empty after a cancel.
 */
#include "programs/frmDoPlanConfirm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Dialogs.h"
#include "platform/ModCommon.h"

frmDoPlanConfirm::frmDoPlanConfirm(QString* fileNameTarget, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), mTarget(fileNameTarget) {
    setObjectName(QStringLiteral("frmDoPlanConfirm"));
    setWindowTitle(QStringLiteral("プログラム分割実行"));
    setModal(true);

    auto* layout = new QGridLayout(this);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setText(
        QStringLiteral("　プログラム分割実行は、大容量のプログラムを内部プログラムホルダ0番と1番を利用してプログラムを"
                       "分割しながら運転する機能です。\r\n"
                       "　内部プログラムホルダ0番と1番の内容を書き替えますので、プログラムが保存されている場合は"
                       "ファイル保存していください。\r\n"));
    lblMessage->setMinimumWidth(420);
    auto* caption = new QLabel(QStringLiteral(" 実行するプログラム・ファイル名"), this);
    txtFileName = new QLineEdit(this);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    cmdGetFileName = new QPushButton(QStringLiteral("..."), this);
    cmdGetFileName->setObjectName(QStringLiteral("cmdGetFileName"));
    // Browse and cancel are not auto-default, so Enter stays bound to the run button, the only
    // default.
    cmdGetFileName->setAutoDefault(false);
    cmdD0 = new QPushButton(QStringLiteral("実行(&G)"), this);
    cmdD0->setObjectName(QStringLiteral("cmdD0"));
    cmdD0->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("中止(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    // The message and the caption span all three columns. The text box takes two columns beside
    // the browse button, and run and cancel sit under the last two columns.
    layout->addWidget(lblMessage, 0, 0, 1, 3);
    layout->addWidget(caption, 1, 0, 1, 3);
    layout->addWidget(txtFileName, 2, 0, 1, 2);
    layout->addWidget(cmdGetFileName, 2, 2);
    layout->addWidget(cmdD0, 3, 1);
    layout->addWidget(cmdCancel, 3, 2);

    connect(cmdGetFileName, &QPushButton::clicked, this, &frmDoPlanConfirm::cmdGetFileName_Click);
    connect(cmdD0, &QPushButton::clicked, this, &frmDoPlanConfirm::cmdD0_Click);
    // Esc rejects the dialog as "中止(&C)" does.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString frmDoPlanConfirm::GetPlanFileName(bool open) {
    try {
        Dlg::FileRequest req;
        // Both modes start in the program's own folder, and the filter lists only .csv files.
        req.initialDir = QCoreApplication::applicationDirPath();
        req.filter = QStringLiteral("プログラムファイル (*.csv)");
        if (open) {
            req.title = QStringLiteral("プログラムファイルを開く");
            return Dlg::OpenFile(req, this);
        }
        req.title = QStringLiteral("保存ファイル名の指定");
        // Only the save mode sets a default suffix.
        req.defaultSuffix = QStringLiteral("csv");
        return Dlg::SaveFile(req, this);
    } catch (...) {
        ReportError(QStringLiteral("GetPlanFileName"));
        // A failure inside the file dialog is reported, and the caller sees it as a cancel.
        return QString();
    }
}

void frmDoPlanConfirm::cmdGetFileName_Click() {
    try {
        const QString path = GetPlanFileName(true);
        // An empty result means the file dialog was cancelled; the box then keeps what it held.
        if (!path.isEmpty()) txtFileName->setText(path);
    } catch (...) {
        ReportError(windowTitle() + QStringLiteral(" mnuFileDo_Click"));
    }
}

void frmDoPlanConfirm::cmdD0_Click() {
    try {
        // When CheckInput answers true, the click ends with the dialog still open and the target
        // unchanged.
        if (CheckInput(txtFileName, 0)) return;
        // mTarget may be null; the dialog then accepts without storing a name.
        if (mTarget) *mTarget = txtFileName->text();
        accept();
    } catch (...) {
    }
}
