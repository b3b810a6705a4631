#include "ctl/CtlSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <cstdio>

#include "platform/SignalPipe.h"
#include "device/DeviceEvents.h"
#include "device/ToolSettings.h"
#include "parameters/ParameterFile.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/SerialPortQt.h"
#include "platform/SettingsPlaces.h"
#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"
#include "programs/ProgramFile.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"
#include "serial/WireLog.h"

using namespace Ctl;

namespace {

// The main window's status texts.
const QString kCancelled = QStringLiteral("○中止しました。");
const QString kConnectFailed = QStringLiteral("●接続テスト失敗 : ");
const QString kNothingToWrite = QStringLiteral("●書き込む内容がありません。");
const QString kPlanWritten = QStringLiteral("◎書き込み成功");
const QString kPlanWriteFailed = QStringLiteral("●プログラムの書き込みに失敗しました。");
const QString kPlanRead = QStringLiteral("◎プログラムを読み出しました。");
const QString kPlanReadFailed = QStringLiteral("●プログラムの読み出しに失敗しました。");
const QString kRunning = QStringLiteral("...駆動プログラム実行中です...");
const QString kRunFailed = QStringLiteral("●プログラムの実行に失敗しました。");
const QString kMemswWritten = QStringLiteral("◎パラメータの書き込みに成功しました。");
const QString kMemswWriteFailed = QStringLiteral("●パラメータの書き込みに失敗しました。");
const QString kMemswRead = QStringLiteral("◎パラメータを読み出しました。");
const QString kMemswReadFailed = QStringLiteral("●パラメータの読み出しに失敗しました。");
const QString kMemswEmptyValue = QStringLiteral("●パラメータはすべての項目の指定が必要です。");
const QString kUnknownFile = QStringLiteral("●不明な形式のファイルです。");
const QString kFileSaveFailed = QStringLiteral("●ファイル保存に失敗しました。");
// Texts of this program alone.
const QString kStopped = QStringLiteral("◎停止しました。");
const QString kStopFailed = QStringLiteral("●停止に失敗しました。");
const QString kPositionFailed = QStringLiteral("●現在位置の読み出しに失敗しました。");
const QString kFileReadFailed = QStringLiteral("●ファイルを読み込めません。");
const QString kSettingsMissing = QStringLiteral("●設定ファイルが見つかりません。");
const QString kSettingsBroken = QStringLiteral("●設定ファイルを読み込めません。");
const QString kBadReplyLine = QStringLiteral("読み込めない行があります。（%1行目: %2）");
const QString kFaultLine = QStringLiteral("（%1行目）");
const QString kEmptyParameter = QStringLiteral("（パラメータ:%1番）");

const QString kProgramEnd = QStringLiteral("COMP");
// States of CQX742::IsBusyEx.
constexpr int kStateNoReply = -1;
constexpr int kStateReady = 0;
constexpr int kStateBusy = 1;
constexpr int kStateInterlock = 2;
const char kPauseVariable[] = "QX742_CONNECT_PAUSE_MS";
const QByteArray kCrLf = QByteArrayLiteral("\r\n");
constexpr int kHeadingLines = 1;  // "[Plan]" is line 1 of a program file

// A message about a file: the text, then the file.
QString Named(const QString& text, const QString& path) {
    return text + QLatin1Char(' ') + QDir::toNativeSeparators(path);
}

QString Reason(const QString& errMsg, const QString& otherwise) {
    return errMsg.isEmpty() ? otherwise : errMsg;
}

// The first line of a file's bytes, without its line end.
QByteArray FirstLine(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\n');
    return end < 0 ? bytes : bytes.left(end);
}

}  // namespace

CtlSession::CtlSession(const Arguments& arguments)
    : mArgs(arguments), mSignals(std::make_unique<SignalPipe>()) {
    QObject::connect(mSignals.get(), &SignalPipe::Received, mSignals.get(), [this] { OnSignal(); });
}

