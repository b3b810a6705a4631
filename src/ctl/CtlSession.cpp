#include "ctl/CtlSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

#include "device/DeviceEvents.h"
#include "device/ModDevice.h"
#include "device/ToolSettings.h"
#include "parameters/MEMSWTable.h"
#include "parameters/ParameterFile.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/SerialPortQt.h"
#include "platform/SettingsPlaces.h"
#include "platform/SignalPipe.h"
#include "platform/System.h"
#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"
#include "programs/ProgramFile.h"
#include "programs/StatusTexts.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"
#include "serial/WireLog.h"

using namespace Ctl;

namespace {

// The main window's status texts.
const QString kCancelled = MainText::Cancelled();
const QString kConnectFailed = MainText::ConnectFailed();
const QString kNothingToWrite = MainText::NothingToWrite();
const QString kPlanWritten = MainText::PlanWritten();
const QString kPlanWriteFailed = MainText::PlanWriteFailed();
const QString kPlanRead = MainText::PlanRead();
const QString kPlanReadFailed = MainText::PlanReadFailed();
const QString kRunning = MainText::Running();
const QString kRunFailed = MainText::RunFailed();
const QString kMemswWritten = MainText::MemswWritten();
const QString kMemswWriteFailed = MainText::MemswWriteFailed();
const QString kMemswRead = MainText::MemswRead();
const QString kMemswReadFailed = MainText::MemswReadFailed();
const QString kMemswEmptyValue = QStringLiteral("●") + MainText::MemswEmptyValue();
const QString kUnknownFile = MainText::UnknownFile();
const QString kFileSaveFailed = MainText::FileSaveFailed();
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
const QString kTimedOut = QStringLiteral("●%1 秒以内に終わりませんでした。");
const QString kNotStarted = QStringLiteral("QX-742が開始しませんでした。");
const QString kMoveFailed = QStringLiteral("●移動を開始できません。");
const QString kSpeedFailed = QStringLiteral("●速度を設定できません。");
const QString kPauseInvalid = QStringLiteral("●QX742_CONNECT_PAUSE_MS はミリ秒の数で指定してください: %1");
const QString kOk = QStringLiteral("ok");
const QString kUnlistedValue = QStringLiteral("パラメータ:%1番 (%2) の値「%3」は選べる値 (%4) にありません。");

// Reason codes of the answers.
const char kReasonOk[] = "ok";
const char kReasonBusy[] = "busy";
const char kReasonInterlock[] = "interlock";
const char kReasonNoReply[] = "no-reply";
const char kReasonPortInUse[] = "port-in-use";
const char kReasonNoPort[] = "no-port";
const char kReasonPermission[] = "permission";
const char kReasonRefused[] = "refused";
const char kReasonCancelled[] = "cancelled";
const char kReasonTimeout[] = "timeout";
const char kReasonBadFile[] = "bad-file";
const char kReasonUsage[] = "usage";
const char kReasonFailed[] = "failed";

int ExitOfReason(const QString& reason) {
    static const std::pair<const char*, int> kExits[] = {
        {kReasonOk, kExitOk},           {kReasonBusy, kExitBusy},         {kReasonInterlock, kExitInterlock},
        {kReasonNoReply, kExitNoReply}, {kReasonPortInUse, kExitPortInUse}, {kReasonNoPort, kExitNoPort},
        {kReasonPermission, kExitNoPort}, {kReasonTimeout, kExitTimeout},   {kReasonUsage, kExitUsage}};
    for (const auto& [name, code] : kExits)
        if (reason == QLatin1String(name)) return code;
    return kExitFailed;
}

// A JSON string (the text is UTF-8 on the wire; only what JSON requires is escaped).
QString JsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString JsonList(const QStringList& items) {
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

constexpr qint64 kMsPerSecond = 1000;
// The status polls of a wait: often at first, then less.
constexpr qint64 kFastPollMs = 10;
constexpr qint64 kFastPollPeriodMs = 500;
constexpr qint64 kSlowPollMs = 50;
constexpr int kStdinPollMs = 50;

const QString kProgramEnd = QStringLiteral("COMP");
// States of CQX742::IsBusyEx.
constexpr int kStateNoReply = -1;
constexpr int kStateReady = 0;
constexpr int kStateBusy = 1;
constexpr int kStateInterlock = 2;
const char kPauseVariable[] = "QX742_CONNECT_PAUSE_MS";
const QString kOpenFailed = QStringLiteral("COMポートのOPENに失敗しました。");
const QString kNoPortAssigned = QStringLiteral("COMポートが割り当てられていません。");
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

// Why a value of the controller's parameter block is none of its row's choices; empty when all are.
QString UnlistedValue(const CQX742& device) {
    QStringList block;
    for (int i = 0; i < device.MEMSWCount(); ++i)
        block << device.MEMSW(i);
    const int number = MEMSWTable::FirstUnlistedNumber(block);
    if (number == 0) return QString();
    return kUnlistedValue.arg(number).arg(device.MEMSWName(number), block.at(number - 1).trimmed(),
                                          MEMSWTable::ValueNameList(number));
}

}  // namespace

CtlSession::CtlSession(const Arguments& arguments)
    : mArgs(arguments), mCmd(arguments), mSignals(std::make_unique<SignalPipe>(SignalPipe::EndingSignals())) {
    QObject::connect(mSignals.get(), &SignalPipe::Received, mSignals.get(), [this] { OnSignal(); });
}

CtlSession::~CtlSession() {
    // The controller closes its port before the slots go; the log hears the last of it.
    mDevice.reset();
    mLog.reset();
    mSlots.reset();
    mSignals.reset();
}

// --- Answers

void CtlSession::Say(const QString& text) {
    mMessage = text;
    if (mArgs.json) return;
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void CtlSession::Print(const QString& text) {
    mPlain = text;
}

void CtlSession::Value(const QString& key, const QString& json) {
    mValues.emplace_back(key, json);
}

int CtlSession::Fail(const char* reason, const QString& text) {
    mReason = QString::fromLatin1(reason);
    Say(text);
    return ExitOfReason(mReason);
}

void CtlSession::Emit(int exitCode) {
    QString line;
    if (mArgs.json) {
        const bool ok = exitCode == kExitOk || mStateAnswered;
        QString reason = mReason;
        if (ok) reason = QString::fromLatin1(kReasonOk);
        else if (reason.isEmpty()) reason = QString::fromLatin1(kReasonFailed);
        line = QStringLiteral("{\"command\":") + JsonString(mCmd.commandName) + QStringLiteral(",\"ok\":") +
               (ok ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(",\"reason\":") +
               JsonString(reason) + QStringLiteral(",\"message\":") + JsonString(mMessage);
        for (const auto& [key, value] : mValues)
            line += QLatin1Char(',') + JsonString(key) + QLatin1Char(':') + value;
        line += QLatin1Char('}');
    } else if (!mPlain.isNull()) {
        line = mPlain;
    } else if (mInSession) {
        // One line a command also without a value to show.
        line = exitCode == kExitOk ? kOk : mMessage;
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    } else {
        return;
    }
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void CtlSession::AnswerUsage(const QStringList& args, const QString& error) {
    Arguments refused;
    refused.json = args.contains(QStringLiteral("--json"));
    // The command word: the first argument that is no option (nor an option's value).
    for (const QString& arg : args) {
        if (!arg.startsWith(QLatin1Char('-'))) {
            refused.commandName = arg;
            break;
        }
    }
    CtlSession answer(refused);
    answer.mArgs = refused;
    answer.mCmd = refused;
    answer.Fail(kReasonUsage, QStringLiteral("qx742ctl: ") + error);
    if (!refused.json) answer.Say(QStringLiteral("qx742ctl --help で使い方を表示します。"));
    answer.Emit(kExitUsage);
}

int CtlSession::Answer(const Arguments& command) {
    mCmd = command;
    mReason.clear();
    mMessage.clear();
    mPlain = QString();
    mValues.clear();
    mStateAnswered = false;
    const int code = Execute();
    if (Signalled() && mReason != QLatin1String(kReasonCancelled)) {
        mReason = QString::fromLatin1(kReasonCancelled);
        mMessage = kCancelled;
    }
    Emit(code);
    return code;
}

int CtlSession::Run() {
    if (!Prepare()) {
        Emit(kExitFailed);
        return ExitOfReason(mReason);
    }
    if (mArgs.command == Command::Session) return RunSession();
    return Answer(mArgs);
}

bool CtlSession::Prepare() {
    mReason = QString::fromLatin1(kReasonFailed);
    // The pause a real controller needs after the port opens; a simulated one can do with less.
    const QByteArray pause = qgetenv(kPauseVariable);
    if (!pause.isNull()) {
        bool ok = false;
        const int pauseMs = pause.trimmed().toInt(&ok);
        if (!ok || pauseMs < 0) {
            Fail(kReasonUsage, kPauseInvalid.arg(QString::fromLocal8Bit(pause)));
            return false;
        }
        // 0 would restore the default pause there: a millisecond is as good as none.
        CQX742::SetConnectTestPauseMs(pauseMs > 0 ? pauseMs : 1);
    }
    mSlots = std::make_unique<PortSlots>();
    if (!mArgs.wireLogFile.isEmpty()) {
        mLog = std::make_unique<WireLog>();
        if (!mLog->Open(mArgs.wireLogFile)) {
            Fail(kReasonBadFile, QStringLiteral("●") + mLog->Error());
            return false;
        }
        mLog->Watch(*mSlots);
        mLog->Note(QStringLiteral("qx742ctl ") + QCoreApplication::applicationVersion() + QLatin1Char(' ') +
                   QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
    }
    QString settings = mArgs.settingsFile;
    if (settings.isEmpty()) {
        settings = SettingsReadPath();
    } else if (!QFileInfo(settings).isFile() || !IsToolSettingsFile(settings)) {
        Fail(kReasonBadFile, Named(QFileInfo(settings).isFile() ? kSettingsBroken : kSettingsMissing, settings));
        return false;
    }
    mDevice = ReadToolSettings(settings);
    if (!mDevice) {
        Fail(kReasonBadFile, Named(kSettingsBroken, settings));
        return false;
    }
    if (mArgs.port > 0) mDevice->SetPortNumber(mArgs.port);
    mDevice->SetPlanObserver(this);
    // A stop that cannot get out is news at once, whatever the command.
    QObject::connect(&mDevice->Events(), &DeviceEvents::StopAlarm, &mDevice->Events(),
                     [this](const QString& message) { Say(QStringLiteral("●") + message); });
    if (mLog)
        mLog->Note(mDevice->ConnectPort() + QStringLiteral(" (") +
                   SerialPortQt::DeviceName(mDevice->GetPortNumber()) + QLatin1Char(')'));
    return true;
}

int CtlSession::Execute() {
    switch (mCmd.command) {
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
        case Command::MoveTo:
        case Command::MoveBy:
            return Move();
        case Command::Home:
            return Home();
        case Command::Speed:
            return Speed();
        case Command::Wait:
            return Wait();
        case Command::Cancel:
            return Cancel();
        case Command::Session:
        case Command::Quit:
        case Command::None:
            break;
    }
    return Fail(kReasonUsage, QStringLiteral("●") + mCmd.commandName);
}

// --- A session: one command a line of the standard input

void CtlSession::StopOwnMove() {
    // A move of ours may still run: the axes stop before the end.
    if (mMayMove && mDevice->Enabled()) {
        CancelRequested = false;
        mDevice->DriveStop(false);
    }
}

int CtlSession::RunSession() {
    mInSession = true;
    Arguments start = mArgs;
    start.commandName = QStringLiteral("session");
    mCmd = start;
    mReason.clear();
    mMessage.clear();
    mPlain = QString();
    mValues.clear();
    // The connection test, once for all commands; a busy controller may be stopped from here.
    int code = Connect(true);
    Emit(code);
    if (code != kExitOk) return code;
    QByteArray pending;
    bool inputEnded = false;
    for (;;) {
        const qsizetype end = pending.indexOf('\n');
        if (end < 0 && !inputEnded) {
#ifdef Q_OS_UNIX
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&p, 1, kStdinPollMs);
            if (ready > 0) {
                char buffer[4096];
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n > 0)
                    pending.append(buffer, n);
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    inputEnded = true;
            }
#else
            inputEnded = true;
#endif
            Sys::DoEvents();
            if (Signalled()) {
                StopOwnMove();
                return kExitSignalBase + mSignals->First();
            }
            continue;
        }
        QByteArray raw = end < 0 ? pending : pending.left(end);
        pending = end < 0 ? QByteArray() : pending.mid(end + 1);
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) {
            if (end < 0) {
                // The input ended without "quit": the script that drove the session is gone (killed,
                // crashed), and nobody is left to stop what it started.
                StopOwnMove();
                break;
            }
            continue;
        }
        Arguments command;
        QString error;
        if (!ParseSessionLine(line, &command, &error)) {
            mCmd = command;
            mReason.clear();
            mPlain = QString();
            mValues.clear();
            mStateAnswered = false;
            Emit(Fail(kReasonUsage, error));
            continue;
        }
        if (command.command == Command::Quit) break;
        code = Answer(command);
        if (Signalled()) return kExitSignalBase + mSignals->First();
    }
    return kExitOk;
}

// --- Signals

void CtlSession::OnSignal() {
    // Transfers stop at their next piece; a run is stopped where its command waits; a later signal
    // ends the waits of that stop.
    CancelRequested = true;
    // The pause after the port opens ends only for a quit.
    if (mConnecting) RequestQuit([] {});
}

bool CtlSession::Signalled() const {
    return mSignals->First() != 0;
}

int CtlSession::Interrupted() {
    mReason = QString::fromLatin1(kReasonCancelled);
    Say(kCancelled);
    return kExitSignalBase + mSignals->First();
}

// --- Connection and the controller's state

bool CtlSession::TestConnection(bool forStop) {
    bool connected = false;
    {
        CommandScope scope;
        mConnecting = true;
        connected = forStop ? mDevice->ConnectTestForStop() : mDevice->ConnectTest();
        mConnecting = false;
    }
    // The quit that ended the pause has done its part: the stops after it must still go out.
    if (Signalled()) ResetQuitState();
    return connected;
}

int CtlSession::Connect(bool forStop) {
    // A session keeps its line; a line lost meanwhile is tested again.
    if (mConnected && mDevice->Enabled()) return kExitOk;
    mConnected = false;
    mUnitsKnown = false;
    const bool connected = TestConnection(forStop);
    if (Signalled()) return Interrupted();
    if (!connected) return ConnectFailed();
    mConnected = mInSession;
    return kExitOk;
}

int CtlSession::ConnectFailed() {
    const QString error = mDevice->ErrMsg();
    const QString text = kConnectFailed + error;
    if (error == CQX742::StateText(kStateBusy)) return Fail(kReasonBusy, text);
    if (error == CQX742::StateText(kStateInterlock)) return Fail(kReasonInterlock, text);
    if (error == CQX742::StateText(kStateNoReply)) return Fail(kReasonNoReply, text);
    if (error.startsWith(kOpenFailed)) {
        // Which of the causes, and the device, follow the window's text.
        const QString detail = OpenPortFailure();
        const QString full = error.contains(detail) ? text : text + detail;
        switch (CommError) {
            case ErrNo::PortOpen:
                return Fail(kReasonPortInUse, full);
            case ErrNo::PortDenied:
                return Fail(kReasonPermission, full);
            default:
                return Fail(kReasonNoPort, full);
        }
    }
    if (error == kNoPortAssigned) return Fail(kReasonNoPort, text);
    return Fail(kReasonNoReply, text);
}

QString CtlSession::StateReason() {
    return CQX742::StateText(mDevice->IsBusyEx());
}

int CtlSession::Status() {
    int state = kStateNoReply;
    if (mConnected && mDevice->Enabled()) {
        state = mDevice->IsBusyEx();
    } else if (!TestConnection(true)) {
        if (Signalled()) return Interrupted();
        // An interlock is an answer, not a failure.
        if (mDevice->ErrMsg() != CQX742::StateText(kStateInterlock)) return ConnectFailed();
        state = kStateInterlock;
    } else {
        mConnected = mInSession;
        state = mDevice->IsBusyEx();
    }
    if (Signalled()) return Interrupted();
    const auto answer = [this](const char* name, bool moving, int code) {
        Print(QString::fromLatin1(name));
        Value(QStringLiteral("state"), JsonString(QString::fromLatin1(name)));
        Value(QStringLiteral("moving"), moving ? QStringLiteral("true") : QStringLiteral("false"));
        // A state is an answer, also when the exit code tells it.
        mStateAnswered = true;
        return code;
    };
    switch (state) {
        case kStateReady:
            return answer("ready", false, kExitOk);
        case kStateBusy:
            return answer("busy", true, kExitBusy);
        case kStateInterlock:
            return answer("interlock", false, kExitInterlock);
        default:
            return Fail(kReasonNoReply, kConnectFailed + CQX742::StateText(kStateNoReply));
    }
}

// --- Position and stop

int CtlSession::KnowUnits() {
    if (mUnitsKnown) return kExitOk;
    bool derived = false;
    try {
        derived = mDevice->GetMEMSW() && mDevice->CheckMEMSW() && mDevice->StepPerPulseToMEMSW();
    } catch (const AppError& e) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonFailed, kMemswReadFailed + TaggedErrMsg(QStringLiteral("[CQX742_StepPerPulseToMEMSW] "), e));
    }
    if (Signalled()) return Interrupted();
    if (!derived) return Fail(kReasonNoReply, kMemswReadFailed + mDevice->ErrMsg());
    mUnitsKnown = mInSession;
    return kExitOk;
}

