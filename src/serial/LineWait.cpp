/*
 * Runs a bounded wait as repeated Step calls, each sleeping one slice on port input, port output
 * or the clock after its checks; Until repeats Step until a condition holds.
 */
#include "serial/LineWait.h"

#include <algorithm>

#include "platform/ISerialPortControl.h"
#include "platform/System.h"
#include "serial/CommandScope.h"

LineWait::LineWait(qint64 deadlineMs, WaitPolicy policy, ISerialPortControl* port)
    : mDeadline(deadlineMs), mPolicy(policy), mPort(port), mLastEvents(Sys::MonotonicMs()) {}

bool LineWait::Ended(WaitEnd end) {
    // Records how the wait ended and returns false, so Step can end with return Ended(...).
    mEnd = end;
    return false;
}

// The ends the policy names, in the order that matters to callers: a quit is also a cancel.
bool LineWait::EndDue() {
    if (mPolicy.endAtQuit && QuitPending())
        mEnd = WaitEnd::Quit;
    else if (mPolicy.endAtCancel && CancelRequested)
        mEnd = WaitEnd::Cancelled;
    else
        return false;
    return true;
}

bool LineWait::Step(WaitOn on) {
    mEventsRan = false;
    qint64 now = Sys::MonotonicMs();
    if (now > mDeadline) return Ended(WaitEnd::TimedOut);
    if (mPolicy.events && now - mLastEvents >= kWaitEventIntervalMs) {
        Sys::DoEvents();
        mLastEvents = now = Sys::MonotonicMs();
        mEventsRan = true;
    }
    // With events, the cancel and quit ends are looked at only on a Step that ran them.
    if ((mEventsRan || !mPolicy.events) && EndDue()) return false;
    // A closed port has nothing to sleep on: it ends the wait at once.
    if (mPolicy.endAtClose && mPort && !mPort->PortOpen()) return Ended(WaitEnd::Closed);
    // With 3 ms left to the deadline and a longer poll slice, the slice is 4 ms, one past the
    // deadline, so the next Step ends with TimedOut.
    qint64 slice = mDeadline - now < kPollSliceMs ? mDeadline - now + 1 : kPollSliceMs;
    if (mPolicy.events) slice = std::min<qint64>(slice, mLastEvents + kWaitEventIntervalMs - now);
    // Never below 1 ms, even when running events has carried now past the deadline.
    const int ms = static_cast<int>(std::max<qint64>(slice, 1));
    switch (on) {
        case WaitOn::Input:
            mPort->WaitForInput(ms);
            break;
        case WaitOn::Output:
            mPort->WaitForOutputDrained(ms);
            break;
        case WaitOn::Clock:
            Sys::Sleep(ms);
            break;
    }
    return true;
}

WaitEnd LineWait::Until(const std::function<bool()>& done, WaitOn on) {
    for (;;) {
        // done() is asked before each Step, so a condition already met returns Done without
        // sleeping.
        if (done()) return mEnd = WaitEnd::Done;
        if (!Step(on)) return mEnd;
    }
}
