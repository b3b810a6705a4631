// Motion commands of the simulated controller: status and positions, moves, stops, home returns,
// speeds, counters and motor holding.
#include <cstdio>

#include "SimController.h"
#include "SimParse.h"

namespace qxsim {

namespace {

// A term: sign, "P", magnitude (for example +P1000, -P25).
bool ParseTerm(const std::string& s, size_t& pos, int64_t& value) {
    if (pos + 2 > s.size()) return false;
    const char sign = s[pos];
    if ((sign != '+' && sign != '-') || s[pos + 1] != 'P') return false;
    pos += 2;
    if (!ParseDigits(s, pos, kMaxNumberDigits, value)) return false;
    if (sign == '-') value = -value;
    return true;
}

// Only the characters '1' to '3' name an axis, as 0 to 2. Anything else, including 'W', gives -1,
// which callers test before indexing axes_.
int AxisIndex(char c) {
    return (c >= '1' && c <= '3') ? c - '1' : -1;
}

int64_t ClampPosition(int64_t v) {
    return std::clamp(v, -kMaxPosition, kMaxPosition);
}

// One 10-character position field in the given layout.
std::string PositionField(int64_t v, PositionForm form) {
    char buf[32];
    // SignFirst and Zeros print the sign themselves, so they format the magnitude without its
    // sign.
    const unsigned long long mag = static_cast<unsigned long long>(v < 0 ? -v : v);
    switch (form) {
        case PositionForm::SignFirst:
            std::snprintf(buf, sizeof buf, "%c%9llu", v < 0 ? '-' : ' ', mag);
            break;
        case PositionForm::Zeros:
            std::snprintf(buf, sizeof buf, v < 0 ? "-%09llu" : "%010llu", mag);
            break;
        case PositionForm::Plus:
            std::snprintf(buf, sizeof buf, "%+10lld", static_cast<long long>(v));
            break;
        case PositionForm::Spaces:
        default:
            std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(v));
            break;
    }
    return buf;
}

}  // namespace

// It returns false only for a command it does not know, so that the caller can try other handlers.
// A command that is refused still counts as handled.
bool SimController::ExecuteMotion(const std::string& cmd, int64_t t) {
    if (cmd == "Q:") {
        Reply(PositionReply(t), t);
        // Clearing after the reply means an "X" shows in the first Q: reply after commandError_
        // was set, and a "K" afterwards.
        commandError_ = false;
    } else if (cmd == "G:") {
        CmdGo(t);
        // With the stray shape, the command is echoed whether or not G: started anything.
        if (opt_.shapes.stray) Reply("G:", t);
    } else if (cmd == "L:W" || cmd == "L:E") {
        // An emergency stop cuts the pulses at once; a stop ramps down.
        for (int a = 0; a < kAxes; ++a)
            StopAxis(a, t, cmd == "L:E");
        // Any stop drops the move that was set up, so a following G: is refused until M: or A: is
        // sent again.
        pending_.set = false;
        if (cmd == "L:E" && running_) {
            StopProgram();
            Note("emergency stop: program aborted");
        }
    } else if (cmd.size() == 3 && StartsWith(cmd, "L:") && AxisIndex(cmd[2]) >= 0) {
        StopAxis(AxisIndex(cmd[2]), t, false);
    } else if (cmd == "R:W" || (cmd.size() == 3 && StartsWith(cmd, "R:") && AxisIndex(cmd[2]) >= 0)) {
        UpdateAxes(t);
        for (int a = 0; a < kAxes; ++a) {
            // For R:W, cmd[2] is 'W', so every axis passes this test.
            if (cmd[2] != 'W' && a != AxisIndex(cmd[2])) continue;
            if (axes_[static_cast<size_t>(a)].moving) {
                Refuse(cmd, "axis " + std::to_string(a + 1) + " is moving");
            } else {
                axes_[static_cast<size_t>(a)].pos = 0;
            }
        }
    } else if (StartsWith(cmd, "RC:")) {
        // The term starts after "RC:" and the axis digit, as in "RC:2-P500".
        size_t pos = 4;
        int64_t v = 0;
        // The axis character is read only when present, since the command may be just "RC:".
        const int a = cmd.size() > 3 ? AxisIndex(cmd[3]) : -1;
        UpdateAxes(t);
        if (a < 0 || !ParseTerm(cmd, pos, v) || pos != cmd.size()) {
            Refuse(cmd, "bad counter setting");
        } else if (axes_[static_cast<size_t>(a)].moving) {
            Refuse(cmd, "axis is moving");
        } else {
            axes_[static_cast<size_t>(a)].pos = ClampPosition(v);
        }
    } else if (StartsWith(cmd, "M:") || StartsWith(cmd, "A:")) {
        // M: gives relative and A: gives absolute targets. They only set up pending_, and G:
        // starts the motion.
        if (!CmdMove(cmd, cmd[0] == 'A')) Refuse(cmd, "bad move");
    } else if (StartsWith(cmd, "H:")) {
        CmdHome(cmd, t);
    } else if (StartsWith(cmd, "D:")) {
        if (!CmdSpeed(cmd)) Refuse(cmd, "bad speed");
    } else if (cmd.size() == 4 && StartsWith(cmd, "C:") && AxisIndex(cmd[2]) >= 0 &&
               (cmd[3] == '0' || cmd[3] == '1')) {
        // The hold flag is only stored and logged here.
        axes_[static_cast<size_t>(AxisIndex(cmd[2]))].hold = cmd[3] == '1';
        Note("axis " + std::string(1, cmd[2]) + " motor hold " + (cmd[3] == '1' ? "on" : "off"));
    } else {
        return false;
    }
    return true;
}

