#pragma once

#include <QObject>
#include <QString>

class ISerialPortControl;

// Result of the last line operation: 0 done, -1 time-out, other values a port failure number.
extern int CommError;
// Set by the cancel buttons of the progress dialogs; polled by long transfers and waits.
extern bool CancelRequested;

// One second as a time value (a fraction of a day).
constexpr double kOneSecond = 1.0 / 86400.0;

// Output buffer size that OpenPort sets; texts are written in pieces of the buffer size.
constexpr int kOpenOutBufferSize = 8192;
// How long one written piece may wait in the output buffer (flow control holding the line).
constexpr int kWriteTimeoutMs = 5 * 60 * 1000;
// The waits sleep on the port in slices of this length instead of spinning.
constexpr int kPollSliceMs = 10;
// Every wait on the line (a write waiting for the output buffer, a read waiting for its reply)
// lets events run at least this often, so that a released jog button, a stop button, a cancel or
// a quit is heard while the controller is slow or holds the line. Handlers that would use the line
// meanwhile find it held and refuse; stops go out at once (SendUrgentLine). Every wait is a LineWait.
constexpr int kWaitEventIntervalMs = 10;
// How long ClosePort lets waiting output leave before it drops it.
constexpr int kCloseDrainMs = 500;
// From this many pieces on SendTextWithProgress shows the progress dialog.
constexpr int kProgressMinPieces = 3;

// The write limit in use (kWriteTimeoutMs); tests shorten it, 0 or less restores it.
int WriteTimeoutMs();
void SetWriteTimeoutMs(int ms);

// How the last write or read of a line operation ended: a write held up by the line ends early at a
// cancel (the progress dialogs' buttons, CancelRequested; CommError stays 0) and at a quit (CommError
// -1); in both cases what it had not sent is dropped from the port's queue and the driver's. A read
// ends early only at a quit (and, when it lets events run, at a cancel).
// Stalled: a firmware image made no progress for ImageStallMs (CommError -1). Closed: the port closed
// under a wait.
enum class WaitEnd { Done, TimedOut, Cancelled, Quit, Stalled, Closed };
WaitEnd LastWaitEnd();
bool WaitEndedByQuit();
// A write held up by the line tells LineWaitNotice after this long without progress.
constexpr int kHeldNoticeMs = 3000;

// Tells the windows that the line holds a write back (the controller does not take what the tool
// sends: its flow control is held) and when it moves again.
class LineWaitNotice : public QObject {
    Q_OBJECT
public:
    static LineWaitNotice& Instance();
    bool Held() const { return mHeld; }
    void SetHeld(bool held);

signals:
    void HeldChanged(bool held);

private:
    bool mHeld = false;
};
// What the windows show while the line holds a write back.
QString LineHeldText();

// A pause that lets events run; it ends early, answering false, when a quit is pending.
bool PauseLettingEventsRun(int ms);

bool OpenPort(ISerialPortControl* port, int vCOMSpeed, const QString& vParity, short vDatabit,
              double vStopbit, int vHandshaking);
// The description of OpenPort's last failure; empty after it succeeded.
QString OpenPortFailure();
void ClosePort(ISerialPortControl* port);
void ClearBuffers(ISerialPortControl* port);
void SendText(ISerialPortControl* port, const QString& text);
// As SendText, but no piece waits for the line past deadlineMs (Sys::MonotonicMs): a wait that has
// its own limit (WaitNotBusy) is not stretched by the write limit of a held line.
void SendTextUntil(ISerialPortControl* port, const QString& text, qint64 deadlineMs);
// As SendText; from kProgressMinPieces pieces on with the progress dialog and its cancel button.
void SendTextWithProgress(ISerialPortControl* port, const QString& text);
// timeOut is a time value (days); it bounds the silence between arrivals.
QString ReadLine(ISerialPortControl* port, const QString& terminator, double timeOut, bool eventsAllowed);

