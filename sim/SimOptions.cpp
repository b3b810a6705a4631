#include "SimOptions.h"

#include <cerrno>
#include <cstdlib>

namespace qxsim {

namespace {

bool ParseCount(const std::string& text, int64_t maxValue, int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value <= maxValue;
}

}  // namespace

bool ParseSimArgs(const std::vector<std::string>& args, SimOptions& options, std::string& error) {
    error.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        SimFaults& f = options.faults;
        if (a == "--help" || a == "-h") {
            return false;
        } else if (a == "--link") {
            if (!value(options.linkPath)) return false;
        } else if (a == "--card") {
            if (!value(options.cardPath)) return false;
        } else if (a == "--log") {
            if (!value(options.logPath)) return false;
        } else if (a == "--baud") {
            int64_t n = 0;
            if (!value(v)) return false;
            if (!ParseCount(v, 4000000, n) || n < 50) {
                error = "--baud needs a rate from 50 to 4000000";
                return false;
            }
            options.baud = static_cast<int>(n);
        } else if (a == "--fault-drop") {
            int64_t n = 0;
            if (!value(v)) return false;
            if (!ParseCount(v, INT64_MAX / 2, n)) {
                error = "--fault-drop needs a byte count";
                return false;
            }
            f.dropAfter = n;
        } else if (a == "--fault-silent") {
            f.silent = true;
        } else if (a == "--fault-interlock") {
            f.interlock = true;
        } else if (a == "--fault-busy") {
            f.busy = true;
        } else if (a == "--fault-garbage") {
            f.garbage = true;
        } else if (a == "--fault-split") {
            f.split = true;
        } else if (a == "--fault-card-size") {
            f.cardSize = true;
        } else if (a == "--fault-no-started") {
            f.noStarted = true;
        } else if (a == "--fault-no-ok") {
            f.noOk = true;
        } else if (a == "--fault-no-comp") {
            f.noComp = true;
        } else {
            error = "unknown argument: " + a;
            return false;
        }
    }
    return true;
}

std::string SimUsage() {
    return "usage: qx742-sim [options]\n"
           "Serves a simulated QX-742 controller on a pseudo-terminal and prints its device path.\n"
           "  --link PATH          symbolic link to the device (an existing link is replaced)\n"
           "  --card FILE          the program file of the memory card\n"
           "  --log FILE           timestamped transcript of both directions\n"
           "  --baud N             pace both directions at N bit/s (10 bits a character)\n"
           "  --fault-silent       never answer\n"
           "  --fault-interlock    report interlock (\"I\")\n"
           "  --fault-busy         report busy for ever\n"
           "  --fault-garbage      garbage bytes instead of replies (line ends kept)\n"
           "  --fault-split        send replies byte by byte with small gaps\n"
           "  --fault-drop N       drop the connection after N bytes (both directions)\n"
           "  --fault-card-size    report a wrong card file size\n"
           "  --fault-no-started   ignore the firmware update request\n"
           "  --fault-no-ok        never finish a firmware update with \"OK\"\n"
           "  --fault-no-comp      never report the end of a program run\n";
}

}  // namespace qxsim