int CtlSession::AddPosition() {
    if (const int code = KnowUnits()) return code;
    int pulses[kAxes] = {0, 0, 0};
    if (!mDevice->GetPosition(pulses[0], pulses[1], pulses[2])) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonNoReply,
                    kPositionFailed + Reason(mDevice->ErrMsg(), CQX742::StateText(kStateNoReply)));
    }
    QStringList units, counts;
    for (int n = 1; n <= kAxes; ++n) {
        // As the remote window shows them.
        units << CPlanGrid::FormatCoord(pulses[n - 1] * mDevice->Axes(n)->StepPerPulse());
        counts << QString::number(pulses[n - 1]);
    }
    Print(units.join(QLatin1Char('\t')));
    Value(QStringLiteral("position"), JsonList(units));
    Value(QStringLiteral("pulses"), JsonList(counts));
    return kExitOk;
}

int CtlSession::Position() {
    // Also while the axes move.
    if (const int code = Connect(true)) return code;
    if (const int code = AddPosition()) return code;
    return Signalled() ? Interrupted() : kExitOk;
}

int CtlSession::Stop() {
    if (const int code = Connect(true)) return code;
    // Written at once; then the controller must report ready again.
    CancelRequested = false;
    if (!mDevice->DriveStop(false)) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonFailed, kStopFailed + Reason(StateReason(), mDevice->ErrMsg()));
    }
    mMayMove = false;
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
    mMayMove = false;
}

