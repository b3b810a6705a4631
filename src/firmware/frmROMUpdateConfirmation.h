#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The warning before a firmware update. "続行(&O)" sets the answer to True (-1), "中止(&C)" and
// any other way of closing leave it False (0).
class frmROMUpdateConfirmation : public QDialog {
    Q_OBJECT
public:
    // mParent: the variable that receives the answer (the main window's mModalFormResult).
    explicit frmROMUpdateConfirmation(short* mParent, QWidget* parent = nullptr);

    QLabel* lblMessage = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    short* mResult;
};

// The closing dialog of a successful update: what the operator does next.
class frmROMUpdateComplete : public QDialog {
    Q_OBJECT
public:
    explicit frmROMUpdateComplete(QWidget* parent = nullptr);

    QLabel* lblMessage = nullptr;
    QPushButton* cmdOK = nullptr;
};
