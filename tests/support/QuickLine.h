#pragma once

// Waits that a test's far end (an in-memory port, the simulated controller) does not need, cut
// short through the same settings the tool uses, so that a test does not sit them out:
//
// - ShortConnectPause: the connection test gives the controller two seconds to settle after its
//   port opens; a far end that answers at once needs none. Hold one as a member of the test class;
//   the tests of the pause itself keep the real one (CQX742::kConnectTestPauseMs), a test that
//   needs another length holds a ConnectPause of it.
// - kFastLineSpeed: the tool paces what it writes at the port's speed as a real line would. A
//   test whose subject is not the line's pace opens the port faster (CQX742::SetCommParam); the
//   writes then still wait for the line, only for less time.

#include "device/CQX742.h"

// The connection test's pause is `ms` while this lives; the one before is restored after it.
class ConnectPause {
public:
    explicit ConnectPause(int ms) : mBefore(CQX742::ConnectTestPauseMs()) {
        CQX742::SetConnectTestPauseMs(ms);
    }
    ~ConnectPause() { CQX742::SetConnectTestPauseMs(mBefore); }
    ConnectPause(const ConnectPause&) = delete;
    ConnectPause& operator=(const ConnectPause&) = delete;

private:
    int mBefore;
};

class ShortConnectPause : public ConnectPause {
public:
    static constexpr int kPauseMs = 20;
    ShortConnectPause() : ConnectPause(kPauseMs) {}
};

constexpr int kFastLineSpeed = 921600;  // twenty-four times the controller's 38400 bit/s

// Opens the controller's port at kFastLineSpeed from its next connection test on; the other line
// settings stay the controller's own.
inline void UseFastLine(CQX742& dev) {
    dev.SetCommParam(kFastLineSpeed, dev.Databit(), dev.Stopbit(), dev.Parity(), dev.Handshaking());
}
