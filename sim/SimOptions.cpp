/*
 * Turns the simulator's command-line words into a SimOptions and supplies the usage text that
 * describes them. ParseSimArgs walks the arguments once, matching bare fault switches and
 * reply-shape switches through two name tables, then valued options through a chain of
 * comparisons. Each fault flag becomes the target of a following --after or --for, while
 * --fault-hold keeps its own start count. The first bad argument ends the parse with a message in
 * error, and --help ends it with error left empty.
 */
#include "SimOptions.h"

#include <cstdlib>
#include <utility>

namespace qxsim {

namespace {

// With after and count both at most this bound, after + count in FaultWindow::ActiveAt cannot
// overflow.
constexpr int64_t kMaxCount = INT64_MAX / 4;
// One day: 24 × 3600 × 1000 = 86,400,000 ms.
constexpr int64_t kMaxMs = 24LL * 3600 * 1000;

// Accepts only 1 to 18 plain digits, with no sign or blanks, so strtoll never overflows, since the
// largest is 999,999,999,999,999,999. A value above maxValue is still stored in value, but the
// call returns false.
bool ParseCount(const std::string& text, int64_t maxValue, int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value <= maxValue;
}

}  // namespace

// Arguments are taken in order, so a repeated option overwrites the earlier value. Fields that no
// argument names keep the values they came in with.
bool ParseSimArgs(const std::vector<std::string>& args, SimOptions& options, std::string& error) {
    error.clear();
    SimFaults& f = options.faults;
    ReplyShapes& r = options.shapes;
    // Bare fault switches: each turns its window on and becomes the window that a later --after or
    // --for changes.
    const std::pair<const char*, FaultWindow*> switches[] = {
        {"--fault-silent", &f.silent},      {"--fault-interlock", &f.interlock},
        {"--fault-busy", &f.busy},          {"--fault-garbage", &f.garbage},
        {"--fault-split", &f.split},        {"--fault-cut", &f.cut},
        {"--fault-no-end", &f.noEnd},       {"--fault-hangup", &f.hangup},
        {"--fault-card-size", &f.cardSize}, {"--fault-no-started", &f.noStarted},
        {"--fault-no-ok", &f.noOk},         {"--fault-no-comp", &f.noComp},
    };
    // Shape switches only set a flag and leave last alone, so "--fault-busy --reply-stray --after
    // 3" still applies to busy.
    const std::pair<const char*, bool*> shapes[] = {
        {"--reply-status-text", &r.statusText},           {"--reply-parameter-blanks", &r.parameterBlanks},
        {"--reply-no-final-line-end", &r.noFinalLineEnd}, {"--reply-stray", &r.stray},
        {"--reply-text-before-comp", &r.textBeforeComp},  {"--reply-late-comp", &r.lateComp},
        {"--reply-card-after-stop", &r.cardAfterStop},
    };
    // Valued options other than the fault ones also leave last as it was, so "--fault-busy --link
    // x --after 2" still sets busy's window.
    FaultWindow* last = nullptr;  // the fault that --after and --for apply to
    bool lastIsHold = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        // Takes the next argument as this option's value and advances i past it. A missing or
        // empty next argument fails, but another flag is taken as is: "--link --log" sets linkPath
        // to "--log".
        auto value = [&]() {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        // Reads a value and checks it as a count no greater than maxValue; the message names what
        // was expected.
        auto number = [&](int64_t maxValue, int64_t& out, const char* what) {
            if (!value()) return false;
            if (!ParseCount(v, maxValue, out)) {
                error = a + " needs " + what;
                return false;
            }
            return true;
        };
        bool matched = false;
        // The loop does not stop at a match; the names are distinct, so at most one entry matches.
        for (const auto& [name, window] : switches) {
            if (a == name) {
                window->on = true;
                last = window;
                lastIsHold = false;
                matched = true;
            }
        }
        for (const auto& [name, flag] : shapes) {
            if (a == name) {
                *flag = true;
                matched = true;
            }
        }
        if (matched) continue;
        int64_t n = 0;
        // Help ends the parse with error empty, which the caller tells apart from a bad argument.
        if (a == "--help" || a == "-h") {
            return false;
        } else if (a == "--link") {
            if (!value()) return false;
            options.linkPath = v;
        } else if (a == "--card") {
            if (!value()) return false;
            options.cardPath = v;
        } else if (a == "--log") {
            if (!value()) return false;
            options.logPath = v;
        } else if (a == "--baud") {
            if (!value()) return false;
            // ParseCount rejects anything above 4,000,000 and the separate test rejects anything
            // below 50, so "0" fails.
            if (!ParseCount(v, 4000000, n) || n < 50) {
                error = "--baud needs a rate from 50 to 4000000";
                return false;
            }
            options.baud = static_cast<int>(n);
        } else if (a == "--rom-size") {
            if (!number(kMaxCount, n, "a byte count")) return false;
            options.romSize = n;
        } else if (a == "--fault-drop") {
            if (!number(kMaxCount, n, "a byte count")) return false;
            f.dropAfter = n;
        } else if (a == "--fault-latency" || a == "--fault-gap") {
            if (!number(kMaxMs, n, "milliseconds")) return false;
            FaultWindow& w = a == "--fault-latency" ? f.latency : f.gap;
            (a == "--fault-latency" ? f.latencyMs : f.gapMs) = n;
            w.on = true;
            last = &w;
            lastIsHold = false;
        } else if (a == "--fault-hold") {
            if (!value()) return false;
            if (v == "forever") {
                f.holdMs = -1;
            } else if (!ParseCount(v, kMaxMs, f.holdMs)) {
                error = "--fault-hold needs milliseconds or \"forever\"";
                return false;
            }
            f.hold = true;
            last = nullptr;
            lastIsHold = true;
        } else if (a == "--after" || a == "--for") {
            if (!number(kMaxCount, n, "a command count")) return false;
            if (lastIsHold && a == "--after") {
                f.holdAfter = n;
            } else if (last) {
                (a == "--after" ? last->after : last->count) = n;
            } else {
                error = a + " must follow a fault flag it applies to";
                return false;
            }
        } else if (a == "--reply-position") {
            if (!value()) return false;
            if (v == "spaces") {
                r.position = PositionForm::Spaces;
            } else if (v == "sign-first") {
                r.position = PositionForm::SignFirst;
            } else if (v == "zeros") {
                r.position = PositionForm::Zeros;
            } else if (v == "plus") {
                r.position = PositionForm::Plus;
            } else {
                error = "--reply-position needs spaces, sign-first, zeros or plus";
                return false;
            }
        } else {
            error = "unknown argument: " + a;
            return false;
        }
    }
    // No arguments at all is a success with every default kept.
    return true;
}

// Usage text shown for help and after a bad argument.
std::string SimUsage() {
    return "usage: qx742-sim [options]\n"
           "Serves a simulated QX-742 controller on a pseudo-terminal and prints its device path.\n"
           "  --link PATH              symbolic link to the device (an existing link is replaced)\n"
           "  --card PATH              the memory card: one program file for every number, or a\n"
           "                           folder holding \"n.csv\" for program number n\n"
           "  --log FILE               timestamped transcript of both directions\n"
           "  --baud N                 pace both directions at N bit/s (10 bits a character); the\n"
           "                           tool's writes wait for the line (flow control)\n"
           "  --rom-size N             a firmware image is whole at exactly N bytes\n"
           "Faults (each may be followed by --after N: from command N+1 on, and --for N: for N\n"
           "commands; without them for ever from the start):\n"
           "  --fault-silent           never answer\n"
           "  --fault-interlock        report interlock (\"I\"); refuse motion and runs\n"
           "  --fault-busy             report busy\n"
           "  --fault-garbage          garbage bytes instead of replies (end marks kept)\n"
           "  --fault-split            send replies byte by byte with small gaps\n"
           "  --fault-cut              send only the first half of each reply (no end mark)\n"
           "  --fault-no-end           send replies without their end mark (CR LF or Ctrl-Z)\n"
           "  --fault-hangup           close the line when a command arrives\n"
           "  --fault-latency MS       start each reply MS late\n"
           "  --fault-gap MS           pause MS in the middle of each reply\n"
           "  --fault-card-size        report a wrong card file size\n"
           "  --fault-no-started       ignore the firmware update request\n"
           "  --fault-no-ok            never finish a firmware update with \"OK\"\n"
           "  --fault-no-comp          never report the end of a program run\n"
           "  --fault-hold MS|forever  stop reading (flow control held) for MS or for ever;\n"
           "                           --after N starts it after N commands\n"
           "  --fault-drop N           drop the connection after N bytes (both directions)\n"
           "Reply shapes:\n"
           "  --reply-status-text      \"RDY\", \"BSY\", \"ILK\" for the status letters\n"
           "  --reply-position FORM    position fields: spaces (default), sign-first, zeros, plus\n"
           "  --reply-parameter-blanks \"F:MU\" with a blank after each comma\n"
           "  --reply-no-final-line-end \"F:PnU\" without the program's final CR LF\n"
           "  --reply-stray            an extra line after \"P:S\", \"P:P\", \"G:\", a program write\n"
           "  --reply-text-before-comp a line of text before \"COMP\"\n"
           "  --reply-late-comp        a second \"COMP\" after the first\n"
           "  --reply-card-after-stop  card bytes still arrive for a while after Ctrl-C\n";
}

}  // namespace qxsim