// --- Waits for the controller

qint64 CtlSession::WaitLimitMs(qint64 otherwise) const {
    return mCmd.timeoutSeconds >= 0 ? qint64(mCmd.timeoutSeconds * kMsPerSecond) : otherwise;
}

CtlSession::WaitEnd CtlSession::WaitReady(qint64 limitMs) {
    CommandScope scope;
    const qint64 begun = Sys::MonotonicMs();
    int silent = 0;
    for (;;) {
        const qint64 asked = Sys::MonotonicMs();
        Sys::DoEvents();
        if (Signalled()) return WaitEnd::Signal;
        const int state = mDevice->IsBusyEx();
        if (Signalled()) return WaitEnd::Signal;
        // A closed line answers "ready".
        if (!mDevice->Enabled()) return WaitEnd::NoReply;
        if (state == kStateReady) return WaitEnd::Ready;
        if (state == kStateInterlock) return WaitEnd::Interlock;
        if (state == kStateNoReply && ++silent > 1) return WaitEnd::NoReply;
        if (limitMs >= 0 && Sys::MonotonicMs() - begun >= limitMs) return WaitEnd::Timeout;
        // Short moves are seen ready at once; a long one is asked less often.
        const qint64 interval = asked - begun < kFastPollPeriodMs ? kFastPollMs : kSlowPollMs;
        const qint64 spent = Sys::MonotonicMs() - asked;
        if (spent < interval) Sys::Sleep(int(interval - spent));
    }
}

