#include "serial/ModMsComm.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/System.h"
#include "serial/CommandScope.h"
#include "serial/LineWait.h"
#include "serial/TimeValue.h"
#include "serial/TransferProgress.h"

int CommError = 0;
bool CancelRequested = false;

namespace {

int gWriteTimeoutMs = kWriteTimeoutMs;
int gImageStallMs = kImageStallMs;
QString gOpenPortFailure;
WaitEnd gWaitEnd = WaitEnd::Done;

const QString kWriteCaption = QStringLiteral("プログラムの書き込み");
const QString kWriteStatus = QStringLiteral("プログラムの書き込み中...");

// What the line operations remember of a port between calls: who owns it, the urgent lines not
// yet off it, and the tail of what was written (to tell whether a drop cut a line in two).
struct LineState {
    int blockDepth = 0;
    BlockKind kind = BlockKind::Data;
    int blockEventDepth = 0;  // Sys::EventDepth() of the block's writer
    QString endMark;
    bool cut = false;      // a stop cut the block
    int useDepth = -1;     // Sys::EventDepth() of the write or read in progress; -1 none
    QStringList deferred;  // asked for inside a data block: written at its end
    QStringList inFlight;  // written, maybe still in the port's queue
    QString recent;        // the last characters handed to the port
};
// Enough of the written text to cover the port's queue.
constexpr int kRecentChars = 4 * kOpenOutBufferSize;
// A block that feeds motion goes out in pieces this small (some 33 ms of line at 38400 bit/s), each
// waited for: what a stop cannot take back from the line (a device's buffer) stays that short.
constexpr int kMotionPieceChars = 128;
std::map<const ISerialPortControl*, LineState>& Lines() {
    static std::map<const ISerialPortControl*, LineState> lines;
    return lines;
}

LineState& StateOf(ISerialPortControl* port) {
    auto& lines = Lines();
    auto it = lines.find(port);
    if (it == lines.end()) {
        it = lines.emplace(port, LineState{}).first;
        QObject::connect(port, &QObject::destroyed, [port] { Lines().erase(port); });
    }
    return it->second;
}

LineState* FindState(const ISerialPortControl* port) {
    auto& lines = Lines();
    const auto it = lines.find(port);
    return it == lines.end() ? nullptr : &it->second;
}

// Urgent lines that have left the port are forgotten once its queue has been seen empty.
void ForgetSentUrgent(ISerialPortControl* port) {
    LineState* state = FindState(port);
    if (state && !state->inFlight.isEmpty() && port->PortOpen() && port->OutBufferCount() == 0)
        state->inFlight.clear();
}

// Every write to a port goes through here.
void Put(ISerialPortControl* port, LineState& state, const QString& text) {
    port->Output(text);
    state.recent += text;
    if (state.recent.size() > kRecentChars) state.recent.remove(0, state.recent.size() - kRecentChars);
}

void WriteUrgentNow(ISerialPortControl* port, LineState& state, const QString& line) {
    Put(port, state, line);
    state.inFlight << line;
}

bool InOpenBlock(const LineState& state) {
    return state.blockDepth > 0;
}

// A write or read of the port's owner. One that starts inside another's wait (an event run by it)
// is refused with ErrNo::LineBusy, as is anyone's but the writer's inside an open data block.
class LineUse {
public:
    explicit LineUse(ISerialPortControl* port) : mPort(port) {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        LineState& state = StateOf(port);
        const int depth = Sys::EventDepth();
        if ((state.useDepth >= 0 && depth > state.useDepth) ||
            (InOpenBlock(state) && depth > state.blockEventDepth))
            throw AppError(ErrNo::LineBusy);
        mOuter = state.useDepth < 0;
        if (mOuter) state.useDepth = depth;
    }
    ~LineUse() {
        if (!mOuter) return;
        if (LineState* state = FindState(mPort)) state->useDepth = -1;
    }
    LineUse(const LineUse&) = delete;
    LineUse& operator=(const LineUse&) = delete;

private:
    ISerialPortControl* mPort;
    bool mOuter = false;
};

// A stop cut the open block: its writer writes nothing more of it.
bool BlockCut(ISerialPortControl* port) {
    const LineState* state = FindState(port);
    return state && InOpenBlock(*state) && state->cut;
}

// The size of the pieces a write is cut into on this port now.
int PieceSize(ISerialPortControl* port) {
    const LineState* state = FindState(port);
    const bool motion = state && InOpenBlock(*state) && state->kind == BlockKind::Motion;
    return motion ? std::min(port->OutBufferSize(), kMotionPieceChars) : port->OutBufferSize();
}

// Tells LineWaitNotice when a write has made no progress for kHeldNoticeMs, and that it moves again
// (or has ended) afterwards.
class HeldWatch {
public:
    HeldWatch() : mSince(Sys::MonotonicMs()) {}
    ~HeldWatch() {
        if (mTold) LineWaitNotice::Instance().SetHeld(false);
    }
    void Look(int waiting) {
        const qint64 now = Sys::MonotonicMs();
        if (waiting != mWaiting) {
            mWaiting = waiting;
            mSince = now;
            if (std::exchange(mTold, false)) LineWaitNotice::Instance().SetHeld(false);
        } else if (!mTold && now - mSince >= kHeldNoticeMs) {
            mTold = true;
            LineWaitNotice::Instance().SetHeld(true);
        }
    }

private:
    qint64 mSince;
    int mWaiting = -1;
    bool mTold = false;
};

// The line end at the end of an urgent line: written before it again, it ends whatever part of a
// line the controller was left with when the queue was dropped.
QString TrailingLineEnd(const QString& line) {
    int at = line.size();
    while (at > 0 && (line.at(at - 1) == QLatin1Char('\r') || line.at(at - 1) == QLatin1Char('\n')))
        --at;
    return line.mid(at);
}

// Whether dropping the `unsent` last characters written leaves the controller with part of a line
// (anything but a line end or an end mark was the last character it got).
bool DropCutsALine(const LineState& state, int unsent) {
    const int sentEnd = int(state.recent.size()) - unsent;
    if (unsent <= 0 || sentEnd <= 0) return false;
    const QChar last = state.recent.at(sentEnd - 1);
    return last != QLatin1Char('\n') && last != QLatin1Char('\r') && last != QChar(26);
}

QStringList Pieces(const QString& text, int size) {
    size = std::max(size, 1);
    QStringList pieces;
    if (text.size() <= size) {
        pieces << text;
        return pieces;
    }
    for (int at = 0; at < text.size(); at += size)
        pieces << text.mid(at, size);
    return pieces;
}

// Waits until the output buffer is empty, at most until the write limit or limitAt, whichever comes
// first. Events run while the line holds the output back; a cancel or a quit drops what has not
// gone out yet, unless the wait is for urgent output, which is never dropped.
WaitEnd WaitOutputGone(ISerialPortControl* port, qint64 limitAt, bool urgent) {
    // A port closed under the write fails it (AppError) as before: the wait does not watch the close.
    LineWait wait(std::min(Sys::MonotonicMs() + gWriteTimeoutMs, limitAt),
                  WaitPolicy{true, true, true, false}, port);
    HeldWatch held;
    const LineState* state = FindState(port);
    const bool image = state && InOpenBlock(*state) && state->kind == BlockKind::Image;
    int lastWaiting = -1;
    qint64 movedAt = Sys::MonotonicMs();
    for (int waiting = port->OutBufferCount(); waiting > 0; waiting = port->OutBufferCount()) {
        const qint64 now = Sys::MonotonicMs();
        if (waiting != lastWaiting) {
            lastWaiting = waiting;
            movedAt = now;
        } else if (image && !urgent && now - movedAt >= gImageStallMs && now <= wait.Deadline()) {
            // The controller has given the update up: nothing more of the image may reach it.
            DropUnsent(port);
            return WaitEnd::Stalled;
        }
        held.Look(waiting);
        const bool goesOn = wait.Step(WaitOn::Output);
        // A stop has cut the block this piece belongs to: what is queued now is the stop's.
        if (!urgent && BlockCut(port)) return WaitEnd::Cancelled;
        if (goesOn) continue;
        if (wait.End() != WaitEnd::TimedOut && !urgent) DropUnsent(port);
        return wait.End();
    }
    ForgetSentUrgent(port);
    return WaitEnd::Done;
}

// Writes one piece and waits until it has gone (WaitOutputGone).
WaitEnd WritePiece(ISerialPortControl* port, const QString& piece, qint64 limitAt) {
    Put(port, StateOf(port), piece);
    return WaitOutputGone(port, limitAt, false);
}

// CommError after a write that ended early: a cancel is no failure, a quit and a time-out are.
void NoteWriteEnd(WaitEnd end) {
    gWaitEnd = end;
    CommError = end == WaitEnd::Done || end == WaitEnd::Cancelled ? 0 : -1;
}

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
constexpr char16_t kEndMarkChar = 26;  // Ctrl-Z ends a data block

// A stop written just before may still be on its way: it gets a moment. What a held line keeps
// after that is dropped, so that closing never waits on the line (a serial driver may otherwise
// hold the close for half a minute).
void LetOutputGo(ISerialPortControl* port) {
    LineWait drain(Sys::MonotonicMs() + kCloseDrainMs, WaitPolicy{false, false, false, false}, port);
    drain.Until([port] { return port->OutBufferCount() == 0; }, WaitOn::Output);
    ForgetSentUrgent(port);
    if (port->OutBufferCount() > 0) port->ClearOutBuffer();
}

}  // namespace

