#pragma once

#include <functional>

// The tool's one rule for waits that let events run.
//
// Any command that waits with events running (a transfer, WaitNotBusy, a pause, a jog, a split run,
// a firmware update, a dialog's exchange) runs inside a CommandScope. While a scope is open:
//  - a close request (main window, menu, desktop logout) only asks to quit: RequestQuit sets
//    CancelRequested, the running command unwinds through its own cancel path, and the shutdown runs
//    once, from the event loop, after the last scope has ended;
//  - nothing that a waiting command may still use is deleted: windows defer their deletion
//    (deleteLater or QPointer checks), and the controller lives until the shutdown.
// A window that will come later follows the same rule: open a scope around every command, and
// route its close request through RequestQuit when it is the one that quits the tool.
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
// Forgets a pending quit (tests).
void ResetQuitState();
