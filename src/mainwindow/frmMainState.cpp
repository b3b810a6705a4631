// The main window's state: loading and unloading, the enabling rules, the menus' enabling, the page
// switch and the end of a program run.

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <optional>

#include "device/JogControl.h"
#include "mainwindow/MainTexts.h"
#include "mainwindow/MainWindowRules.h"
#include "mainwindow/frmMain.h"
#include "parameters/CMEMSWGrid.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "programs/CPlanGrid.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"
#include "serial/frmResource.h"

using namespace MainRules;

namespace {
frmMain::DeviceProvider& Provider() {
    static frmMain::DeviceProvider p;
    return p;
}
std::function<void()>& UnloadHook() {
    static std::function<void()> h;
    return h;
}
frmMain::ToolCommandHandler& ToolHandler() {
    static frmMain::ToolCommandHandler h;
    return h;
}
}  // namespace

void frmMain::SetDeviceProvider(DeviceProvider provider) {
    Provider() = std::move(provider);
}
void frmMain::SetUnloadHook(std::function<void()> hook) {
    UnloadHook() = std::move(hook);
}
void frmMain::SetToolCommandHandler(ToolCommandHandler handler) {
    ToolHandler() = std::move(handler);
}

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    BuildWindow();
    connect(mPageTabs, &QTabBar::currentChanged, this, &frmMain::TabStrip1_Changed);
    connect(mTargetTabs, &QTabBar::currentChanged, this, [this](int) { tbsPlanTarget_Click(); });
    connect(mGrid, &GridControl::KeyPress, this, &frmMain::MSHFlexGrid1_KeyPress);
    connect(mGrid, &GridControl::KeyDown, this, &frmMain::MSHFlexGrid1_KeyDown);
    connect(mGrid, &GridControl::DblClick, this, &frmMain::MSHFlexGrid1_DblClick);
    connect(mGrid, &GridControl::LeaveCell, this, &frmMain::MSHFlexGrid1_LeaveCell);
    connect(mGrid, &GridControl::GotFocus, this, &frmMain::MSHFlexGrid1_GotFocus);
    connect(mGrid, &GridControl::Scroll, this, &frmMain::MSHFlexGrid1_Scroll);
    connect(mLstEdit, &QListWidget::itemSelectionChanged, this, [this] { lstEdit_Click(); });
    connect(mLstEdit, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { lstEdit_Click(); });
    // A command's write that the line holds back is said in the status bar until it moves on
    // (or the command says how it ended).
    connect(&LineWaitNotice::Instance(), &LineWaitNotice::HeldChanged, this, [this](bool held) {
        if (held) {
            mStatusBeforeHeld = mStatusText;
            SetStatusText(LineHeldText());
        } else if (mStatusText == LineHeldText()) {
            SetStatusText(mStatusBeforeHeld);
        }
    });
    Form_Load();
}

frmMain::~frmMain() {
    if (CQX742* d = Device()) d->SetPlanObserver(nullptr);
}

CQX742* frmMain::Device() const {
    return Provider() ? Provider()() : nullptr;
}

void frmMain::ReportHandlerError(const QString& handler, bool byName) {
    ReportError((byName ? MainText::WindowName() : windowTitle()) + QStringLiteral(" ") + handler);
}

void frmMain::Form_Load() {
    try {
        if (frmResource* res = frmResource::Instance()) setWindowIcon(res->AppIcon());
        mNeedMEMSWRead = true;
        mPlanGrid = std::make_unique<CPlanGrid>();
        mPlanGrid->Initialize(mGrid);
        mMEMSWGrid = std::make_unique<CMEMSWGrid>();
        mMEMSWGrid->Initialize(mGrid);
        CQX742* d = Device();
        if (d) d->SetPlanObserver(this);
        if (PortSlots* portSlots = PortSlots::Instance()) {
            for (int k = 0; k < PortSlots::kSlotCount; ++k) {
                ISerialPortControl* port = portSlots->PortSlot(k);
                connect(port, &ISerialPortControl::LineLost, this, [this, port](const QString& description) {
                    CQX742* device = Device();
                    if (device && device->COMObj() == port) OnLineLost(description);
                });
            }
        }
        UpdateControlState();
        // Opens on the parameter page with the default values; the program page is filled when first shown.
        if (d) {
            mMEMSWGrid->DisplayMEMSW(*d);
            mMEMSWGrid->DisplayDefaultValues();
        }
    } catch (...) {
        ReportHandlerError(QStringLiteral("Form_Load"));
    }
}