// The interlock fault wins over busy. With statusText the letter becomes "RDY", "BSY" or "ILK".
std::string SimController::StatusReply(int64_t t) {
    char s = 'R';
    if (Fault(opt_.faults.interlock))
        s = 'I';
    else if (Fault(opt_.faults.busy) || Busy(t))
        s = 'B';
    if (!opt_.shapes.statusText) return std::string(1, s);
    return s == 'R' ? "RDY" : s == 'B' ? "BSY" : "ILK";
}

std::string SimController::PositionReply(int64_t t) {
    // Three 10-character fields, each followed by ","; then three status letters separated by
    // ",": command error ("X") or none ("K"), limit switch ("L") or none ("K"), busy ("B") or
    // ready ("R"). 3 * 11 + 5 = 38 characters.
    const bool busy = Fault(opt_.faults.busy) || Busy(t);
    std::string r;
    for (const Axis& a : axes_)
        r += PositionField(a.pos, opt_.shapes.position) + ",";
    // The limit-switch letter is always "K" in this reply.
    r += std::string(1, commandError_ ? 'X' : 'K') + ",K," + (busy ? "B" : "R");
    return r;
}

// Brings each axis to time t. The loop can finish several queued legs that all ended since the
// last call, each starting from where the previous one stopped.
void SimController::UpdateAxes(int64_t t) {
    for (Axis& a : axes_) {
        while (a.moving) {
            const double elapsed = static_cast<double>(t - a.startMs);
            if (elapsed < a.profile.DurationMs()) {
                a.pos = a.origin + a.profile.CoveredAt(elapsed);
                break;
            }
            a.pos = a.origin + a.profile.CoveredAt(a.profile.DurationMs());
            a.moving = false;
            if (a.legs.empty()) break;
            // The next leg starts where and when this one ended.
            const int64_t end = a.startMs + static_cast<int64_t>(std::ceil(a.profile.DurationMs()));
            const int64_t target = a.legs.front();
            a.legs.erase(a.legs.begin());
            a.origin = a.pos;
            a.profile = MoveProfile(a.speed, target - a.pos);
            a.startMs = end;
            // A leg whose target is the current position leaves the axis stopped and ends the
            // loop.
            a.moving = target != a.pos;
        }
    }
}