WaitEnd LastWaitEnd() {
    return gWaitEnd;
}

bool WaitEndedByQuit() {
    return gWaitEnd == WaitEnd::Quit;
}

LineWaitNotice& LineWaitNotice::Instance() {
    static LineWaitNotice* notice = new LineWaitNotice();  // lives to the end of the process
    return *notice;
}

void LineWaitNotice::SetHeld(bool held) {
    if (held == mHeld) return;
    mHeld = held;
    emit HeldChanged(held);
}

QString LineHeldText() {
    return QStringLiteral("送信待ち：QX-742が受信していません（通信線が保持されています）。");
}

bool PauseLettingEventsRun(int ms) {
    if (QuitPending()) return false;
    LineWait pause(Sys::MonotonicMs() + std::max(ms, 0), WaitPolicy{true, false, true, false});
    while (pause.Step()) {
    }
    return pause.End() == WaitEnd::TimedOut;
}

int ImageStallMs() {
    return gImageStallMs;
}

void SetImageStallMs(int ms) {
    gImageStallMs = ms > 0 ? ms : kImageStallMs;
}

int WriteTimeoutMs() {
    return gWriteTimeoutMs;
}

void SetWriteTimeoutMs(int ms) {
    gWriteTimeoutMs = ms > 0 ? ms : kWriteTimeoutMs;
}

