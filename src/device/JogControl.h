#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class CQX742;

// One jog at a time on a controller: press, start commands on the line, running, release.
//
// The controller owns it, not a window: a jog that a window started is stopped also when that
// window has gone. The start runs from the event loop right after the press (so that the press
// handler returns at once); a release at any moment ends the jog:
//  - before the move command went out: nothing more is written (nothing moves, and a stop then
//    could stop a program the controller runs);
//  - after it: exactly one stop, right after the start's current line, and nothing starts again.
// The stop itself is the controller's (SendStop): written at once, also while another exchange
// waits for its reply. What follows the stop (the wait until the controller is ready) runs one
// status query at a time from the event loop, bounded by the stop time-out, and ends early, with
// an alarm, when the controller stops answering.
class JogControl : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Starting, Running, Stopping };

    // A query of another exchange holds the line for a few milliseconds; steps wait this long for it.
    static constexpr int kLineRetryMs = 5;
    static constexpr int kLongestRetryMs = 100;
    // A start that cannot get the line for this long is dropped (nothing was written).
    static constexpr int kStartGiveUpMs = 2000;
    // Status queries after the stop: back to back at first, then less often (as WaitNotBusy).
    static constexpr int kSettleFastMs = 10;
    static constexpr int kSettleFastPeriodMs = 500;
    static constexpr int kSettleSlowMs = 50;
    // This many status queries in a row without any reply end the wait with an alarm.
    static constexpr int kSilentQueriesLimit = 2;

    explicit JogControl(CQX742& device);
    ~JogControl() override;
    JogControl(const JogControl&) = delete;
    JogControl& operator=(const JogControl&) = delete;

    // Asks for a jog of axis vAxis (1..3) at speed level vLevel in direction vForB ("+" forward,
    // anything else backward). False when refused at once: another jog is active, no such axis,
    // the controller is not connected.
    bool Press(int vAxis, int vLevel, const QString& vForB);
    // Ends the jog (see above); nothing when none is active or it is already stopping.
    void Release();

    State GetState() const { return mState; }
    bool Active() const { return mState != State::Idle; }
    int Axis() const { return mAxis; }  // the jogged axis, 0 when idle

signals:
    // The jog's move has been started on the controller.
    void Started(int vAxis);
    // Nothing moves: the controller was busy, the line stayed held, the speed was refused, or the
    // release came before the move (message: what to tell the operator, empty when nothing).
    void Refused(int vAxis, const QString& message);
    // The jog's stop has been written.
    void Stopped(int vAxis);
    // The jog is over (the controller ready again, or its wait ended): positions may be read.
    void Settled(int vAxis);

private:
    void Start();
    void StopNow();
    void SettleStep();
    void Schedule(int ms);
    void Finish(bool refused, const QString& message = QString());
    int RetryDelay();

    CQX742& mDevice;
    State mState = State::Idle;
    int mAxis = 0;
    int mLevel = 0;
    QString mForB;
    bool mReleased = false;
    bool mMoveWritten = false;  // the set-up ("M:") may have reached the controller
    bool mGoWritten = false;    // its "G:" has
    qint64 mPressedAt = 0;
    qint64 mSettleBegun = 0;
    qint64 mSettleDeadline = 0;
    int mSilent = 0;
    int mRetries = 0;
    QTimer mStep;  // the next step (start or settle), from the event loop
};