int CtlSession::AfterWait(WaitEnd end, bool stopOnTimeout) {
    switch (end) {
        case WaitEnd::Ready:
            mMayMove = false;
            return kExitOk;
        case WaitEnd::Signal:
            StopRun();
            return Interrupted();
        case WaitEnd::Timeout:
            // The stop waits no longer than its own time-out.
            if (stopOnTimeout) StopRun();
            if (Signalled()) return Interrupted();
            return Fail(kReasonTimeout, kTimedOut.arg(mCmd.timeoutSeconds >= 0 ? mCmd.timeoutSeconds
                                                                                : mDevice->StopTimeOut()));
        case WaitEnd::Interlock:
            return Fail(kReasonInterlock, QStringLiteral("●") + CQX742::StateText(kStateInterlock));
        case WaitEnd::NoReply:
            break;
    }
    return Fail(kReasonNoReply, QStringLiteral("●") + Reason(mDevice->Enabled() ? QString() : mDevice->ErrMsg(),
                                                            CQX742::StateText(kStateNoReply)));
}

// --- Axes

int CtlSession::RefuseUnlessReady() {
    const int state = mDevice->IsBusyEx();
    if (Signalled()) return Interrupted();
    if (state == kStateReady) return kExitOk;
    const char* reason = state == kStateBusy ? kReasonBusy : state == kStateInterlock ? kReasonInterlock
                                                                                       : kReasonNoReply;
    return Fail(reason, kMoveFailed + CQX742::StateText(state));
}