// Leading targets equal to the current position are skipped. The first remaining target gets the
// profile and the rest are queued as legs. If nothing remains, the axis is left as it was with its
// legs cleared.
void SimController::StartMove(int axis, const std::vector<int64_t>& targets, int64_t t) {
    Axis& a = axes_[static_cast<size_t>(axis)];
    // The update must come first so that a.pos, the origin of the new profile, is current at t.
    UpdateAxes(t);
    a.legs.clear();
    std::vector<int64_t> rest = targets;
    while (!rest.empty() && rest.front() == a.pos)
        rest.erase(rest.begin());
    if (rest.empty()) return;
    a.origin = a.pos;
    a.profile = MoveProfile(a.speed, rest.front() - a.pos);
    a.startMs = t;
    a.moving = true;
    a.legs.assign(rest.begin() + 1, rest.end());
    std::string path;
    for (int64_t v : rest)
        path += " -> " + std::to_string(v);
    Note("axis " + std::to_string(axis + 1) + " moves " + std::to_string(a.pos) + path);
}

// An emergency stop freezes the axis where it is. Otherwise StopAt shortens the profile to a ramp
// down from the current speed, and the second UpdateAxes re-reads the position under the changed
// profile. With no ramp, that second update ends the move at once.
void SimController::StopAxis(int axis, int64_t t, bool emergency) {
    UpdateAxes(t);
    Axis& a = axes_[static_cast<size_t>(axis)];
    if (!a.moving) return;
    a.legs.clear();
    if (emergency) {
        a.moving = false;
        Note("axis " + std::to_string(axis + 1) + " stopped at " + std::to_string(a.pos));
        return;
    }
    a.profile.StopAt(static_cast<double>(t - a.startMs));
    UpdateAxes(t);
    Note("axis " + std::to_string(axis + 1) + " ramps down from " + std::to_string(a.pos) + " to " +
         std::to_string(a.origin + a.profile.CoveredAt(a.profile.DurationMs())));
}

// The W form takes three terms, as in "M:W+P1-P2+P3", and an axis form takes one, as in
// "A:2+P100". pending_ is replaced only after a full parse, so a bad command leaves the earlier
// setup in place.
bool SimController::CmdMove(const std::string& cmd, bool absolute) {
    PendingMove m;
    m.absolute = absolute;
    size_t pos = 3;
    if (cmd.size() < 3) return false;
    if (cmd[2] == 'W') {
        for (int a = 0; a < kAxes; ++a) {
            if (!ParseTerm(cmd, pos, m.value[static_cast<size_t>(a)])) return false;
            m.used[static_cast<size_t>(a)] = true;
        }
    } else {
        const int a = AxisIndex(cmd[2]);
        if (a < 0 || !ParseTerm(cmd, pos, m.value[static_cast<size_t>(a)])) return false;
        m.used[static_cast<size_t>(a)] = true;
    }
    if (pos != cmd.size()) return false;
    m.set = true;
    pending_ = m;
    return true;
}

// Every checked axis is tested before any starts, so G: starts all of the set-up axes or none.
// Relative targets are added to the position after UpdateAxes, then clamped.
void SimController::CmdGo(int64_t t) {
    if (!pending_.set) return Refuse("G:", "no move set up");
    if (Fault(opt_.faults.interlock)) return Refuse("G:", "interlock");
    if (running_) return Refuse("G:", "a program is running");
    UpdateAxes(t);
    for (int a = 0; a < kAxes; ++a) {
        if (pending_.used[static_cast<size_t>(a)] && axes_[static_cast<size_t>(a)].moving) {
            return Refuse("G:", "axis " + std::to_string(a + 1) + " is moving");
        }
    }
    for (int a = 0; a < kAxes; ++a) {
        if (!pending_.used[static_cast<size_t>(a)]) continue;
        const Axis& ax = axes_[static_cast<size_t>(a)];
        const int64_t v = pending_.value[static_cast<size_t>(a)];
        StartMove(a, {ClampPosition(pending_.absolute ? v : ax.pos + v)}, t);
    }
    pending_.set = false;
}

