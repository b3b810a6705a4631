#pragma once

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
// ReadLine with events allowed lets events run after this many polls, and at least this often.
constexpr int kEventPolls = 100;
constexpr int kEventIntervalMs = 100;
// Every wait on the line (a write waiting for the output buffer, a read waiting for its reply)
// lets events run at least this often, so that a released jog button, a stop button, a cancel or
// a quit is heard while the controller is slow or holds the line. Handlers that would use the line
// meanwhile find it held and refuse; stops go out at once (SendUrgentLine).
constexpr int kWaitEventIntervalMs = 10;
// How long ClosePort lets waiting output leave before it drops it.
constexpr int kCloseDrainMs = 500;
// From this many pieces on SendTextWithProgress shows the progress dialog.
constexpr int kProgressMinPieces = 3;

// The write limit in use (kWriteTimeoutMs); tests shorten it, 0 or less restores it.
int WriteTimeoutMs();
void SetWriteTimeoutMs(int ms);

// A wait of a line operation ended because the tool is quitting (CommError is -1 then).
bool WaitEndedByQuit();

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

// --- Lines that wait for nothing (stops)
//
// An urgent line is written at once, between two command lines, also while another exchange waits
// for its reply or for a held line: every command line goes to the port whole, so the port's queue
// never ends in the middle of one, except inside a data block (a program text, a parameter block, a
// firmware image), where the line follows the block's end mark. Whatever later drops unsent output
// (a cancel, ClearBuffers, a quit) writes the urgent lines that had not left the port again, after a
// line end, so that a stop is never dropped. Answers false when the port cannot take the line (closed,
// gone, failed: CommError holds the failure number).
bool SendUrgentLine(ISerialPortControl* port, const QString& line);
// Urgent lines of this port not yet off the port (written or waiting for a block's end).
bool UrgentLinePending(ISerialPortControl* port);
// Discards what waits to be sent and writes the pending urgent lines again.
void DropUnsent(ISerialPortControl* port);

// Marks a data block being written on a port, from its command line to its end mark; urgent lines
// asked for meanwhile are written when the outermost block ends.
class DataBlockScope {
public:
    explicit DataBlockScope(ISerialPortControl* port);
    ~DataBlockScope();
    DataBlockScope(const DataBlockScope&) = delete;
    DataBlockScope& operator=(const DataBlockScope&) = delete;

private:
    ISerialPortControl* mPort;
};
