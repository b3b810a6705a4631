// The main window's commands: program and parameter transfer, runs, the connection test, and the
// program and parameter files.

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTabBar>
#include <utility>

#include "mainwindow/MainTexts.h"
#include "mainwindow/MainWindowRules.h"
#include "mainwindow/frmMain.h"
#include "parameters/CMEMSWGrid.h"
#include "parameters/ParameterFile.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"
#include "programs/ProgramFile.h"
#include "serial/ModMsComm.h"

using namespace MainRules;

namespace {
const QByteArray kPlanHeader = ProgramFile::Heading();
const QByteArray kMemswHeader = ParameterFile::Heading();
const QByteArray kLineEnd = "\r\n";

CQX742& Require(CQX742* d) {
    if (!d) throw AppError(ErrNo::ObjectNotSet);
    return *d;
}
}  // namespace

frmMain::Command::Command(frmMain& w) : mWindow(w), mTabsEnabled(w.mPageTabs->isEnabled()) {
    // What a command reads or shows belongs to the page it started on.
    mWindow.mPageTabs->setEnabled(false);
}

frmMain::Command::~Command() {
    mWindow.mPageTabs->setEnabled(mTabsEnabled);
}

bool frmMain::CommandMayStart() const {
    if (CommandScope::Active() || QuitPending() || mUnloaded) return false;
    const CQX742* d = Device();
    return !(d && d->LineHeld());
}

void frmMain::cmdFunction_Click(int index) {
    // Quitting is always possible; while a command runs it is deferred until the command has unwound.
    // The buttons that share a menu item's command run its handler, which guards itself.
    switch (index) {
        case kBtnQuit:
            close();
            return;
        case kBtnConnectTest:
            mnuDeviceConnectTest_Click();
            return;
        case kBtnDetail:
            RunToolCommand(ToolCommand::DetailSettings);
            return;
        case kBtnRemote:
            RunToolCommand(ToolCommand::Remote);
            return;
        case kBtnTerminal:
            RunToolCommand(ToolCommand::Terminal);
            return;
        default:
            break;
    }
    if (!CommandMayStart()) return;
    // A command works on the grid the operator sees: an open cell edit is stored first.
    if (!EndCellEdit()) return;
    Command command(*this);
    if (index == kBtnWrite && IsProgramPage()) {
        WritePlan();
        return;
    }
    if (index == kBtnRead && IsProgramPage()) {
        ReadPlan();
        return;
    }
    try {
        switch (index) {
            case kBtnWrite:
                WriteMEMSW();
                break;
            case kBtnRead:
                ReadMEMSW();
                break;
            case kBtnRun:
                if (!IsRunning())
                    RunPlan();
                else if (!std::exchange(mRunDoubleClick, false) || !mRunStarted.isValid() ||
                         mRunStarted.elapsed() >= QApplication::doubleClickInterval())
                    StopPlan();
                break;
            case kBtnPause:
                PauseOrResumePlan();
                break;
            case kBtnInitMemsw:
                InitMEMSW();
                break;
            default:
                break;
        }
    } catch (...) {
        ReportHandlerError(QStringLiteral("cmdFunction_Click"));
        UpdateControlState();
        SetHourglass(false);
    }
}

bool frmMain::BusyTest() {
    if (Require(Device()).IsBusy()) {
        SetStatusText(MainText::Busy());
        return true;
    }
    return false;
}

