#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress dialog of a split run. It does no work of its own: the run sets its labels and bars
// and tests CancelRequested, which its button sets. It stays above other windows while shown, has
// no close box; the window system's close request cancels the run as the button does.
class frmDoPlan : public QWidget {
    Q_OBJECT
public:
    explicit frmDoPlan(QWidget* owner = nullptr);
    ~frmDoPlan() override;

    QLabel* lblStatus = nullptr;   // cutting; the piece that runs
    QLabel* lblStatus2 = nullptr;  // the piece being written; the wait for the controller
    QProgressBar* prgStatus = nullptr;
    QProgressBar* prgStatus2 = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* lblHeld = nullptr;  // "送信待ち" while the line holds the transfer back

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Unload();
    void cmdCancel_Click();
    bool mUnloaded = false;
};
