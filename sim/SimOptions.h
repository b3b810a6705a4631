#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

// When a fault shows: from command after + 1 on, for count commands (-1: for ever). Commands are
// the command lines the controller has taken since it started, data blocks not counted.
struct FaultWindow {
    bool on = false;
    int64_t after = 0;
    int64_t count = -1;

    bool ActiveAt(int64_t command) const {
        return on && command > after && (count < 0 || command <= after + count);
    }
};

// Misbehaviours the simulated controller can be told to show, one command-line flag each.
struct SimFaults {
    FaultWindow silent;     // never answer
    FaultWindow interlock;  // status "I"; motion and runs refused
    FaultWindow busy;       // status "B" (a stuck busy)
    FaultWindow garbage;    // reply bodies replaced by bytes 0x80-0xFE, end marks kept
    FaultWindow split;      // every byte sent alone, a small gap after each
    FaultWindow cut;        // only the first half of each reply, its end mark lost with the rest
    FaultWindow noEnd;      // replies without their end mark (CR LF or Ctrl-Z)
    FaultWindow hangup;     // the line is closed when a command in the window arrives
    FaultWindow latency;    // each reply starts latencyMs late
    FaultWindow gap;        // each reply pauses gapMs after its first half
    FaultWindow cardSize;   // the card size line reports one byte more than the file holds
    FaultWindow noStarted;  // "F:ROM" is ignored: no "Started", no update
    FaultWindow noOk;       // the firmware data is taken but "OK" never follows
    FaultWindow noComp;     // program runs end without "COMP"
    int64_t latencyMs = 0;
    int64_t gapMs = 0;
    // Held line: from after `holdAfter` commands the controller reads nothing for holdMs (-1: for
    // ever) and holds its flow control against the tool.
    bool hold = false;
    int64_t holdAfter = 0;
    int64_t holdMs = -1;
    int64_t dropAfter = -1;  // drop the connection after this many bytes (both directions); -1 never
};

// Layout of the position fields of the "Q:" reply.
enum class PositionForm {
    Spaces,     // right-aligned, the sign next to the digits: "      -123"
    SignFirst,  // the sign (or a blank) in the first column: "-      123"
    Zeros,      // leading zeros: "-000000123"
    Plus,       // a "+" on positive values: "      +123"
};

// Reply shapes the tool must accept, each as the controller may send it.
struct ReplyShapes {
    bool statusText = false;  // "RDY", "BSY", "ILK" instead of "R", "B", "I"
    PositionForm position = PositionForm::Spaces;
    bool parameterBlanks = false;  // "F:MU" with a blank after each comma
    bool noFinalLineEnd = false;   // "F:PnU" without the program's final CR LF
    bool stray = false;            // an extra line after "P:S", "P:P", "G:" and a program write
    bool textBeforeComp = false;   // a line of text before "COMP"
    bool lateComp = false;         // a second "COMP" some time after the first
    bool cardAfterStop = false;    // card bytes still arrive for a while after Ctrl-C
};

struct SimOptions {
    int baud = 0;          // 0: as fast as the line allows; else 10 bits a character at this rate
    std::string cardPath;  // one file for every program number, or a folder of files "n.csv"
    std::string logPath;
    std::string linkPath;
    int64_t romSize = -1;  // bytes of a whole firmware image; -1 any
    SimFaults faults;
    ReplyShapes shapes;
};

// Parses the command line (without the program name). False with a message on a bad argument;
// a request for help answers False with an empty message.
bool ParseSimArgs(const std::vector<std::string>& args, SimOptions& options, std::string& error);

std::string SimUsage();

}  // namespace qxsim
