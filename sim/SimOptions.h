#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

// Misbehaviours the simulated controller can be told to show, one command-line flag each.
struct SimFaults {
    bool silent = false;     // never answer
    bool interlock = false;  // status "I"; motion refused
    bool busy = false;       // status "B" for ever
    bool garbage = false;    // reply bodies replaced by bytes 0x80-0xFE, line ends kept
    bool split = false;      // every byte sent alone, a small gap after each
    int64_t dropAfter = -1;  // drop the connection after this many bytes (both directions); -1 never
    bool cardSize = false;   // the card size line reports one byte more than the file holds
    bool noStarted = false;  // "F:ROM" is ignored: no "Started", no update
    bool noOk = false;       // the firmware data is taken but "OK" never follows
    bool noComp = false;     // program runs end without "COMP"
};

struct SimOptions {
    int baud = 0;  // 0: as fast as the line allows; else 10 bits a character at this rate
    std::string cardPath;
    std::string logPath;
    std::string linkPath;
    SimFaults faults;
};

// Parses the command line (without the program name). False with a message on a bad argument;
// a request for help answers False with an empty message.
bool ParseSimArgs(const std::vector<std::string>& args, SimOptions& options, std::string& error);

std::string SimUsage();

}  // namespace qxsim