void frmMain::WritePlan() {
    CancelRequested = false;
    try {
        CQX742& d = Require(Device());
        if (mGrid->Rows() < 2) {
            SetStatusText(MainText::NothingToWrite());
            CancelRequested = false;
            return;
        }
        if (CheckPlanRows()) return;
        // The size is that of exactly the text that goes out, empty lines included.
        const QString text = mPlanGrid->GetPlanString();
        if (CheckPlanSize(text)) return;
        if (BusyTest()) return;
        SetHourglass(true);
        EnableFunctionButtons(false);
        SetStatusText(MainText::PlanWriting());
        const bool ok = d.DownloadPlan(GetPlanNumber(), text);
        // A holder whose text was cut is no written holder, whatever else the outcome says.
        const QString half =
            d.HalfWrittenPlan()
                ? MainText::HalfWrittenPlan(QString::number(d.HalfWrittenPlan() - 1, 16).toUpper())
                : QString();
        if (!ok)
            SetStatusText(MainText::PlanWriteFailed() + d.ErrMsg() + half);
        else if (CancelRequested || !half.isEmpty())
            SetStatusText(MainText::Cancelled() + half);
        else
            SetStatusText(MainText::PlanWritten());
        UpdateControlState();
        SetHourglass(false);
        CancelRequested = false;
    } catch (...) {
        CancelRequested = false;
        ReportHandlerError(QStringLiteral("DownloadPlan"));
        SetStatusText(MainText::PlanWriteFailed());
        SetHourglass(false);
    }
}

bool frmMain::CheckPlanSize(const QString& planText) {
    const qint64 limit = ProgramFile::SizeLimit(GetPlanNumber());
    // The bytes that go on the wire: a program whose empty lines would overflow the holder is
    // refused too (the lines of the file form alone would pass it).
    const QByteArray bytes = TextCodec::ToCp932(planText);
    const qint64 length = bytes.size();
    try {
        // Left in the temporary folder, as the size was always measured through this file.
        QFile file(Sys::TempFolder() + MainText::PlanTempFile());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    } catch (...) {
    }
    if (length > limit) {
        Dlg::MsgBox(ProgramFile::SizeMessage(length, limit), Dlg::Exclamation, QString(), this);
        return true;
    }
    return false;
}

void frmMain::ReadPlan() {
    CancelRequested = false;
    try {
        CQX742& d = Require(Device());
        if (BusyTest()) return;
        const bool internal = IsInternalTarget();
        QString file;
        if (!internal) {
            file = GetPlanFileName();
            if (file.isEmpty()) return;
        }
        SetHourglass(true);
        EnableFunctionButtons(false);
        SetStatusText(MainText::PlanReading());
        const QString text = internal ? d.UploadPlan(GetPlanNumber()) : d.UploadPlanCF(GetPlanNumber(), file);
        if (CancelRequested) {
            SetStatusText(MainText::Cancelled());
        } else if (!text.isEmpty()) {
            mPlanGrid->DisplayPlanData(text);
            SetStatusText(MainText::PlanRead());
        } else {
            mPlanGrid->DisplayBlankPlan(1);
            SetStatusText(MainText::PlanReadFailed() + d.ErrMsg());
        }
        CancelRequested = false;
        UpdateControlState();
        SetHourglass(false);
    } catch (...) {
        CancelRequested = false;
        ReportHandlerError(QStringLiteral("UploadPlan"));
        SetStatusText(MainText::PlanReadFailed());
        SetHourglass(false);
    }
}

QString frmMain::GetPlanFileName() {
    try {
        Dlg::FileRequest req;
        req.title = QStringLiteral("保存ファイル名の指定");
        req.initialDir = QCoreApplication::applicationDirPath();
        req.fileName = mLastPlanFileName;
        req.filter = QStringLiteral("プログラムファイル (*.csv)");
        req.defaultSuffix = QStringLiteral("csv");
        req.askBeforeCreate = true;
        const QString path = Dlg::SaveFile(req, this);
        if (!path.isEmpty()) mLastPlanFileName = path;
        return path;
    } catch (...) {
        ReportError(QStringLiteral("GetPlanFileName"));
        return QString();
    }
}

void frmMain::WriteMEMSW() {
    CQX742& d = Require(Device());
    if (CheckMEMSWValues()) return;
    if (BusyTest()) return;
    SetHourglass(true);
    mMEMSWGrid->UpdateMEMSW(d);
    SetStatusText(MainText::MemswWriting());
    if (d.SetMEMSW())
        SetStatusText(MainText::MemswWritten());
    else
        SetStatusText(MainText::MemswWriteFailed() + d.ErrMsg() +
                      (d.HalfWrittenMEMSW() ? MainText::HalfWrittenMemsw() : QString()));
    SetHourglass(false);
}

