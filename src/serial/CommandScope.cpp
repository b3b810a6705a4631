/*
 * Counts open CommandScopes in one global depth and holds at most one pending shutdown.
 * RequestQuit runs it at once with no scope open; otherwise the last scope to close queues it onto
 * the event loop.
 */
#include "serial/CommandScope.h"

#include <QTimer>

#include "serial/ModMsComm.h"

namespace {
int gDepth = 0;
bool gQuitPending = false;
bool gQuitDone = false;
std::function<void()> gShutdown;

void RunShutdown() {
    if (gQuitDone || !gQuitPending) return;
    // Marked done and cleared before the call, so the shutdown runs once even if it or a later
    // timer asks again.
    gQuitDone = true;
    gQuitPending = false;
    auto shutdown = std::move(gShutdown);
    gShutdown = nullptr;
    if (shutdown) shutdown();
}
}  // namespace

CommandScope::CommandScope() {
    ++gDepth;
}

CommandScope::~CommandScope() {
    --gDepth;
    // Never from inside the command's own frames: the shutdown runs from the event loop.
    if (gDepth == 0 && gQuitPending) QTimer::singleShot(0, [] {
            // A scope opened before the timer fired makes this call do nothing, and that scope
            // queues the shutdown again when it closes.
            if (gDepth == 0) RunShutdown();
        });
}

bool CommandScope::Active() {
    return gDepth > 0;
}

int CommandScope::Depth() {
    return gDepth;
}

void RequestQuit(const std::function<void()>& shutdown) {
    if (gQuitDone) return;
    if (!gQuitPending) gShutdown = shutdown;
    gQuitPending = true;
    if (gDepth == 0) {
        RunShutdown();
        return;
    }
    CancelRequested = true;
}

bool QuitPending() {
    return gQuitPending;
}

bool StopRequested() {
    return CancelRequested || gQuitPending;
}

void ResetQuitState() {
    gQuitPending = false;
    gQuitDone = false;
    gShutdown = nullptr;
}