bool OpenPort(ISerialPortControl* port, int vCOMSpeed, const QString& vParity, short vDatabit,
              double vStopbit, int vHandshaking) {
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (port->PortOpen()) {
            LetOutputGo(port);
            port->SetPortOpen(false);
        }
        port->SetOutBufferSize(kOpenOutBufferSize);
        port->SetSettings(QStringLiteral("%1,%2,%3,%4")
                              .arg(vCOMSpeed)
                              .arg(vParity)
                              .arg(vDatabit)
                              .arg(QLocale::c().toString(vStopbit, 'f', QLocale::FloatingPointShortest)));
        port->SetHandshaking(vHandshaking);
        port->SetInputLen(0);
        if (!port->PortOpen()) port->SetPortOpen(true);
        // A new line: nothing of the old one is waiting to go out.
        if (LineState* state = FindState(port)) {
            state->inFlight.clear();
            state->deferred.clear();
            state->recent.clear();
        }
        CommError = 0;
        gOpenPortFailure.clear();
        return true;
    } catch (const AppError& e) {
        CommError = e.Number();
        gOpenPortFailure = e.Description();
        return false;
    }
}

QString OpenPortFailure() {
    return gOpenPortFailure;
}

void ClosePort(ISerialPortControl* port) {
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (port->PortOpen()) {
            if (port->InBufferCount() > 0) port->Input();
            LetOutputGo(port);
            port->SetPortOpen(false);
        }
        CommError = 0;
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}

