#pragma once

#include <QString>
#include <QStringList>
#include <array>

// The command line of qx742ctl:
//   qx742ctl [--port COMn] [--settings FILE] [--wire-log FILE] [--json] COMMAND [ARGS]
// Options may stand anywhere, before or after the command; "--name=value" works as "--name value".
// A session reads the same commands, one a line, without the global options.
namespace Ctl {

// Exit codes.
enum Exit {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitBusy = 3,
    kExitInterlock = 4,
    kExitNoReply = 5,
    kExitPortInUse = 6,
    kExitTimeout = 7,
    kExitNoPort = 8,        // also a port the user may not open
    kExitSignalBase = 128,  // plus the signal's number: 129 SIGHUP, 130 Ctrl+C, 143 SIGTERM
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
    WriteParameters,
    MoveTo,
    MoveBy,
    Home,
    Speed,
    Wait,
    Cancel,
    Session,
    Quit  // a session's last line
};

constexpr int kAxes = 3;

struct Arguments {
    bool help = false;
    bool version = false;
    bool json = false;
    int port = 0;  // 1..8; 0: the settings file's
    QString settingsFile;
    QString wireLogFile;
    Command command = Command::None;
    QString commandName;
    int planNumber = 0;  // 1..16 (holder "0".."F")
    QString file;
    bool wait = false;
    double timeoutSeconds = -1;  // --timeout; negative: none given
    // Moves: which axes, and their values (display units, or pulses with --pulses).
    std::array<bool, kAxes> axisGiven{};
    std::array<double, kAxes> values{};
    bool pulses = false;
    // Home: the axis 1..3, or 0 for all; --direction "+"/"-" (one sign for all axes, or one each).
    int homeAxis = 0;
    QString direction;
    // Speed: a level 0..5, or S, F, R.
    int speedAxis = 0;
    int speedLevel = -1;
    std::array<int, 3> speedSFR{};
};

// Parses the arguments after the program's name. False with the reason (Japanese) on a usage error.
bool Parse(const QStringList& args, Arguments* out, QString* error);
// Parses one line of a session: a command with its own arguments, no global option.
bool ParseSessionLine(const QString& line, Arguments* out, QString* error);

// "0".."F" (either case) as the program number 1..16; 0 for anything else.
int PlanNumberOfHolder(const QString& holder);
// "1".."3" or "X".."Z" (either case) as the axis number 1..3; 0 for anything else.
int AxisNumberOf(const QString& text);

// The text of --help.
QString HelpText();

}  // namespace Ctl
