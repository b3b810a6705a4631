#pragma once

#include <QString>

class QWidget;

// Small services of the platform.
namespace Sys {

// Lets pending user-interface events run once (receive events, button presses, repaints).
void DoEvents();
// How many DoEvents calls are running on the stack (0 in the application's own event loop).
int EventDepth();

// The program has windows (a QApplication). A program without them (QCoreApplication) shows no
// dialog, progress window or hourglass: the message seam and the transfers take their no-window path.
bool HasWindows();

// Pauses the thread; no events run meanwhile.
void Sleep(int milliseconds);

// Keeps a window above all windows that are not top-most, or puts it back among them,
// without moving, resizing or activating it.
void SetTopMost(QWidget* window, bool on);

// A private per-user folder for temporary files, ending with the folder separator. Created on
// first use (mode 0700, owner checked) inside the system's temporary folder, so that fixed file
// names in it are not predictable files in a shared folder. Throws AppError when it cannot be
// made safe.
QString TempFolder();

// Milliseconds of a monotonic clock: deadlines are immune to changes of the wall clock.
qint64 MonotonicMs();

}  // namespace Sys
