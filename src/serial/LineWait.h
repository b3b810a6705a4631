#pragma once

#include <QtGlobal>
#include <functional>

#include "serial/ModMsComm.h"

class ISerialPortControl;

// The one way the line waits.
//
// A wait sleeps on the port (input or output) or on the clock in slices of at most kPollSliceMs, so
// it never spins a core. When its policy lets events run, they run every kWaitEventIntervalMs (a
// released jog button, a stop, a cancel or a quit is heard meanwhile), and the ends the policy names
// are looked at each time they have run; a wait without events looks at them every slice, and a
// closed port ends any wait that watches it at its next slice. So every wait ends within one event
// interval of a cancel, a quit or a close, whatever the line does.
// How it ended is a WaitEnd: Done (its condition came), TimedOut (the deadline passed), Cancelled
// (CancelRequested), Quit (a quit is pending), Closed (the port closed).
struct WaitPolicy {
    bool events = true;       // let pending events run every kWaitEventIntervalMs
    bool endAtCancel = true;  // CancelRequested ends it
    bool endAtQuit = true;    // a pending quit ends it
    bool endAtClose = true;   // the port closing ends it (a wait on the clock alone has no port)
};

enum class WaitOn { Clock, Input, Output };

class LineWait {
public:
    // deadlineMs is a Sys::MonotonicMs() time.
    LineWait(qint64 deadlineMs, WaitPolicy policy, ISerialPortControl* port = nullptr);

    // Checks the deadline, lets events run when due, checks the ends, then sleeps one slice on
    // `on`. True while the wait goes on; false once it has ended (End() tells how).
    bool Step(WaitOn on = WaitOn::Clock);
    // Steps until done() answers true (Done, asked before every slice) or another end comes.
    WaitEnd Until(const std::function<bool()>& done, WaitOn on = WaitOn::Clock);

    WaitEnd End() const { return mEnd; }
    // The last Step let events run.
    bool EventsRan() const { return mEventsRan; }
    void SetDeadline(qint64 deadlineMs) { mDeadline = deadlineMs; }
    qint64 Deadline() const { return mDeadline; }

private:
    bool Ended(WaitEnd end);
    bool EndDue();

    qint64 mDeadline;
    WaitPolicy mPolicy;
    ISerialPortControl* mPort;
    qint64 mLastEvents;
    bool mEventsRan = false;
    WaitEnd mEnd = WaitEnd::Done;
};
