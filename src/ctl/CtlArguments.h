#pragma once

#include <QString>
#include <QStringList>

// The command line of qx742ctl:
//   qx742ctl [--port COMn] [--settings FILE] [--wire-log FILE] COMMAND [ARGS]
// Options may stand anywhere, before or after the command; "--name=value" works as "--name value".
namespace Ctl {

// Exit codes.
enum Exit {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitBusy = 3,
    kExitInterlock = 4,
    kExitSignalBase = 128,  // plus the signal's number: 130 after Ctrl+C, 143 after SIGTERM
};

enum class Command {
    None,
    Status,
    Position,
    WriteProgram,
    ReadProgram,
    Run,
    Stop,
    ReadParameters,
    WriteParameters
};

struct Arguments {
    bool help = false;
    bool version = false;
    int port = 0;  // 1..8; 0: the settings file's
    QString settingsFile;
    QString wireLogFile;
    Command command = Command::None;
    QString commandName;
    int planNumber = 0;  // 1..16 (holder "0".."F")
    QString file;
    bool wait = false;
};

// Parses the arguments after the program's name. False with the reason (Japanese) on a usage error.
bool Parse(const QStringList& args, Arguments* out, QString* error);

// "0".."F" (either case) as the program number 1..16; 0 for anything else.
int PlanNumberOfHolder(const QString& holder);

// The text of --help.
QString HelpText();

}  // namespace Ctl
