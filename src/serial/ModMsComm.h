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
// From this many pieces on SendTextWithProgress shows the progress dialog.
constexpr int kProgressMinPieces = 3;

// The write limit in use (kWriteTimeoutMs); tests shorten it, 0 or less restores it.
int WriteTimeoutMs();
void SetWriteTimeoutMs(int ms);

bool OpenPort(ISerialPortControl* port, int vCOMSpeed, const QString& vParity, short vDatabit,
              double vStopbit, int vHandshaking);
// The description of OpenPort's last failure; empty after it succeeded.
QString OpenPortFailure();
void ClosePort(ISerialPortControl* port);
void ClearBuffers(ISerialPortControl* port);
void SendText(ISerialPortControl* port, const QString& text);
// As SendText; from kProgressMinPieces pieces on with the progress dialog and its cancel button.
void SendTextWithProgress(ISerialPortControl* port, const QString& text);
// timeOut is a time value (days); it bounds the silence between arrivals.
QString ReadLine(ISerialPortControl* port, const QString& terminator, double timeOut, bool eventsAllowed);