void frmMain::OnLineLost(const QString& description) {
    // A command that met the failure reports it itself and restores the window when it ends.
    if (mUnloaded || CommandScope::Active()) return;
    try {
        UpdateControlState();
        // A run's end has told it already.
        if (!mStatusText.contains(description)) SetStatusText(QStringLiteral("●") + description);
    } catch (...) {
        ReportHandlerError(QStringLiteral("OnLineLost"));
    }
}

void frmMain::Form_Unload() {
    if (mUnloaded) return;
    mUnloaded = true;
    try {
        if (CQX742* d = Device()) d->SetPlanObserver(nullptr);
    } catch (...) {
    }
    try {
        mPlanGrid.reset();
        mMEMSWGrid.reset();
    } catch (...) {
    }
    if (UnloadHook()) UnloadHook()();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // A jog of the remote window is stopped before anything else, also under a command that waits.
    try {
        if (CQX742* d = Device()) d->Jog().Release();
    } catch (...) {
    }
    if (!mUnloaded && CommandScope::Active()) {
        // A command is waiting with events running: it unwinds first, then the window closes
        // (and the tool shuts down) from the event loop.
        event->ignore();
        RequestQuit([self = QPointer<frmMain>(this)] {
            if (self) self->close();
        });
        return;
    }
    Form_Unload();
    event->accept();
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Coming back from a command's own message box or file dialog is no activation of the window: the
    // command restores the buttons itself when it ends.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !mUnloaded && !CommandScope::Active()) {
        try {
            UpdateControlState();
        } catch (...) {
            ReportHandlerError(QStringLiteral("Form_Activate"));
        }
    }
}

QString frmMain::StatusText() const {
    return mStatusText;
}

void frmMain::SetStatusText(const QString& text) {
    mStatusText = text;
    // One line in the panel: a run's received text may hold line ends.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    mStatusPanel->setText(shown);
}

QPushButton* frmMain::FunctionButton(int n) const {
    return (n >= 0 && n < kFunctionButtonCount) ? mFunction[static_cast<size_t>(n)] : nullptr;
}

bool frmMain::IsInternalTarget() const {
    return mTargetTabs->currentIndex() == 0;
}

int frmMain::GetPlanNumber() const {
    return PlanNumberOfIndex(mPlanNumberGroup->checkedId());
}

bool frmMain::IsRunning() const {
    return mFunction[kBtnRun]->text() == MainText::StopCaption();
}