void frmMain::ReadMEMSW() {
    CQX742& d = Require(Device());
    if (BusyTest()) return;
    SetHourglass(true);
    SetStatusText(MainText::MemswReading());
    if (d.GetMEMSW()) {
        mMEMSWGrid->DisplayMEMSW(d);
        SetStatusText(MainText::MemswRead());
    } else {
        SetStatusText(MainText::MemswReadFailed());
    }
    SetHourglass(false);
}

void frmMain::InitMEMSW() {
    CQX742& d = Require(Device());
    if (BusyTest()) return;
    SetHourglass(true);
    EnableFunctionButtons(false);
    SetStatusText(MainText::MemswInitialising());
    if (d.InitMEMSW()) {
        mMEMSWGrid->DisplayMEMSW(d);
        SetStatusText(MainText::MemswInitialised());
    } else {
        SetStatusText(MainText::MemswInitFailed());
    }
    UpdateControlState();
    SetHourglass(false);
}

void frmMain::RunPlan() {
    CQX742& d = Require(Device());
    if (BusyTest()) return;
    // The hourglass stays until the run ends (FinPlan).
    SetHourglass(true);
    mFunction[kBtnRun]->setText(MainText::StopCaption());
    mFunction[kBtnPause]->setEnabled(true);
    for (int n : {kBtnWrite, kBtnRead, kBtnInitMemsw, kBtnConnectTest, kBtnDetail, kBtnRemote})
        mFunction[static_cast<size_t>(n)]->setEnabled(false);
    SetStatusText(MainText::Running());
    mRunStarted.start();
    Sys::DoEvents();
    if (!d.StartPlan(GetPlanNumber())) {
        // Nothing runs: back to the idle state, with the reason.
        FinPlan(MainText::RunFailed() + d.ErrMsg());
    }
}

void frmMain::StopPlan() {
    CQX742& d = Require(Device());
    d.CancelPlan();  // ends the run and calls FinPlan
    d.DriveStop(false);
}

void frmMain::PauseOrResumePlan() {
    CQX742& d = Require(Device());
    if (mFunction[kBtnPause]->text() == MainText::PauseCaption()) {
        d.PausePaln();
        mFunction[kBtnPause]->setText(MainText::ResumeCaption());
    } else {
        d.ContinuePaln();
        mFunction[kBtnPause]->setText(MainText::PauseCaption());
    }
}

void frmMain::mnuDeviceConnectTest_Click() {
    if (!CommandMayStart()) return;
    Command command(*this);
    try {
        if (!EndCellEdit()) return;
        CQX742& d = Require(Device());
        SetHourglass(true);
        const QString statusBefore = mStatusText;
        SetStatusText(MainText::ConnectTesting());
        const bool connected = d.ConnectTest();
        // A 終了 clicked as the test ended may still be queued: heard now (the quit waits for this
        // command), it is not eaten by the failure box.
        Sys::DoEvents();
        if (QuitPending()) {
            // Quitting: no further exchange and no message box to wait for.
            SetStatusText(statusBefore);
            SetHourglass(false);
            return;
        }
        if (connected) {
            SetStatusText(MainText::ConnectOk());
            if (mNeedMEMSWRead) {
                if (d.GetMEMSW()) {
                    const bool a = d.SyncSpeedToMEMSW();
                    const bool b = d.StepPerPulseToMEMSW();
                    mNeedMEMSWRead = !(a && b);
                }
                if (!IsProgramPage()) mMEMSWGrid->DisplayMEMSW(d);
                if (mNeedMEMSWRead) SetStatusText(MainText::MemswAutoReadFailed() + d.ErrMsg());
            }
        } else {
            Dlg::MsgBox(d.ErrMsg(), Dlg::Exclamation, MainText::ConnectFailedTitle(), this);
            SetStatusText(MainText::ConnectFailed() + d.ErrMsg());
        }
        SetHourglass(false);
        UpdateControlState();
    } catch (...) {
        ReportHandlerError(QStringLiteral("mnuDeviceConnectTest_Click"));
        SetHourglass(false);
    }
}