CtlSession::~CtlSession() {
    // The controller closes its port before the slots go; the log hears the last of it.
    mDevice.reset();
    mLog.reset();
    mSlots.reset();
    mSignals.reset();
}

void CtlSession::Say(const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void CtlSession::Print(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

int CtlSession::Run() {
    int exitCode = kExitOk;
    if (!Prepare(&exitCode)) return exitCode;
    return Execute();
}

bool CtlSession::Prepare(int* exitCode) {
    *exitCode = kExitFailed;
    // The pause a real controller needs after the port opens; a simulated one can do with less.
    bool pauseGiven = false;
    const int pauseMs = qEnvironmentVariableIntValue(kPauseVariable, &pauseGiven);
    if (pauseGiven) CQX742::SetConnectTestPauseMs(pauseMs);
    mSlots = std::make_unique<PortSlots>();
    if (!mArgs.wireLogFile.isEmpty()) {
        mLog = std::make_unique<WireLog>();
        if (!mLog->Open(mArgs.wireLogFile)) {
            Say(QStringLiteral("●") + mLog->Error());
            return false;
        }
        mLog->Watch(*mSlots);
        mLog->Note(QStringLiteral("qx742ctl ") + QCoreApplication::applicationVersion() + QLatin1Char(' ') +
                   QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
    }
    QString settings = mArgs.settingsFile;
    if (settings.isEmpty()) {
        settings = SettingsReadPath();
    } else if (!QFileInfo(settings).isFile()) {
        Say(Named(kSettingsMissing, settings));
        return false;
    }
    mDevice = ReadToolSettings(settings);
    if (!mDevice) {
        Say(Named(kSettingsBroken, settings));
        return false;
    }
    if (mArgs.port > 0) mDevice->SetPortNumber(mArgs.port);
    mDevice->SetPlanObserver(this);
    // A stop that cannot get out is news at once, whatever the command.
    QObject::connect(&mDevice->Events(), &DeviceEvents::StopAlarm, &mDevice->Events(),
                     [](const QString& message) { Say(QStringLiteral("●") + message); });
    if (mLog)
        mLog->Note(mDevice->ConnectPort() + QStringLiteral(" (") +
                   SerialPortQt::DeviceName(mDevice->GetPortNumber()) + QLatin1Char(')'));
    return true;
}

int CtlSession::Execute() {
    switch (mArgs.command) {
        case Command::Status:
            return Status();
        case Command::Position:
            return Position();
        case Command::WriteProgram:
            return WriteProgram();
        case Command::ReadProgram:
            return ReadProgram();
        case Command::Run:
            return RunProgram();
        case Command::Stop:
            return Stop();
        case Command::ReadParameters:
            return ReadParameters();
        case Command::WriteParameters:
            return WriteParameters();
        case Command::None:
            break;
    }
    return kExitUsage;
}

// --- Signals

void CtlSession::OnSignal() {
    // Transfers stop at their next piece; a run is stopped where its command waits.
    CancelRequested = true;
    // Asked again: the waits end at once (a stop already written still goes out).
    if (mSignals->Count() > 1) RequestQuit([] {});
}

bool CtlSession::Signalled() const {
    return mSignals->First() != 0;
}

int CtlSession::Interrupted() {
    Say(kCancelled);
    return kExitSignalBase + mSignals->First();
}

// --- Connection and the controller's state

int CtlSession::Connect(bool forStop) {
    const bool connected = forStop ? mDevice->ConnectTestForStop() : mDevice->ConnectTest();
    if (Signalled()) return Interrupted();
    if (connected) return kExitOk;
    Say(kConnectFailed + mDevice->ErrMsg());
    return kExitFailed;
}

QString CtlSession::StateReason() {
    return CQX742::StateText(mDevice->IsBusyEx());
}

int CtlSession::Status() {
    if (!mDevice->ConnectTestForStop()) {
        if (Signalled()) return Interrupted();
        // An interlock is an answer, not a failure.
        if (mDevice->ErrMsg() == CQX742::StateText(kStateInterlock)) {
            Print(QStringLiteral("interlock"));
            return kExitInterlock;
        }
        Say(kConnectFailed + mDevice->ErrMsg());
        return kExitFailed;
    }
    switch (mDevice->IsBusyEx()) {
        case kStateReady:
            Print(QStringLiteral("ready"));
            return kExitOk;
        case kStateBusy:
            Print(QStringLiteral("busy"));
            return kExitBusy;
        case kStateInterlock:
            Print(QStringLiteral("interlock"));
            return kExitInterlock;
        default:
            if (Signalled()) return Interrupted();
            Say(kConnectFailed + CQX742::StateText(kStateNoReply));
            return kExitFailed;
    }
}

// --- Position and stop

int CtlSession::Position() {
    if (const int code = Connect(false)) return code;
    // Display units come from the parameter block, as after the window's connection test.
    bool derived = false;
    try {
        derived = mDevice->GetMEMSW() && mDevice->StepPerPulseToMEMSW();
    } catch (const AppError& e) {
        if (Signalled()) return Interrupted();
        Say(kMemswReadFailed + TaggedErrMsg(QStringLiteral("[CQX742_StepPerPulseToMEMSW] "), e));
        return kExitFailed;
    }
    if (Signalled()) return Interrupted();
    if (!derived) {
        Say(kMemswReadFailed + mDevice->ErrMsg());
        return kExitFailed;
    }
    double x = 0, y = 0, z = 0;
    if (!mDevice->GetPositionByUnit(x, y, z)) {
        if (Signalled()) return Interrupted();
        Say(kPositionFailed + Reason(mDevice->ErrMsg(), CQX742::StateText(kStateNoReply)));
        return kExitFailed;
    }
    // As the remote window shows them.
    Print(CPlanGrid::FormatCoord(x) + QLatin1Char('\t') + CPlanGrid::FormatCoord(y) + QLatin1Char('\t') +
          CPlanGrid::FormatCoord(z));
    return Signalled() ? Interrupted() : kExitOk;
}

int CtlSession::Stop() {
    if (const int code = Connect(true)) return code;
    // Written at once; then the controller must report ready again.
    if (!mDevice->DriveStop(false)) {
        Say(kStopFailed + Reason(StateReason(), mDevice->ErrMsg()));
        return kExitFailed;
    }
    Say(kStopped);
    return Signalled() ? Interrupted() : kExitOk;
}

void CtlSession::StopRun() {
    // The signal's cancel has ended the wait for the run; left standing it would also cut short the
    // writes of the stop itself. A second signal sets it again.
    CancelRequested = false;
    try {
        // Ends the run (its end reaches FinPlan), as the main window's stop does.
        if (mDevice->Status() == CQX742::kStatusRunning) mDevice->CancelPlan();
    } catch (const AppError& e) {
        Say(QStringLiteral("●") + TaggedErrMsg(QStringLiteral("[CQX742_CancelPlan] "), e));
    }
    if (mDevice->DriveStop(false))
        Say(kStopped);
    else
        Say(kStopFailed + Reason(StateReason(), mDevice->ErrMsg()));
}

// --- Program runs

void CtlSession::FinPlan(const QString& vReceived) {
    mRunEnded = true;
    mRunReceived = vReceived;
    if (mRunWait) mRunWait->quit();
}

int CtlSession::RunProgram() {
    if (const int code = Connect(false)) return code;
    mRunEnded = false;
    mRunReceived.clear();
    const bool started = mDevice->StartPlan(mArgs.planNumber);
    if (!started) {
        if (Signalled()) return Interrupted();
        Say(kRunFailed + mDevice->ErrMsg());
        return kExitFailed;
    }
    Say(kRunning);
    if (mArgs.wait && !mRunEnded && !Signalled()) {
        // No time limit, as in the window: the run lasts until "COMP", a signal or a lost line.
        QEventLoop wait;
        QObject::connect(mSignals.get(), &SignalPipe::Received, &wait, &QEventLoop::quit);
        mRunWait = &wait;
        wait.exec();
        mRunWait = nullptr;
    }
    if (Signalled()) {
        if (!mRunEnded) StopRun();
        return Interrupted();
    }
    if (!mArgs.wait) return kExitOk;
    const QString received = mRunReceived.trimmed();
    if (received.contains(kProgramEnd)) {
        Say(QStringLiteral("◎") + received);
        return kExitOk;
    }
    Say(received);
    return kExitFailed;
}

// --- Files

bool CtlSession::LoadFile(const QString& path, QByteArray* bytes) {
    QFile file(path);
    QString reason;
    if (!file.exists())
        reason = ErrNo::Description(ErrNo::FileNotFound);
    else if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    else
        *bytes = file.readAll();
    if (reason.isEmpty() && file.error() != QFileDevice::NoError) reason = file.errorString();
    if (reason.isEmpty()) return true;
    Say(Named(kFileReadFailed + reason, path));
    return false;
}

bool CtlSession::SaveFile(const QString& path, const QByteArray& bytes) {
    // The old file is replaced only by a complete new one.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
        file.error() == QFileDevice::NoError && file.commit())
        return true;
    Say(Named(kFileSaveFailed + file.errorString(), path));
    file.cancelWriting();
    return false;
}

int CtlSession::WriteProgram() {
    QByteArray bytes;
    if (!LoadFile(mArgs.file, &bytes)) return kExitFailed;
    // The first line decides, "[MEMSW]" before "[Plan]", as when the window opens a file.
    const QByteArray first = FirstLine(bytes);
    if (first.contains(ParameterFile::Heading()) || !first.contains(ProgramFile::Heading())) {
        Say(Named(kUnknownFile, mArgs.file));
        return kExitFailed;
    }
    // What the window would show of the file is what it would write; a file it could show only in
    // part is not written.
    const ProgramFile::Reading reading = ProgramFile::Read(bytes);
    if (reading.refused) {
        Say(ProgramFile::ControlByteMessage(reading.problemLine, reading.problemText));
        return kExitFailed;
    }
    if (!reading.Whole()) {
        Say(ProgramFile::BadLineMessage(reading.problemLine, reading.problemText));
        return kExitFailed;
    }
    const QList<QStringList> lines = ProgramFile::ShownLines(reading.program);
    if (lines.isEmpty()) {
        Say(kNothingToWrite);
        return kExitFailed;
    }
    int line = 0, col = 0;
    QString fault;
    if (ProgramFile::FindFault(lines, line, col, fault)) {
        Say(QStringLiteral("●") + fault + kFaultLine.arg(line + 1 + kHeadingLines));
        return kExitFailed;
    }
    const QString text = ProgramFile::Join(lines);
    const qint64 length = TextCodec::ToCp932(text).size();
    const qint64 limit = ProgramFile::SizeLimit(mArgs.planNumber);
    if (length > limit) {
        Say(QStringLiteral("●") + ProgramFile::SizeMessage(length, limit));
        return kExitFailed;
    }
    if (const int code = Connect(false)) return code;
    const bool sent = mDevice->DownloadPlan(mArgs.planNumber, text);
    if (Signalled()) return Interrupted();
    if (!sent) {
        Say(kPlanWriteFailed + mDevice->ErrMsg());
        return kExitFailed;
    }
    // Stored once the controller reports ready after the program.
    const QString notReady = StateReason();
    if (!notReady.isEmpty()) {
        Say(kPlanWriteFailed + notReady);
        return Signalled() ? Interrupted() : kExitFailed;
    }
    Say(kPlanWritten);
    return kExitOk;
}

int CtlSession::ReadProgram() {
    if (const int code = Connect(false)) return code;
    const QString text = mDevice->UploadPlan(mArgs.planNumber);
    if (Signalled()) return Interrupted();
    if (text.isEmpty()) {
        Say(kPlanReadFailed + mDevice->ErrMsg());
        return kExitFailed;
    }
    // The file holds what the window would show and save; a line it could not show is no program.
    const QList<QStringList> lines = ProgramFile::ShownLines(text);
    const QStringList received = text.split(QString::fromLatin1(kCrLf));
    if (lines.size() < received.size() - 1) {
        Say(kPlanReadFailed + kBadReplyLine.arg(lines.size() + 1).arg(received.at(lines.size())));
        return kExitFailed;
    }
    int line = 0, col = 0;
    QString fault;
    if (ProgramFile::FindBadCell(lines, line, col, fault)) {
        Say(kFileSaveFailed + fault + kFaultLine.arg(line + 1 + kHeadingLines));
        return kExitFailed;
    }
    if (!SaveFile(mArgs.file, ProgramFile::Heading() + kCrLf + TextCodec::ToCp932(ProgramFile::Join(lines))))
        return kExitFailed;
    Say(kPlanRead);
    return kExitOk;
}

// --- Parameters

int CtlSession::ReadParameters() {
    if (const int code = Connect(false)) return code;
    const bool read = mDevice->GetMEMSW();
    if (Signalled()) return Interrupted();
    if (!read) {
        Say(kMemswReadFailed + mDevice->ErrMsg());
        return kExitFailed;
    }
    // One line a row of the parameter grid, as the window saves it.
    QStringList values;
    for (int i = 0; i < mDevice->MEMSWCount(); ++i)
        values << mDevice->MEMSW(i);
    if (!SaveFile(mArgs.file, ParameterFile::Heading() + kCrLf + ParameterFile::Lines(values)))
        return kExitFailed;
    Say(kMemswRead);
    return kExitOk;
}

int CtlSession::WriteParameters() {
    QByteArray bytes;
    if (!LoadFile(mArgs.file, &bytes)) return kExitFailed;
    const QByteArray first = FirstLine(bytes);
    if (!first.contains(ParameterFile::Heading())) {
        Say(Named(kUnknownFile, mArgs.file));
        return kExitFailed;
    }
    // Lines beyond the last parameter are ignored, as the grid ignores them; every parameter
    // needs a value.
    const QStringList values = ParameterFile::Values(bytes.mid(first.size() + 1));
    for (int i = 0; i < mDevice->MEMSWCount(); ++i) {
        if (values.value(i).isEmpty()) {
            Say(kMemswEmptyValue + kEmptyParameter.arg(i + 1));
            return kExitFailed;
        }
    }
    for (int i = 0; i < mDevice->MEMSWCount(); ++i)
        mDevice->MEMSW(i, values.at(i));
    if (const int code = Connect(false)) return code;
    bool sent = false;
    try {
        sent = mDevice->SetMEMSW();
    } catch (const AppError& e) {
        Say(kMemswWriteFailed + TaggedErrMsg(QStringLiteral("[CQX742_SetMEMSW] "), e));
        return Signalled() ? Interrupted() : kExitFailed;
    }
    if (Signalled()) return Interrupted();
    if (!sent) {
        Say(kMemswWriteFailed + mDevice->ErrMsg());
        return kExitFailed;
    }
    // The controller answers nothing to the block: it is taken once it reports ready again.
    if (!mDevice->WaitNotBusy()) {
        if (Signalled()) return Interrupted();
        Say(kMemswWriteFailed + Reason(StateReason(), CQX742::StateText(kStateNoReply)));
        return kExitFailed;
    }
    Say(kMemswWritten);
    return Signalled() ? Interrupted() : kExitOk;
}