// --- The line's owner, and where a stop goes in every state of the line
//
// One exchange at a time owns a port: a write or a read in progress, or a data block from its
// command line to its end mark. An exchange asked for from an event that runs inside that wait (a
// timer, a click, a key) finds the line taken (CommError = ErrNo::LineBusy) and sends nothing: no
// command starts inside another's wait, and no give-up can drop another command's bytes.
//
// Only urgent lines (stops, a program's end) pass the owner, and every state of the line gives them
// one place:
//  - between command lines (idle, a reply awaited, a held line): written at once, behind the command
//    line in the port's queue (every command line goes to the port whole);
//  - inside a data block that drives nothing (BlockKind::Data: a program, parameter or card text):
//    right after the block's end mark;
//  - inside a block that feeds motion (BlockKind::Motion: a split run's next piece while a piece
//    runs): the block is cut at once with its end mark and the line follows; the writer finds Cut()
//    true, writes nothing more of it, and must never run what it wrote;
//  - inside a firmware image (BlockKind::Image): refused (ErrNo::LineInImage); nothing moves during
//    an update, and a byte of a stop would corrupt the image.
// Whatever later drops unsent output (a give-up, a cancel, ClearBuffers, a quit) writes the urgent
// lines that had not left the port again; a line end goes before them only when the drop cut a
// line in two. A stop is never dropped: it is written, or its caller hears that it could not be.

// Answers false when the port cannot take the line (closed, gone, failed, or a firmware image on
// it: CommError holds the failure number).
bool SendUrgentLine(ISerialPortControl* port, const QString& line);
// Urgent lines of this port not yet off the port (written or waiting for a block's end).
bool UrgentLinePending(ISerialPortControl* port);
// As UrgentLinePending, but only command lines (a stop, "P:E"): an end mark left alone is the data
// block's business (EndMarkPending).
bool CommandLinePending(ISerialPortControl* port);
// Waits up to ms (events running, a quit ends it) for the urgent lines to leave the port; true when
// they have.
bool WaitUrgentLinesSent(ISerialPortControl* port, int ms);
// The end mark of a data block (the character 26): it goes out like an urgent line, right after the
// block's text, whatever became of that text (cut by a cancel, held by the line), so that the
// controller leaves the block and takes the next command as one. The wait for it to leave ends at a
// cancel or a quit like any write; the mark itself is never dropped. Nothing when a stop has cut the
// block already (its mark went out then).
void SendEndMark(ISerialPortControl* port, const QString& mark);
// A data block's end mark written on this port has not left it (the line held it, and a close
// may have dropped it): the controller is still inside that block.
bool EndMarkPending(ISerialPortControl* port);
// Discards what waits to be sent and writes the pending urgent lines again.
void DropUnsent(ISerialPortControl* port);

// What a data block carries, and so what a stop asked for while it is written does (see above).
enum class BlockKind { Data, Motion, Image };

// A firmware image that has not moved on the line for this long is given up: the controller drops
// an update that gets no data for 10 s and would then take the rest of the image as commands.
constexpr int kImageStallMs = 8000;
// The stall limit in use (kImageStallMs); tests shorten it, 0 or less restores it.
int ImageStallMs();
void SetImageStallMs(int ms);

// A data block being written on a port, from its command line to its end mark. Only its writer
// (the code that opened it, at its event depth) writes while it is open; urgent lines are placed by
// its kind. Blocks nest; the outermost one's kind holds.
class DataBlockScope {
public:
    explicit DataBlockScope(ISerialPortControl* port, BlockKind kind = BlockKind::Data,
                            const QString& endMark = QString(QChar(26)));
    ~DataBlockScope();
    DataBlockScope(const DataBlockScope&) = delete;
    DataBlockScope& operator=(const DataBlockScope&) = delete;

    // A stop cut the block (BlockKind::Motion): the controller holds part of it.
    bool Cut() const;

private:
    ISerialPortControl* mPort;
};