int CtlSession::AfterStart() {
    if (Signalled()) {
        StopRun();
        return Interrupted();
    }
    if (!mCmd.wait) return kExitOk;
    if (const int code = AfterWait(WaitReady(WaitLimitMs(mDevice->StopTimeOut() * kMsPerSecond)), true))
        return code;
    return AddPosition();
}

int CtlSession::Move() {
    if (const int code = Connect(false)) return code;
    // A session's controller may be busy since its connection test.
    if (const int code = RefuseUnlessReady()) return code;
    const bool absolute = mCmd.command == Command::MoveTo;
    if (!mCmd.pulses)
        if (const int code = KnowUnits()) return code;
    int sizes[kAxes] = {0, 0, 0};
    // The axes not named stay where they are.
    if (absolute && !(mCmd.axisGiven[0] && mCmd.axisGiven[1] && mCmd.axisGiven[2]) &&
        !mDevice->GetPosition(sizes[0], sizes[1], sizes[2])) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonNoReply, kPositionFailed + Reason(mDevice->ErrMsg(), CQX742::StateText(kStateNoReply)));
    }
    try {
        for (int n = 1; n <= kAxes; ++n) {
            if (!mCmd.axisGiven[size_t(n - 1)]) continue;
            const double value = mCmd.values[size_t(n - 1)];
            sizes[n - 1] = mCmd.pulses ? UnitsToPulses(value, 1) : UnitsToPulses(value, mDevice->Axes(n)->StepPerPulse());
        }
    } catch (const AppError& e) {
        return Fail(kReasonUsage, kMoveFailed + e.Description());
    }
    const bool nothing = !absolute && sizes[0] == 0 && sizes[1] == 0 && sizes[2] == 0;
    if (!nothing) {
        if (!mDevice->StartMove(sizes[0], sizes[1], sizes[2], absolute)) {
            if (Signalled()) return Interrupted();
            return Fail(kReasonFailed, kMoveFailed + mDevice->ErrMsg());
        }
        mMayMove = true;
    }
    return AfterStart();
}

