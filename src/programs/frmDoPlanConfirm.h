#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Confirms a split run and asks for its program file. "実行(&G)" stores the name into the
// caller's variable (the main window's mDoPlanFileName) and closes; "中止(&C)" closes only.
class frmDoPlanConfirm : public QDialog {
    Q_OBJECT
public:
    explicit frmDoPlanConfirm(QString* fileNameTarget, QWidget* parent = nullptr);

    // The file dialog of the window: open mode asks for an existing program file, save mode (not
    // used here) for a name to write. "" on a cancel.
    QString GetPlanFileName(bool open);

    QLabel* lblMessage = nullptr;
    QLineEdit* txtFileName = nullptr;
    QPushButton* cmdGetFileName = nullptr;
    QPushButton* cmdD0 = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void cmdGetFileName_Click();
    void cmdD0_Click();
    QString* mTarget;
};