// --- Program and parameter files

QString frmMain::GetTextFileName(bool save) {
    try {
        Dlg::FileRequest req;
        req.title = save ? QStringLiteral("ファイルを保存") : QStringLiteral("ファイルを開く");
        req.initialDir = QCoreApplication::applicationDirPath();
        req.filter = QStringLiteral("設定ファイル (*.csv);;すべてのファイル (*.*)");
        req.defaultSuffix = QStringLiteral("csv");
        req.askBeforeCreate = save;
        // The window's one file dialog: its name field is emptied here and keeps the answer.
        mLastPlanFileName.clear();
        const QString path = save ? Dlg::SaveFile(req, this) : Dlg::OpenFile(req, this);
        if (!path.isEmpty()) mLastPlanFileName = path;
        return path;
    } catch (...) {
        ReportError(QStringLiteral("GetTextFileName"));
        return QString();
    }
}

void frmMain::mnuFileSaveAs_Click() {
    if (!CommandMayStart()) return;
    Command command(*this);
    if (!EndCellEdit()) return;
    if (IsProgramPage() && CheckPlanCells()) return;
    const QString path = GetTextFileName(true);
    if (path.isEmpty()) return;
    try {
        SetHourglass(true);
        // The old file is replaced only by a complete new one.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw AppError(ErrNo::PathNotFound, file.errorString());
        if (IsProgramPage()) {
            file.write(kPlanHeader + kLineEnd);
            mPlanGrid->SaveToFile(file);
        } else {
            file.write(kMemswHeader + kLineEnd);
            mMEMSWGrid->SaveToFile(file);
        }
        // A short write shows only when the buffer is flushed; commit alone would still replace the file.
        if (!file.flush() || file.error() != QFileDevice::NoError) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw AppError(ErrNo::PathNotFound, reason);
        }
        if (!file.commit()) throw AppError(ErrNo::PathNotFound, file.errorString());
        SetStatusText(MainText::FileSaved());
        SetHourglass(false);
    } catch (...) {
        ReportHandlerError(QStringLiteral("mnuFileSaveAs_Click"));
        SetStatusText(MainText::FileSaveFailed());
        SetHourglass(false);
    }
}

void frmMain::mnuFileOpen_Click() {
    if (!CommandMayStart()) return;
    Command command(*this);
    if (!EndCellEdit()) return;
    const QString path = GetTextFileName(false);
    if (path.isEmpty()) return;
    try {
        SetHourglass(true);
        QFile file(path);
        if (!file.exists()) throw AppError(ErrNo::FileNotFound);
        if (!file.open(QIODevice::ReadOnly)) throw AppError(ErrNo::PathNotFound, file.errorString());
        const QByteArray firstLine = file.readLine();
        // An empty file is an empty program: the program check names it as such, as everywhere.
        if (firstLine.contains(kMemswHeader)) {
            // A refused page switch has shown its own message; the file is not loaded then.
            if (!IsProgramPage() || SelectPage(kPageParameters)) {
                mMEMSWGrid->LoadFromFile(file);
                file.close();
                UpdateControlState();
                SetStatusText(MainText::MemswFileLoaded());
            }
        } else if (firstLine.contains(kPlanHeader) || file.size() == 0) {
            file.close();
            if (IsProgramPage() || SelectPage(kPageProgram)) {
                SetStatusText(MainText::PlanFileLoading());
                const bool whole = mPlanGrid->LoadFromFile(path);
                UpdateControlState();
                SetStatusText(whole ? MainText::PlanFileLoaded()
                                    : MainText::PlanFileRefused(mPlanGrid->LoadProblem()));
            }
        } else {
            file.close();
            SetStatusText(MainText::UnknownFile());
        }
        SetHourglass(false);
    } catch (...) {
        ReportHandlerError(QStringLiteral("mnuFileOpen_Click"));
        SetHourglass(false);
    }
}