void SimController::CmdHome(const std::string& cmd, int64_t t) {
    // "H:W", "H:W" and one sign per axis, "H:n" or "H:n-". The sign is the direction in which the
    // origin sensor is searched ("+" when none is given): the sensor edge at 0 is always met
    // moving that way. An axis with the origin ahead runs to it; one at the origin or past it
    // backs off behind it first, so a search always takes time.
    std::array<int, kAxes> dir{};  // 0: not searched, else +1 or -1
    bool ok = false;
    if (cmd == "H:W") {
        dir.fill(1);
        ok = true;
    } else if (cmd.size() == 6 && cmd[2] == 'W') {
        ok = true;
        for (size_t i = 3; i < 6; ++i) {
            // Each of the three characters must be a sign. dir is filled anyway but is not used
            // when ok ends false.
            ok = ok && (cmd[i] == '+' || cmd[i] == '-');
            dir[i - 3] = cmd[i] == '-' ? -1 : 1;
        }
    } else if ((cmd.size() == 3 || (cmd.size() == 4 && cmd[3] == '-')) && AxisIndex(cmd[2]) >= 0) {
        dir[static_cast<size_t>(AxisIndex(cmd[2]))] = cmd.size() == 4 ? -1 : 1;
        ok = true;
    }
    if (!ok) return Refuse(cmd, "bad home return");
    if (Fault(opt_.faults.interlock)) return Refuse(cmd, "interlock");
    if (running_) return Refuse(cmd, "a program is running");
    UpdateAxes(t);
    for (int a = 0; a < kAxes; ++a) {
        if (dir[static_cast<size_t>(a)] != 0 && axes_[static_cast<size_t>(a)].moving) {
            return Refuse(cmd, "axis " + std::to_string(a + 1) + " is moving");
        }
    }
    pending_.set = false;
    for (int a = 0; a < kAxes; ++a) {
        const int d = dir[static_cast<size_t>(a)];
        if (d == 0) continue;
        const int64_t pos = axes_[static_cast<size_t>(a)].pos;
        Note("axis " + std::to_string(a + 1) + " searches its origin in the " + (d > 0 ? "+" : "-") +
             " direction");
        // At -500 searching in "+", the origin lies ahead, so the axis runs straight to 0. At 0 or
        // at 200, it first goes to -kHomeBackoff and then to 0.
        if (pos * d < 0) {
            StartMove(a, {0}, t);
        } else {
            StartMove(a, {-d * kHomeBackoff, 0}, t);
        }
    }
}

// For example "D:1S100F2000R200". Each field has at most seven digits and the fields must fill the
// command exactly.
bool SimController::CmdSpeed(const std::string& cmd) {
    // D:<axis>S<min>F<max>R<accel>
    if (cmd.size() < 4) return false;
    const int a = AxisIndex(cmd[2]);
    size_t pos = 3;
    int64_t s = 0, f = 0, r = 0;
    auto field = [&](char letter, int64_t& v) {
        if (pos >= cmd.size() || cmd[pos] != letter) return false;
        ++pos;
        return ParseDigits(cmd, pos, 7, v);
    };
    if (a < 0 || !field('S', s) || !field('F', f) || !field('R', r) || pos != cmd.size()) return false;
    // Both speeds must lie in 1..500000 with the top speed at least the start speed. R may be 0,
    // which MoveProfile runs as a move without a ramp.
    if (s < 1 || s > 500000 || f < 1 || f > 500000 || r > 1000 || f < s) return false;
    // Only profiles built afterwards use the new speed. A move under way keeps its profile, though
    // later legs of it take the new one.
    axes_[static_cast<size_t>(a)].speed = AxisSpeed{s, f, r};
    return true;
}

}  // namespace qxsim