int CtlSession::Home() {
    if (const int code = Connect(false)) return code;
    if (const int code = RefuseUnlessReady()) return code;
    bool started = false;
    QString error;
    if (mCmd.homeAxis == 0) {
        started = mDevice->StartReturnH(mCmd.direction);
        error = mDevice->ErrMsg();
    } else {
        CQX742J* axis = mDevice->Axes(mCmd.homeAxis);
        started = axis->StartReturnH(mCmd.direction);
        error = axis->ErrMsg();
    }
    if (!started) return Fail(kReasonFailed, kMoveFailed + error);
    mMayMove = true;
    return AfterStart();
}

int CtlSession::Speed() {
    if (const int code = Connect(false)) return code;
    CQX742J* axis = mDevice->Axes(mCmd.speedAxis);
    const bool set = mCmd.speedLevel >= 0 ? axis->SetSpeedLevel(mCmd.speedLevel)
                                          : axis->SetSpeed(mCmd.speedSFR[0], mCmd.speedSFR[1], mCmd.speedSFR[2]);
    if (!set) return Fail(kReasonRefused, kSpeedFailed + axis->ErrMsg());
    return Signalled() ? Interrupted() : kExitOk;
}

int CtlSession::Wait() {
    if (const int code = Connect(true)) return code;
    // Waits only: a time-out stops nothing.
    if (const int code = AfterWait(WaitReady(WaitLimitMs(mDevice->StopTimeOut() * kMsPerSecond)), false))
        return code;
    return AddPosition();
}

