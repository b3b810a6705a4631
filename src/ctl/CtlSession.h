#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "ctl/CtlArguments.h"
#include "device/CQX742.h"

class PortSlots;
class QEventLoop;
class SignalPipe;
class WireLog;

// One run of qx742ctl: reads the tool's settings, opens the controller's port with a connection
// test, carries out one command with the controller object's own members and the checks of the
// main window, and answers the exit code. Messages (the main window's status texts, with their
// marks "◎", "●" and "○") go to the error output, the answers of status and position to the
// standard output. SIGINT and SIGTERM stop a running program and the axes first, then end the run
// with 128 + the signal's number; during another command they cancel what can be cancelled.
class CtlSession : public IPlanObserver {
public:
    // Takes the signals from here on (Ctrl+C no longer ends the program at once).
    explicit CtlSession(const Ctl::Arguments& arguments);
    ~CtlSession() override;

    CtlSession(const CtlSession&) = delete;
    CtlSession& operator=(const CtlSession&) = delete;

    int Run();

    // IPlanObserver: the end of a run (the text received, "COMP" among it) or its loss.
    void FinPlan(const QString& vReceived) override;

private:
    bool Prepare(int* exitCode);
    // The connection test (forStop: a busy controller counts as connected): kExitOk when connected,
    // else the exit code, having said why.
    int Connect(bool forStop);
    int Execute();
    int Status();
    int Position();
    int WriteProgram();
    int ReadProgram();
    int RunProgram();
    int Stop();
    int ReadParameters();
    int WriteParameters();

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

    static void Say(const QString& text);    // error output
    static void Print(const QString& text);  // standard output

    Ctl::Arguments mArgs;
    std::unique_ptr<SignalPipe> mSignals;
    std::unique_ptr<PortSlots> mSlots;
    std::unique_ptr<WireLog> mLog;
    std::shared_ptr<CQX742> mDevice;
    QEventLoop* mRunWait = nullptr;  // while run --wait waits for the end
    bool mRunEnded = false;
    QString mRunReceived;
};
