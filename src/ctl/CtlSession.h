#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "ctl/CtlArguments.h"
#include "device/CQX742.h"

class PortSlots;
class QEventLoop;
class SignalPipe;
class WireLog;

// One run of qx742ctl: reads the tool's settings, opens the controller's port with a connection
// test, carries out one command (or, as a session, one command a line of the standard input) with
// the controller object's own members and the checks of the main window, and answers the exit
// code. Messages (the main window's status texts, with their marks "◎", "●" and "○") go to the
// error output, the answers of status and position to the standard output; with --json each
// command is answered by one JSON object a line on the standard output instead. SIGINT, SIGTERM
// and SIGHUP stop a running program and the axes first, then end the run with 128 + the signal's
// number; during another command they cancel what can be cancelled.
class CtlSession : public IPlanObserver {
public:
    // Takes the signals from here on (Ctrl+C no longer ends the program at once).
    explicit CtlSession(const Ctl::Arguments& arguments);
    ~CtlSession() override;

    CtlSession(const CtlSession&) = delete;
    CtlSession& operator=(const CtlSession&) = delete;

    int Run();
    // The answer to a command line that could not be parsed (one JSON line with --json).
    static void AnswerUsage(const QStringList& args, const QString& error);

    // IPlanObserver: the end of a run (the text received, "COMP" among it) or its loss.
    void FinPlan(const QString& vReceived) override;

private:
    // How a wait for the controller ended.
    enum class WaitEnd { Ready, Timeout, Interlock, NoReply, Signal };

    bool Prepare();
    int RunSession();
    // One command: its exit code, the answer written.
    int Answer(const Ctl::Arguments& command);
    // The connection test (forStop: a busy controller counts as connected): kExitOk when connected,
    // else the exit code, having said why. A session's test counts for all its commands.
    int Connect(bool forStop);
    // The connection test itself; a signal ends its pause.
    bool TestConnection(bool forStop);
    int ConnectFailed();
    int Execute();
    int Status();
    int Position();
    int WriteProgram();
    int ReadProgram();
    int RunProgram();
    int Stop();
    int ReadParameters();
    int WriteParameters();
    // A move starts only from ready (kExitOk), else the state's failure.
    int RefuseUnlessReady();
    // Before a session ends by a signal or by its input ending without "quit": a move it started
    // and did not see end is stopped.
    void StopOwnMove();
    // After a move's start: a signal stops the axes; with --wait the wait and the position.
    int AfterStart();
    int Move();
    int Home();
    int Speed();
    int Wait();
    int Cancel();

    // Display units need the parameter block, as after the window's connection test (read once a
    // connection).
    int KnowUnits();
    // Reads the three positions into the answer; kExitOk or the failure's exit code.
    int AddPosition();
    // Waits until the controller reports ready, for at most limitMs (negative: no limit).
    WaitEnd WaitReady(qint64 limitMs);
    // The end of a wait for a move, a home search or a run, as exit code (stops after a time-out).
    int AfterWait(WaitEnd end, bool stopOnTimeout);
    qint64 WaitLimitMs(qint64 otherwise) const;

    void OnSignal();
    bool Signalled() const;
    int Interrupted();  // reports the cancel; the exit code of the signal
    // The main window's stop of a run: the run's cancel, then the stop of all axes.
    void StopRun();
    // Why the controller is not ready (a status query); empty when it is.
    QString StateReason();
    // Replaces the file with the bytes when they were all written / reads the file's bytes; false
    // after saying why.
    bool SaveFile(const QString& path, const QByteArray& bytes);
    bool LoadFile(const QString& path, QByteArray* bytes);

    // A failure with its reason code; answers the exit code that goes with the reason.
    int Fail(const char* reason, const QString& text);
    void Say(const QString& text);  // the message: error output (as JSON's "message" with --json)
    void Print(const QString& text);  // the plain answer on the standard output
    void Value(const QString& key, const QString& json);  // a value of the JSON answer
    void Emit(int exitCode);

    Ctl::Arguments mArgs;  // the command line
    Ctl::Arguments mCmd;   // the command being carried out
    bool mInSession = false;
    bool mConnected = false;  // a session's connection test has passed
    bool mUnitsKnown = false;
    bool mMayMove = false;  // a move of ours may still run (a signal stops it)
    bool mConnecting = false;
    // The answer of the command being carried out.
    QString mReason;
    QString mMessage;
    QString mPlain;
    bool mStateAnswered = false;  // status: busy and interlock are answers, not failures
    std::vector<std::pair<QString, QString>> mValues;

    std::unique_ptr<SignalPipe> mSignals;
    std::unique_ptr<PortSlots> mSlots;
    std::unique_ptr<WireLog> mLog;
    std::shared_ptr<CQX742> mDevice;
    QEventLoop* mRunWait = nullptr;  // while run --wait waits for the end
    bool mRunEnded = false;
    QString mRunReceived;
};
