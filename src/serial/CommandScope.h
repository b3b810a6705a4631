#pragma once

#include <functional>

// The tool's one rule for waits that let events run.
//
// Any command that waits with events running (a transfer, WaitNotBusy, a pause, a jog, a split run,
// a firmware update, a dialog's exchange) runs inside a CommandScope, opened by the window's handler
// around the whole command (the line operations open their own as well, as a safety net). While a
// scope is open:
//  - a close request (main window, menu, desktop logout) only asks to quit: RequestQuit sets
//    CancelRequested, the running command unwinds through its own cancel path (StopRequested()
//    turns true: transfers stop at their next piece, waits at their next slice, and no message box
//    or new step is started), and the shutdown runs once, from the event loop, after the last scope
//    has ended;
//  - nothing that a waiting command may still use is deleted: windows defer their deletion
//    (deleteLater, or a QPointer checked after every wait), and the controller lives until the
//    shutdown;
//  - no other command starts: a window's handler that finds Active() (or the controller's
//    LineHeld()) true ignores the click, key or timer that called it.
// A window that will come later follows the same rule: open a scope around every command, refuse
// to start one while Active(), and route its close request through RequestQuit when it is the one
// that quits the tool.
class CommandScope {
public:
    CommandScope();
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    // A scope is open somewhere on the stack.
    static bool Active();
    static int Depth();
};

// Asks the tool to quit. With no scope open the shutdown runs at once; otherwise CancelRequested is
// set and the shutdown is queued to run from the event loop after the last scope ends. The shutdown
// runs once, however often this is called.
void RequestQuit(const std::function<void()>& shutdown);
// A quit was asked and has not yet run (commands stop starting new steps).
bool QuitPending();
// The running command should stop at its next step: its cancel button was pressed or a quit is
// pending. (CancelRequested alone is cleared by the progress dialogs when they close.)
bool StopRequested();
// Forgets a pending quit (tests).
void ResetQuitState();