void ClearBuffers(ISerialPortControl* port) {
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (port->InBufferCount() > 0) port->Input();
        if (port->OutBufferCount() > 0) DropUnsent(port);
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}

void SendText(ISerialPortControl* port, const QString& text) {
    SendTextUntil(port, text, kNoLimit);
}

void SendTextUntil(ISerialPortControl* port, const QString& text, qint64 deadlineMs) {
    // Events run after each piece: whoever called us is still on the stack.
    CommandScope scope;
    gWaitEnd = WaitEnd::Done;
    try {
        LineUse use(port);
        for (const QString& piece : Pieces(text, PieceSize(port))) {
            if (BlockCut(port)) {
                NoteWriteEnd(WaitEnd::Cancelled);
                return;
            }
            const WaitEnd end = WritePiece(port, piece, deadlineMs);
            NoteWriteEnd(end);
            if (end != WaitEnd::Done) return;
            Sys::DoEvents();
        }
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}

void SendTextWithProgress(ISerialPortControl* port, const QString& text) {
    CommandScope scope;
    std::unique_ptr<ITransferProgress> dialog;
    try {
        LineUse use(port);
        const QStringList pieces = Pieces(text, PieceSize(port));
        // A program without windows writes without the dialog (and its cancel button).
        if (pieces.size() >= kProgressMinPieces && Sys::HasWindows()) {
            CancelRequested = false;
            dialog = MakeTransferProgress(kWriteCaption, kWriteStatus, static_cast<int>(pieces.size()));
        }
        int written = 0;
        gWaitEnd = WaitEnd::Done;
        for (const QString& piece : pieces) {
            if (BlockCut(port)) {
                NoteWriteEnd(WaitEnd::Cancelled);
                break;
            }
            const WaitEnd end = WritePiece(port, piece, kNoLimit);
            NoteWriteEnd(end);
            if (end != WaitEnd::Done) break;
            ++written;
            if (dialog) dialog->Advance(written);
            Sys::DoEvents();
            if (StopRequested()) break;
        }
    } catch (const AppError& e) {
        CommError = e.Number();
    }
    if (dialog) {
        dialog.reset();
        CancelRequested = false;
    }
}

QString ReadLine(ISerialPortControl* port, const QString& terminator, double timeOut, bool eventsAllowed) {
    CommandScope scope;
    gWaitEnd = WaitEnd::Done;
    try {
        LineUse use(port);
        CommError = 0;
        QString collected;
        const qint64 timeOutMs = TimeValueToMs(timeOut);
        // Events run in every wait (a stop may be asked for); a read that allows them also ends at a
        // cancel.
        LineWait wait(Sys::MonotonicMs() + timeOutMs, WaitPolicy{true, eventsAllowed, true, false}, port);
        for (;;) {
            if (port->InBufferCount() > 0) {
                collected += port->Input();
                const int at = collected.indexOf(terminator);
                if (at >= 0) {
                    if (collected.endsWith(terminator)) {
                        // An exchange refused inside this wait has left its failure behind.
                        CommError = 0;
                        gWaitEnd = WaitEnd::Done;
                        return collected.left(collected.size() - terminator.size());
                    }
                    collected.remove(0, at + terminator.size());
                }
                wait.SetDeadline(Sys::MonotonicMs() + timeOutMs);
            }
            if (wait.Step(WaitOn::Input)) continue;
            gWaitEnd = wait.End();
            if (gWaitEnd == WaitEnd::TimedOut || (gWaitEnd == WaitEnd::Quit && !eventsAllowed))
                CommError = -1;
            return collected;
        }
    } catch (const AppError& e) {
        CommError = e.Number();
        return QString();
    }
}

// --- Urgent lines

bool SendUrgentLine(ISerialPortControl* port, const QString& line) {
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (!port->PortOpen()) throw AppError(ErrNo::PortNotOpen);
        LineState& state = StateOf(port);
        if (!InOpenBlock(state)) {
            WriteUrgentNow(port, state, line);
            return true;
        }
        switch (state.kind) {
            case BlockKind::Image:
                throw AppError(ErrNo::LineInImage);
            case BlockKind::Motion:
                // The rest of the block goes, its end mark closes what the controller got, the
                // line follows; the block's writer finds it cut.
                if (!state.cut) {
                    state.cut = true;
                    DropUnsent(port);
                    WriteUrgentNow(port, state, state.endMark);
                }
                WriteUrgentNow(port, state, line);
                return true;
            case BlockKind::Data:
                state.deferred << line;
                return true;
        }
        return true;
    } catch (const AppError& e) {
        CommError = e.Number();
        return false;
    }
}

