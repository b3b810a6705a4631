#pragma once

#include <QString>

class ISerialPortControl;

// Result of the last line operation: 0 done, -1 time-out, other values a port failure number.
extern int CommError;
// Set by the cancel buttons of the progress dialogs; polled by long transfers and waits.
extern bool CancelRequested;

// One second as a time value (a fraction of a day).
constexpr double kOneSecond = 1.0 / 86400.0;

bool OpenPort(ISerialPortControl* port, int vCOMSpeed, const QString& vParity, short vDatabit, double vStopbit,
              int vHandshaking);
void ClosePort(ISerialPortControl* port);
void ClearBuffers(ISerialPortControl* port);
void SendText(ISerialPortControl* port, const QString& text);
void SendTextWithProgress(ISerialPortControl* port, const QString& text);
// timeOut is a time value (days).
QString ReadLine(ISerialPortControl* port, const QString& terminator, double timeOut, bool eventsAllowed);
