#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class CControlAxis;
class CExcelOutputHelper;
class CPlanGrid;
class IStageController;
class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class RemoteKeyboard;

// The remote operation window: jog buttons and keys, block moves, home return, stop, zero clear,
// return to zero and coordinate replacement per axis, the live position, and the capture of the
// three coordinates into the program grid or a workbook. What it decides lives in CControlAxis
// (the axes) and RemoteKeyboard (the keys); this class binds them to the controls.
//
// A jog never outlives its key or button: it also ends when the window is deactivated, hidden or
// closed, when the application loses the focus, when a popup opens, and before any message box of
// this window. A stop that cannot reach the controller is shown at once in lblAlarm. The panels
// follow the connection: a connection test that succeeds while the window is open makes them usable.
class frmSTRemote : public QWidget {
    Q_OBJECT
public:
    // The program grid of the main window while its program page is shown (an open cell edit
    // ended first), else nullptr. Set by the application shell.
    using PlanGridSource = std::function<CPlanGrid*()>;

    static constexpr int kAxes = 3;
    static constexpr int kJogsPerAxis = 4;
    static constexpr int kBlockSizeMaxLength = 7;
    // A close asked for while a wait of this window runs is carried out after it, looked at this often.
    static constexpr int kCloseRetryMs = 20;
    // The panels are set up again after a connection change once no command runs; looked at this often.
    static constexpr int kReinitRetryMs = 50;

    explicit frmSTRemote(QWidget* parent = nullptr);
    ~frmSTRemote() override;

    IStageController* mobjST = nullptr;  // set by the creator before the window is shown

    void SetPlanGridSource(PlanGridSource source) { mPlanGridSource = std::move(source); }

signals:
    // The position poll read the three positions (display units); nothing more is sent for it.
    void PositionRead(double x, double y, double z);

public:
    // --- Controls, for the shell and tests
    QLabel* lblPosition[kAxes]{};
    QLabel* lblUnit[kAxes]{};
    QLineEdit* txtBlockMoveSize[kAxes]{};
    QPushButton* cmdBlockMove[kAxes * 2]{};
    QPushButton* cmdReturnH[kAxes]{};
    QPushButton* cmdStop[kAxes]{};
    QPushButton* cmdMoveF[kAxes * kJogsPerAxis]{};
    QPushButton* cmdMoveB[kAxes * kJogsPerAxis]{};
    QPushButton* cmdReset[kAxes]{};
    QPushButton* cmdReturnR[kAxes]{};
    QPushButton* cmdSetPosition[kAxes]{};
    QPushButton* cmdReturnHEx = nullptr;
    QGroupBox* fraOutputTo = nullptr;
    QRadioButton* optOutputTo[2]{};
    QPushButton* cmdExcelOpenBook = nullptr;
    QPushButton* cmdExcelNewBook = nullptr;
    QPushButton* cmdOutputXYZ = nullptr;
    QPushButton* cmdExit = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* lblAlarm = nullptr;  // a stop in trouble

    CControlAxis& Panel() const { return *mPanel; }
    RemoteKeyboard& Keyboard() const { return *mKeyboard; }
    CExcelOutputHelper& Output() const { return *mOutput; }

public slots:
    void cmdOutputXYZ_Click();
    void cmdExcelOpenBook_Click();
    void cmdExcelNewBook_Click();
    void cmdSetPosition_Click(int index);
    void cmdExit_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Layout (frmSTRemoteLayout.cpp)
    void BuildWindow();
    void BuildAxisPanel(int i, int top);
    void BuildJogButtons();
    void BuildOutputFrame();
    QPushButton* PictureButton(int x, int y, const QString& tip = QString());
    static int Px(int twips);

    // Behaviour
    void Form_Load();
    bool Form_QueryUnload();
    void InitAxisPanels();
    void EnableAxisPanel(int i, bool enabled);
    void LoadButtonImages();
    bool Form_KeyDown(QKeyEvent* event);
    void Form_KeyUp(QKeyEvent* event);
    void Timer1_Timer();
    void cmdMove_MouseDown(bool forward, int index);
    void cmdMove_MouseUp(bool forward, int index);
    void cmdBlockMove_Click(int index);
    void cmdStop_Click(int index);
    void cmdReturnH_Click(int index);
    void cmdReturnHEx_Click();
    void cmdReturnR_Click(int index);
    void cmdReset_Click(int index);
    void txtBlockMoveSize_LostFocus(int index);
    // Takes a block-size box's text into its axis; false when the text was refused (the box shows
    // the size in force again).
    bool ApplyBlockSize(int index);
    // Before a block move, home return or return to zero: the box that still has the focus counts.
    bool ApplyFocusedBlockSize(bool sizeMatters);
    // The operator's close: the jog stops first; the window goes once no wait of it runs and the
    // controller is not busy.
    void RequestClose();
    void WatchDevice();
    void ReinitPanels();
    void ShowStopAlarm(const QString& message);
    // Alt+O belongs to both 開く(&O) and 座標出力(&O): the one in the focus's group is clicked.
    void SharedMnemonicO();
    // Ends a keyboard or mouse jog (focus loss, hide, close, before a message box).
    void EndJogs();
    void Warn(const QString& message);
    // The workbook captures go to, named in the frame of the output choice (its full path as a tip).
    void ShowBook();
    void Report(const QString& handler, bool timerOff, bool pointerDefault);

    std::unique_ptr<CControlAxis> mPanel;
    std::unique_ptr<RemoteKeyboard> mKeyboard;
    std::unique_ptr<CExcelOutputHelper> mOutput;
    PlanGridSource mPlanGridSource;
    bool mLoaded = false;
    bool mClosing = false;  // the close is approved: closeEvent accepts
    int mHandlers = 0;  // handlers running (their waits let events run)
    QTimer* mCloseRetry = nullptr;
    QTimer* mReinit = nullptr;
    QMetaObject::Connection mAppState;
    struct KeySeen {
        const void* event = nullptr;
        int type = 0, key = 0, modifiers = 0;
        quint64 timestamp = 0;
        bool repeat = false;
        bool operator==(const KeySeen& o) const {
            return event == o.event && type == o.type && key == o.key && modifiers == o.modifiers &&
                   timestamp == o.timestamp && repeat == o.repeat;
        }
    } mLastKey;
};

// The coordinate replacement dialog: shows the three current positions and writes new ones into
// the controller's position counters. Every entry is checked and converted before the first one is
// written, so the axes are never left half-replaced.
class frmSetPosition : public QDialog {
    Q_OBJECT
public:
    explicit frmSetPosition(QWidget* parent = nullptr);

    class CQX742* mQX742 = nullptr;  // set by the remote window before the dialog is shown

    QLabel* lblMessage = nullptr;
    QLabel* lblAxis[3]{};
    QLabel* lblPosition[3]{};
    QLabel* lblUnit[3]{};
    QLabel* Label1[3]{};
    QLineEdit* txtPosition[3]{};
    QPushButton* cmdFunction[2]{};

    void Form_Load();
    void cmdFunction_Click(int index);

private:
    bool IsInputError();
    void SetPosition();

    std::array<double, 3> mValues{};  // checked entries, valid after IsInputError
    std::array<bool, 3> mWrite{};     // which axes get a new value
};