bool UrgentLinePending(ISerialPortControl* port) {
    try {
        LineState* state = FindState(port);
        if (!state) return false;
        ForgetSentUrgent(port);
        return !state->deferred.isEmpty() || !state->inFlight.isEmpty();
    } catch (const AppError&) {
        return false;
    }
}

bool CommandLinePending(ISerialPortControl* port) {
    try {
        const LineState* state = FindState(port);
        if (!state) return false;
        ForgetSentUrgent(port);
        for (const QStringList* lines : {&state->inFlight, &state->deferred})
            for (const QString& line : *lines)
                if (!line.contains(QChar(kEndMarkChar))) return true;
        return false;
    } catch (const AppError&) {
        return false;
    }
}

bool EndMarkPending(ISerialPortControl* port) {
    const LineState* state = port ? FindState(port) : nullptr;
    if (!state) return false;
    if (port->PortOpen()) ForgetSentUrgent(port);
    for (const QStringList* lines : {&state->inFlight, &state->deferred})
        for (const QString& line : *lines)
            if (line.contains(QChar(kEndMarkChar))) return true;
    return false;
}

void DropUnsent(ISerialPortControl* port) {
    if (!port || !port->PortOpen()) return;
    ForgetSentUrgent(port);
    const int unsent = port->OutBufferCount();
    port->ClearOutBuffer();
    LineState* state = FindState(port);
    if (!state) return;
    const bool lineCut = DropCutsALine(*state, unsent);
    state->recent.chop(std::min<int>(std::max(unsent, 0), int(state->recent.size())));
    if (state->inFlight.isEmpty()) return;
    // What the controller got of a cut line ends with a line end of its own; the urgent lines
    // (stops, end marks) follow whole.
    const QStringList lines = std::exchange(state->inFlight, {});
    QString again = lineCut ? TrailingLineEnd(lines.first()) : QString();
    for (const QString& line : lines)
        again += line;
    WriteUrgentNow(port, *state, again);
}

bool WaitUrgentLinesSent(ISerialPortControl* port, int ms) {
    try {
        if (!port || !port->PortOpen()) return !UrgentLinePending(port);
        LineWait wait(Sys::MonotonicMs() + std::max(ms, 0), WaitPolicy{true, false, true, true}, port);
        return wait.Until([port] { return !UrgentLinePending(port); }, WaitOn::Output) == WaitEnd::Done;
    } catch (const AppError&) {
        return false;
    }
}

void SendEndMark(ISerialPortControl* port, const QString& mark) {
    CommandScope scope;
    gWaitEnd = WaitEnd::Done;
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (BlockCut(port)) return;  // the stop that cut the block wrote its mark
        WriteUrgentNow(port, StateOf(port), mark);
        NoteWriteEnd(WaitOutputGone(port, kNoLimit, true));
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}

DataBlockScope::DataBlockScope(ISerialPortControl* port, BlockKind kind, const QString& endMark) : mPort(port) {
    if (!mPort) return;
    LineState& state = StateOf(mPort);
    if (state.blockDepth++ > 0) return;
    state.kind = kind;
    state.endMark = endMark;
    state.cut = false;
    state.blockEventDepth = Sys::EventDepth();
}

bool DataBlockScope::Cut() const {
    return BlockCut(mPort);
}

DataBlockScope::~DataBlockScope() {
    if (!mPort) return;
    LineState* state = FindState(mPort);
    if (!state || --state->blockDepth > 0) return;
    state->cut = false;
    state->kind = BlockKind::Data;
    if (state->deferred.isEmpty()) return;
    const QStringList deferred = std::exchange(state->deferred, {});
    try {
        for (const QString& line : deferred)
            WriteUrgentNow(mPort, *state, line);
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}
