#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "device/CQX742.h"
#include "serial/CommandScope.h"

class CPlanGrid;
class ProgramModel;
class CMEMSWGrid;
class GridControl;
class QAction;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabBar;
class QWidget;

// The main window: the parameter and program pages in one shared grid, the function buttons, the
// menus and the status line. What it decides lives in MainWindowRules; the controller work lives in
// CQX742.
//
// For the application shell:
//   frmMain::SetDeviceProvider([] { return currentDevice; });   // the one controller object
//   frmMain::SetUnloadHook([] { ExitApplication(); });          // runs once when the window unloads
//   frmMain::SetToolCommandHandler(...);                         // detail settings, remote, terminal,
//                                                                // version, firmware, split execution
// The window registers itself as the controller's plan observer while it lives.
class frmMain : public QMainWindow, public IPlanObserver {
    Q_OBJECT
public:
    enum class ToolCommand {
        DetailSettings,
        StageSelection,
        Remote,
        Terminal,
        Version,
        FirmwareUpdate,
        SplitRun,
        PathPreview
    };

    using DeviceProvider = std::function<CQX742*()>;
    using ToolCommandHandler = std::function<void(frmMain& window, ToolCommand command)>;

    static void SetDeviceProvider(DeviceProvider provider);
    static void SetUnloadHook(std::function<void()> hook);
    static void SetToolCommandHandler(ToolCommandHandler handler);

    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The program grid editor while the program page is shown, else nullptr.
    CPlanGrid* GetPlanGridObject();
    // The program of the program page, also while the parameter page is shown; nullptr before the
    // window has loaded and after it unloaded.
    ProgramModel* Program() const;
    // The end of a program run: status text, idle captions, enabling, normal pointer.
    void FinPlan(const QString& vStatus) override;

    short mModalFormResult = 0;  // true = -1
    QString mDoPlanFileName;
    bool mNeedMEMSWRead = true;

    // --- Parts for the other windows and for tests
    QString StatusText() const;
    void SetStatusText(const QString& text);
    QPushButton* FunctionButton(int n) const;
    QPushButton* PlanNumberButton(int index) const { return mPlanNumbers[static_cast<size_t>(index)]; }
    QTabBar* PageTabs() const { return mPageTabs; }
    QTabBar* TargetTabs() const { return mTargetTabs; }
    GridControl* Grid() const { return mGrid; }
    QLineEdit* TextEditor() const { return mTxtEdit; }
    QListWidget* ListEditor() const { return mLstEdit; }
    QMenu* FileMenu() const { return mMnuFile; }
    QMenu* DeviceMenu() const { return mMnuDevice; }
    QMenu* EditMenu() const { return mMnuEdit; }
    QMenu* ToolMenu() const { return mMnuTool; }
    QMenu* HelpMenu() const { return mMnuHelp; }
    QAction* Action(const QString& name) const;  // by its control name, e.g. "mnuFileOpen"
    bool IsProgramPage() const { return mPage == kPageProgram; }
    bool IsInternalTarget() const;
    int GetPlanNumber() const;
    bool IsRunning() const;
    // Selects a page as a user's tab click would; false when the page being left refused.
    bool SelectPage(int page);
    void BeginCellEdit(int keyCode);
    // Stores an open in-place edit; false when the cell refused its text (the message was shown and
    // the edit dropped), which stops whatever command wanted the grid.
    bool EndCellEdit();
    // Before stage selection: an open cell edit ends and the parameter page's unsaved edits go
    // into the block, as leaving the page does; false when a value refused.
    bool TakeParameterEdits();
    // After stage selection wrote to the controller: the parameter page reads the block again.
    void RereadParameters();

    static constexpr int kPageParameters = 0;
    static constexpr int kPageProgram = 1;
    static constexpr int kTwipsPerPixel = 15;

public slots:
    void cmdFunction_Click(int index);
    void mnuFileOpen_Click();
    void mnuFileSaveAs_Click();
    void mnuDeviceConnectTest_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Layout
    void BuildWindow();
    void BuildMenus();
    void ApplyFonts();
    void ApplyOuterSizes();
    static int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