int CtlSession::Cancel() {
    if (const int code = Connect(true)) return code;
    CancelRequested = false;
    try {
        mDevice->CancelPlan();
    } catch (const AppError& e) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonFailed, QStringLiteral("●") + TaggedErrMsg(QStringLiteral("[CQX742_CancelPlan] "), e));
    }
    Say(kCancelled);
    return Signalled() ? Interrupted() : kExitOk;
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
    const bool started = mDevice->StartPlan(mCmd.planNumber);
    if (!started) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonFailed, kRunFailed + mDevice->ErrMsg());
    }
    // A start the controller refused leaves it ready (or in interlock) without "COMP": the run
    // ends here instead of waiting for an end that never comes.
    const int state = mDevice->IsBusyEx();
    if (!mRunEnded && !Signalled() && (state == kStateReady || state == kStateInterlock)) {
        // Nothing moves: the run mode ends as after a cancel, without a stop that would wait for a
        // ready the interlock never gives.
        CancelRequested = false;
        try {
            mDevice->CancelPlan();
        } catch (const AppError&) {
        }
        if (state == kStateInterlock)
            return Fail(kReasonInterlock, kRunFailed + CQX742::StateText(kStateInterlock));
        return Fail(kReasonRefused, kRunFailed + kNotStarted);
    }
    Say(kRunning);
    bool timedOut = false;
    if (mCmd.wait && !mRunEnded && !Signalled()) {
        // Without --timeout no time limit, as in the window: the run lasts until "COMP", a signal or
        // a lost line.
        QEventLoop wait;
        QObject::connect(mSignals.get(), &SignalPipe::Received, &wait, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, [&] {
            timedOut = true;
            wait.quit();
        });
        if (mCmd.timeoutSeconds >= 0) limit.start(int(WaitLimitMs(0)));
        mRunWait = &wait;
        wait.exec();
        mRunWait = nullptr;
    }
    if (Signalled()) {
        if (!mRunEnded) StopRun();
        return Interrupted();
    }
    if (!mCmd.wait) return kExitOk;
    if (timedOut && !mRunEnded) {
        StopRun();
        if (Signalled()) return Interrupted();
        return Fail(kReasonTimeout, kTimedOut.arg(mCmd.timeoutSeconds));
    }
    const QString received = mRunReceived.trimmed();
    if (received.contains(kProgramEnd)) {
        Say(QStringLiteral("◎") + received);
        return kExitOk;
    }
    return Fail(kReasonFailed, received);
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
    Fail(kReasonBadFile, Named(kFileReadFailed + reason, path));
    return false;
}

bool CtlSession::SaveFile(const QString& path, const QByteArray& bytes) {
    // The old file is replaced only by a complete new one.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
        file.error() == QFileDevice::NoError && file.commit())
        return true;
    Fail(kReasonBadFile, Named(kFileSaveFailed + file.errorString(), path));
    file.cancelWriting();
    return false;
}

int CtlSession::WriteProgram() {
    QByteArray bytes;
    if (!LoadFile(mCmd.file, &bytes)) return kExitFailed;
    // The first line decides, "[MEMSW]" before "[Plan]", as when the window opens a file.
    const QByteArray first = FirstLine(bytes);
    if (first.contains(ParameterFile::Heading()) ||
        (!first.contains(ProgramFile::Heading()) && !bytes.isEmpty()))
        return Fail(kReasonBadFile, Named(kUnknownFile, mCmd.file));
    // What the window would show of the file is what it would write; a file it could show only in
    // part is not written.
    const ProgramFile::Reading reading = ProgramFile::Read(bytes);
    if (!reading.Whole()) return Fail(kReasonBadFile, QStringLiteral("●") + reading.problem);
    const QList<QStringList> lines = ProgramFile::ShownLines(reading.program);
    if (lines.isEmpty()) return Fail(kReasonBadFile, kNothingToWrite);
    int line = 0, col = 0;
    QString fault;
    if (ProgramFile::FindFault(lines, line, col, fault))
        return Fail(kReasonBadFile, QStringLiteral("●") + fault + kFaultLine.arg(line + 1 + kHeadingLines));
    const QString text = ProgramFile::Join(lines);
    const qint64 length = TextCodec::ToCp932(text).size();
    const qint64 limit = ProgramFile::SizeLimit(mCmd.planNumber);
    if (length > limit) return Fail(kReasonBadFile, QStringLiteral("●") + ProgramFile::SizeMessage(length, limit));
    if (const int code = Connect(false)) return code;
    const bool sent = mDevice->DownloadPlan(mCmd.planNumber, text);
    if (Signalled() || mDevice->HalfWrittenPlan() != 0) {
        // The end mark has closed the holder; what it holds is the program's beginning only.
        if (mDevice->HalfWrittenPlan() != 0) {
            CancelRequested = false;
            WaitUrgentLinesSent(mDevice->COMObj(), int(mDevice->TimeOut() * kMsPerSecond));
            Say(QStringLiteral("●") + MainText::HalfWrittenPlan(QString::number(mCmd.planNumber - 1, 16).toUpper()));
        }
        if (Signalled()) {
            const QString said = mMessage;
            const int code = Interrupted();
            if (mDevice->HalfWrittenPlan() != 0) mMessage = said + QLatin1Char(' ') + mMessage;
            return code;
        }
        return Fail(kReasonCancelled, mMessage);
    }
    if (!sent) return Fail(kReasonFailed, kPlanWriteFailed + mDevice->ErrMsg());
    // Stored once the controller reports ready after the program.
    const QString notReady = StateReason();
    if (!notReady.isEmpty()) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonFailed, kPlanWriteFailed + notReady);
    }
    Say(kPlanWritten);
    return kExitOk;
}

