#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress dialog of long serial transfers. It does no transfer work: its owner sets the
// caption, the status text and the bar, shows it modeless, advances the bar while letting events
// run, tests CancelRequested, and closes it. It stays on top of all windows while it exists and
// has no close box; only its owner closes it (the window system's close request acts as the button).
class frmCommTransfer : public QWidget {
    Q_OBJECT
public:
    explicit frmCommTransfer(QWidget* owner = nullptr);
    ~frmCommTransfer() override;

    // The owner of a transfer's dialog: the main window when there is one, else the active window.
    static QWidget* DefaultOwner();
    // From now on the button closes the dialog (a message the operator must have read).
    void CloseOnButton() { mCloseOnButton = true; }

    QFrame* Picture1 = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgStatus = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* lblHeld = nullptr;  // "送信待ち" while the line holds the transfer back

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Unload();
    void cmdCancel_Click();

    bool mUnloaded = false;
    bool mCloseOnButton = false;
};

// A label of a transfer's dialog that says "送信待ち" while the line holds the transfer back (so a
// still bar is not taken for a frozen tool), and nothing otherwise.
QLabel* NewLineHeldLabel(QWidget* parent);
// The height such a label needs at this width to show the whole text, in its current font.
int LineHeldLabelHeight(const QLabel* label, int width);