    // State
    void Form_Load();
    void Form_Unload();
    void UpdateControlState();
    void EnableFunctionButtons(bool enabled);
    CQX742* Device() const;
    void SetHourglass(bool on);
    void TabStrip1_Changed(int index);
    bool TabStrip1_BeforeClick();
    void TabStrip1_Click();
    void tbsPlanTarget_Click();
    void mnuFile_Open();
    void mnuDevice_Open();
    void mnuEdit_Open();
    void mnuTool_Open();
    void mnuHelp_Open();
    void mnuEditItem_Click(int index);
    bool CheckMEMSWValues();
    bool CheckPlanRows();
    bool CheckPlanCells();
    void RunToolCommand(ToolCommand command);
    void ReportHandlerError(const QString& handler, bool byName = false);
    // The controller's line went away while no command ran: back to not connected, with the reason.
    void OnLineLost(const QString& description);

    // Commands. One runs at a time: a command holds a Command for its whole length (the tool's
    // CommandScope, with the page tabs locked), and nothing starts while CommandMayStart() is false.
    class Command {
    public:
        explicit Command(frmMain& w);
        ~Command();
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

    private:
        CommandScope mScope;
        frmMain& mWindow;
        bool mTabsEnabled;
    };
    bool CommandMayStart() const;
    // A shortcut acts only when its item would be enabled if its menu were opened now.
    bool ShortcutMayAct(QAction* action);
    void EnableShortcutActions();
    void WritePlan();
    void ReadPlan();
    void WriteMEMSW();
    void ReadMEMSW();
    void InitMEMSW();
    void RunPlan();
    void StopPlan();
    void PauseOrResumePlan();
    bool BusyTest();
    bool CheckPlanSize(const QString& planText);
    QString GetPlanFileName();
    QString GetTextFileName(bool save);

    // Cell editing
    void MSHFlexGrid1_KeyPress(const QString& text, bool* handled);
    void MSHFlexGrid1_KeyDown(QKeyEvent* event, bool* handled);
    void MSHFlexGrid1_DblClick();
    void MSHFlexGrid1_LeaveCell();
    void MSHFlexGrid1_GotFocus();
    void MSHFlexGrid1_Scroll();
    bool txtEdit_KeyDown(int key);
    bool lstEdit_KeyDown(int key);
    void lstEdit_Click();
    void FillValueList(int parameterNumber);
    bool IsListRow(int row) const;

    std::unique_ptr<CPlanGrid> mPlanGrid;
    std::unique_ptr<CMEMSWGrid> mMEMSWGrid;
    int mPage = kPageParameters;
    bool mSwitchingPage = false;
    bool mHourglass = false;
    bool mUnloaded = false;
    bool mFillingList = false;
    // The second click of a double-click must not stop the run that its first click started.
    QElapsedTimer mRunStarted;
    bool mRunDoubleClick = false;
    QString mLastPlanFileName;
    QSize mAppliedFrame;  // the frame the window's sizes were last adjusted for
    QString mStatusBeforeHeld;  // the status line before "送信待ち" replaced it
    QString mStatusText;

    QWidget* mCentral = nullptr;
    QWidget* mTabStrip = nullptr;
    QTabBar* mPageTabs = nullptr;
    QFrame* mTabBody = nullptr;
    QWidget* mPicture = nullptr;
    GridControl* mGrid = nullptr;
    QLineEdit* mTxtEdit = nullptr;
    QListWidget* mLstEdit = nullptr;
    QFrame* mFrame = nullptr;
    QTabBar* mTargetTabs = nullptr;
    QFrame* mTargetBody = nullptr;
    QFrame* mFraPlanNumber = nullptr;
    std::array<QPushButton*, 16> mPlanNumbers{};
    QButtonGroup* mPlanNumberGroup = nullptr;
    std::array<QPushButton*, 11> mFunction{};
    QLabel* mStatusPanel = nullptr;
    QMenu* mMnuFile = nullptr;
    QMenu* mMnuDevice = nullptr;
    QMenu* mMnuEdit = nullptr;
    QMenu* mMnuTool = nullptr;
    QMenu* mMnuHelp = nullptr;
    std::array<QAction*, 11> mMnuEditItem{};
};