void frmMain::SetHourglass(bool on) {
    if (on == mHourglass) return;
    mHourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void frmMain::UpdateControlState() {
    CQX742* d = Device();
    ControlInputs in;
    in.hasDevice = d != nullptr;
    in.programPage = IsProgramPage();
    in.enabled = d && d->Enabled();
    in.testable = d && d->IsTestable();
    in.running = IsRunning();
    in.internalTarget = IsInternalTarget();
    const ControlStates s = ComputeControlStates(in);
    for (int n :
         {kBtnWrite, kBtnRead, kBtnRun, kBtnConnectTest, kBtnDetail, kBtnRemote, kBtnTerminal, kBtnInitMemsw})
        mFunction[static_cast<size_t>(n)]->setEnabled(s.Button(n));
    mFraPlanNumber->setEnabled(s.planNumbers);
    for (QPushButton* b : mPlanNumbers)
        b->setEnabled(s.planNumbers);
    mTargetTabs->setEnabled(s.planNumbers);
    mMnuEdit->menuAction()->setEnabled(s.editMenu);
}

void frmMain::EnableFunctionButtons(bool enabled) {
    for (int n :
         {kBtnWrite, kBtnRead, kBtnRun, kBtnConnectTest, kBtnDetail, kBtnRemote, kBtnTerminal, kBtnInitMemsw})
        mFunction[static_cast<size_t>(n)]->setEnabled(enabled);
}

ProgramModel* frmMain::Program() const {
    return mPlanGrid ? &mPlanGrid->Model() : nullptr;
}

CPlanGrid* frmMain::GetPlanGridObject() {
    try {
        // Whoever writes into the grid next finds the operator's open edit stored.
        if (!IsProgramPage() || !EndCellEdit()) return nullptr;
        return mPlanGrid.get();
    } catch (...) {
        return nullptr;
    }
}

void frmMain::FinPlan(const QString& vStatus) {
    SetStatusText(vStatus);
    mFunction[kBtnRun]->setText(MainText::RunCaption());
    mFunction[kBtnPause]->setText(MainText::PauseCaption());
    mFunction[kBtnPause]->setEnabled(false);
    UpdateControlState();
    SetHourglass(false);
}

// --- Menus: enabling when a top-level menu opens. A failing step is skipped.

void frmMain::mnuFile_Open() {
    CQX742* d = nullptr;
    try {
        d = Device();
    } catch (...) {
    }
    try {
        Action(QStringLiteral("mnuFileSaveAs"))->setEnabled(mGrid->Rows() > 0);
    } catch (...) {
    }
    try {
        const FileMenuState f = ComputeFileMenu(mGrid->Rows(), d != nullptr, d && d->Enabled(),
                                                mFunction[kBtnConnectTest]->isEnabled());
        Action(QStringLiteral("mnuFileWriteROMData"))->setEnabled(f.writeRom);
    } catch (...) {
    }
    Action(QStringLiteral("mnuFileOpen"))->setEnabled(true);
    Action(QStringLiteral("mnuFileQuit"))->setEnabled(true);
}

void frmMain::mnuDevice_Open() {
    DeviceMenuState m;
    try {
        CQX742* d = Device();
        // The status query would cut into the exchange that holds the line: all items stay off.
        if (!CommandMayStart()) d = nullptr;
        m = ComputeDeviceMenu(
            d != nullptr, mFunction[kBtnConnectTest]->isEnabled(), d && d->Enabled(), d && d->IsTestable(),
            [d] { return d->IsBusy(); }, [d] { return d->CheckMEMSW(); });
    } catch (...) {
    }
    Action(QStringLiteral("mnuDeviceConnectTest"))->setEnabled(m.connectTest);
    Action(QStringLiteral("mnuDeviceDeviceConfig"))->setEnabled(m.detail);
    Action(QStringLiteral("mnuDeviceAutoConfig"))->setEnabled(m.autoConfig);
    Action(QStringLiteral("mnuDeviceRemote"))->setEnabled(m.remote);
    Action(QStringLiteral("mnuDeviceTerminal"))->setEnabled(m.terminal);
}

void frmMain::mnuEdit_Open() {
    bool clipboardText = false;
    try {
        const QClipboard* cb = QGuiApplication::clipboard();
        clipboardText = cb && !cb->text().isEmpty();
    } catch (...) {
    }
    const EditMenuState e = ComputeEditMenu(mGrid->Rows(), clipboardText);
    for (int k = 0; k < 11; ++k)
        mMnuEditItem[static_cast<size_t>(k)]->setEnabled(e.item[k]);
}

void frmMain::mnuTool_Open() {
    try {
        CQX742* d = Device();
        const FileMenuState f = ComputeFileMenu(mGrid->Rows(), d != nullptr, d && d->Enabled(),
                                                mFunction[kBtnConnectTest]->isEnabled());
        Action(QStringLiteral("mnuToolFileDo"))->setEnabled(ToolFileDoEnabled(f));
    } catch (...) {
    }
}

void frmMain::mnuHelp_Open() {
    Action(QStringLiteral("mnuHelpVersion"))
        ->setEnabled(HelpVersionEnabled(mFunction[kBtnConnectTest]->isEnabled()));
}

bool frmMain::ShortcutMayAct(QAction* action) {
    if (!CommandMayStart()) return false;
    bool allowed = true;
    if (mMnuFile->actions().contains(action)) {
        mnuFile_Open();
    } else if (mMnuDevice->actions().contains(action)) {
        mnuDevice_Open();
    } else if (mMnuEdit->actions().contains(action)) {
        allowed = mMnuEdit->menuAction()->isEnabled();
        mnuEdit_Open();
    }
    allowed = allowed && action->isEnabled();
    // The next press is judged afresh; a disabled action would not even be asked.
    EnableShortcutActions();
    return allowed;
}

void frmMain::EnableShortcutActions() {
    for (QMenu* menu : {mMnuFile, mMnuDevice, mMnuEdit}) {
        for (QAction* a : menu->actions()) {
            if (!a->shortcut().isEmpty()) a->setEnabled(true);
        }
    }
}

void frmMain::mnuEditItem_Click(int index) {
    // The row commands belong to the program page; their shortcuts must not reach the parameter grid.
    if (!IsProgramPage() || !mPlanGrid || !CommandMayStart()) return;
    try {
        if (!EndCellEdit()) return;
        mPlanGrid->DoCommand(index);
    } catch (...) {
        ReportHandlerError(QStringLiteral("mnuEditItem_Click"));
    }
}

void frmMain::RunToolCommand(ToolCommand command) {
    // The path preview only shows what the window already holds: it opens also while a command
    // (a program run) holds the line.
    if (command == ToolCommand::PathPreview && ToolHandler()) {
        try {
            ToolHandler()(*this, command);
        } catch (...) {
            ReportHandlerError(QStringLiteral("mnuToolPreview_Click"));
        }
        return;
    }
    if (!ToolHandler() || !CommandMayStart()) return;
    // The tools' own windows do not tell the main window that the line went away meanwhile.
    QString lost;
    QMetaObject::Connection lossWatch;
    if (CQX742* d = Device(); d && d->COMObj())
        lossWatch = connect(d->COMObj(), &ISerialPortControl::LineLost, this,
                            [&lost](const QString& description) { lost = description; });
    const QString statusBefore = mStatusText;
    std::optional<Command> running(std::in_place, *this);
    try {
        ToolHandler()(*this, command);
    } catch (...) {
        // Reported as the menu item's handler, which the buttons share.
        switch (command) {
            case ToolCommand::DetailSettings:
                ReportHandlerError(QStringLiteral("mnuDeviceDeviceConfig_Click"));
                break;
            case ToolCommand::StageSelection:
                ReportHandlerError(QStringLiteral("mnuDeviceAutoConfig_Click"));
                break;
            case ToolCommand::Remote:
                ReportHandlerError(QStringLiteral("mnuDeviceRemote_Click"));
                break;
            case ToolCommand::Terminal:
                ReportHandlerError(QStringLiteral("mnuDeviceTerminal_Click"));
                break;
            case ToolCommand::Version:
                ReportHandlerError(QStringLiteral("mnuHelpVersion_Click"), true);
                break;
            case ToolCommand::FirmwareUpdate:
                ReportHandlerError(QStringLiteral("mnuFileWriteROMData_Click"));
                break;
            case ToolCommand::SplitRun:
                ReportHandlerError(QStringLiteral("mnuFileDo_Click"));
                break;
            case ToolCommand::PathPreview:
                ReportHandlerError(QStringLiteral("mnuToolPreview_Click"));
                break;
        }
    }
    running.reset();
    disconnect(lossWatch);
    if (mUnloaded) return;
    // Back from a tool's window, as its activation would be: a saved detail setting or a lost line
    // has left the controller not connected.
    try {
        UpdateControlState();
        if (!lost.isEmpty() && mStatusText == statusBefore) SetStatusText(QStringLiteral("●") + lost);
    } catch (...) {
        ReportHandlerError(QStringLiteral("Form_Activate"));
    }
}

// --- Page switch

bool frmMain::SelectPage(int page) {
    if (page != mPage) mPageTabs->setCurrentIndex(page);
    return mPage == page;
}

void frmMain::TabStrip1_Changed(int index) {
    if (mSwitchingPage || index == mPage) return;
    bool allowed = true;
    try {
        allowed = TabStrip1_BeforeClick();
    } catch (...) {
        ReportHandlerError(QStringLiteral("TabStrip1_BeforeClick"), true);
    }
    if (!allowed) {
        // The old page stays shown with its data untouched.
        mSwitchingPage = true;
        mPageTabs->setCurrentIndex(mPage);
        mSwitchingPage = false;
        return;
    }
    mPage = index;
    try {
        TabStrip1_Click();
    } catch (...) {
        ReportHandlerError(QStringLiteral("TabStrip1_Click"), true);
    }
}

bool frmMain::TabStrip1_BeforeClick() {
    if (!EndCellEdit()) return false;
    if (mPage == kPageParameters) {
        if (CheckMEMSWValues()) return false;
        if (CQX742* d = Device()) mMEMSWGrid->UpdateMEMSW(*d);
    } else {
        if (CheckPlanRows()) return false;
        mPlanGrid->UpdatePlanData();
    }
    return true;
}

bool frmMain::TakeParameterEdits() {
    if (mPage != kPageParameters) return true;
    if (!EndCellEdit()) return false;
    if (CheckMEMSWValues()) return false;
    if (CQX742* d = Device()) mMEMSWGrid->UpdateMEMSW(*d);
    return true;
}

void frmMain::RereadParameters() {
    // Runs inside the stage selection's command, which already holds the line.
    if (mPage != kPageParameters) return;
    ReadMEMSW();
}

void frmMain::TabStrip1_Click() {
    UpdateControlState();
    if (mPage == kPageParameters) {
        if (CQX742* d = Device()) mMEMSWGrid->DisplayMEMSW(*d);
    } else {
        mPlanGrid->DisplayPlanData(QString());
    }
}

void frmMain::tbsPlanTarget_Click() {
    try {
        if (IsProgramPage()) mFunction[kBtnWrite]->setEnabled(WriteEnabledForTarget(IsInternalTarget()));
    } catch (...) {
        ReportHandlerError(QStringLiteral("tbsPlanTarget_Click"), true);
    }
}

// --- Checks before writing or leaving a page

bool frmMain::CheckMEMSWValues() {
    for (int r = 1; r < mGrid->Rows(); ++r) {
        if (mGrid->TextMatrix(r, CMEMSWGrid::kColValue).isEmpty()) {
            Dlg::MsgBox(MainText::MemswEmptyValue(), Dlg::Exclamation, QString(), this);
            mGrid->SetRow(r);
            mGrid->SetCol(CMEMSWGrid::kColValue);
            mGrid->setFocus();
            return true;
        }
    }
    return false;
}

// A cell text that would break its line (pasted, not typed: the editor refuses it) stops a
// command that writes the program, with the cursor on that cell.
bool frmMain::CheckPlanCells() {
    int badRow = 0, badCol = 0;
    QString badText;
    if (!mPlanGrid->FindBadCell(badRow, badCol, badText)) return false;
    Dlg::MsgBox(badText, Dlg::Exclamation, QString(), this);
    mGrid->SetRowCol(badRow, badCol);
    mGrid->setFocus();
    return true;
}

bool frmMain::CheckPlanRows() {
    if (CheckPlanCells()) return true;
    for (int r = 1; r < mGrid->Rows(); ++r) {
        int col = 0;
        QString message;
        if (mPlanGrid->IsErrRow(r, col, message)) {
            Dlg::MsgBox(message, Dlg::Exclamation, QString(), this);
            mGrid->SetRow(r);
            mGrid->SetCol(col);
            mGrid->setFocus();
            return true;
        }
    }
    return false;
}