int CtlSession::ReadProgram() {
    if (const int code = Connect(false)) return code;
    const QString text = mDevice->UploadPlan(mCmd.planNumber);
    if (Signalled()) return Interrupted();
    if (text.isEmpty()) return Fail(kReasonNoReply, kPlanReadFailed + mDevice->ErrMsg());
    // The file holds what the window would show and save; a line it could not show is no program.
    const QList<QStringList> lines = ProgramFile::ShownLines(text);
    const QStringList received = text.split(QString::fromLatin1(kCrLf));
    if (lines.size() < received.size() - 1)
        return Fail(kReasonFailed,
                    kPlanReadFailed + kBadReplyLine.arg(lines.size() + 1).arg(received.at(lines.size())));
    int line = 0, col = 0;
    QString fault;
    if (ProgramFile::FindBadCell(lines, line, col, fault))
        return Fail(kReasonFailed, kFileSaveFailed + fault + kFaultLine.arg(line + 1 + kHeadingLines));
    if (!SaveFile(mCmd.file, ProgramFile::Heading() + kCrLf + TextCodec::ToCp932(ProgramFile::Join(lines))))
        return kExitFailed;
    Say(kPlanRead);
    return kExitOk;
}

// --- Parameters

int CtlSession::ReadParameters() {
    if (const int code = Connect(false)) return code;
    const bool read = mDevice->GetMEMSW();
    if (Signalled()) return Interrupted();
    if (!read) return Fail(kReasonNoReply, kMemswReadFailed + mDevice->ErrMsg());
    // A reply that is no parameter block is not saved as one.
    if (!mDevice->CheckMEMSW()) return Fail(kReasonFailed, kMemswReadFailed + mDevice->ErrMsg());
    if (const QString fault = UnlistedValue(*mDevice); !fault.isEmpty())
        return Fail(kReasonFailed, kMemswReadFailed + fault);
    // One line a row of the parameter grid, as the window saves it.
    QStringList values;
    for (int i = 0; i < mDevice->MEMSWCount(); ++i)
        values << mDevice->MEMSW(i);
    if (!SaveFile(mCmd.file, ParameterFile::Heading() + kCrLf + ParameterFile::Lines(values)))
        return kExitFailed;
    Say(kMemswRead);
    return kExitOk;
}

int CtlSession::WriteParameters() {
    QByteArray bytes;
    if (!LoadFile(mCmd.file, &bytes)) return kExitFailed;
    const QByteArray first = FirstLine(bytes);
    if (!first.contains(ParameterFile::Heading())) return Fail(kReasonBadFile, Named(kUnknownFile, mCmd.file));
    // Lines beyond the last parameter are ignored, as the grid ignores them; every parameter
    // needs a value.
    const QStringList values = ParameterFile::Values(bytes.mid(first.size() + 1));
    for (int i = 0; i < mDevice->MEMSWCount(); ++i) {
        if (values.value(i).isEmpty())
            return Fail(kReasonBadFile, kMemswEmptyValue + kEmptyParameter.arg(i + 1));
    }
    for (int i = 0; i < mDevice->MEMSWCount(); ++i)
        mDevice->MEMSW(i, values.at(i));
    // A value the controller does not know is refused before anything is sent.
    if (!mDevice->CheckMEMSW()) return Fail(kReasonBadFile, kMemswWriteFailed + mDevice->ErrMsg());
    if (const QString fault = UnlistedValue(*mDevice); !fault.isEmpty())
        return Fail(kReasonBadFile, kMemswWriteFailed + fault);
    if (const int code = Connect(false)) return code;
    bool sent = false;
    try {
        sent = mDevice->SetMEMSW();
    } catch (const AppError& e) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonFailed, kMemswWriteFailed + TaggedErrMsg(QStringLiteral("[CQX742_SetMEMSW] "), e));
    }
    if (Signalled()) return Interrupted();
    if (!sent) return Fail(kReasonFailed, kMemswWriteFailed + mDevice->ErrMsg());
    // The controller answers nothing to the block: it is taken once it reports ready again.
    if (!mDevice->WaitNotBusy()) {
        if (Signalled()) return Interrupted();
        return Fail(kReasonNoReply, kMemswWriteFailed + Reason(StateReason(), CQX742::StateText(kStateNoReply)));
    }
    mUnitsKnown = false;
    Say(kMemswWritten);
    return Signalled() ? Interrupted() : kExitOk;
}
