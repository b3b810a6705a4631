#include "SimController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "SimProgram.h"

namespace qxsim {

namespace {

const char* const kVersionLine = "QX-742 SIMULATOR Ver1.00";
const char* const kStopReply = "STOP";
const char kCtrlC = 3;
const char kBackspace = 8;
const char kCtrlZ = 26;
const char kSpinner[4] = {'|', '/', '-', '\\'};
constexpr size_t kMaxNumberDigits = 10;

// Parses decimal digits at s[pos...]; at most maxDigits of them.
bool ParseDigits(const std::string& s, size_t& pos, size_t maxDigits, int64_t& value) {
    const size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (pos - start >= maxDigits) return false;
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    return pos > start;
}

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

int AxisIndex(char c) {
    return (c >= '1' && c <= '3') ? c - '1' : -1;
}

// A holder or parameter number: decimal digits, the whole rest of the text.
int ParseNumber(const std::string& s, int maxValue) {
    size_t pos = 0;
    int64_t v = 0;
    if (!ParseDigits(s, pos, 3, v) || pos != s.size() || v < 1 || v > maxValue) return 0;
    return static_cast<int>(v);
}

int64_t ClampPosition(int64_t v) {
    return std::clamp(v, -kMaxPosition, kMaxPosition);
}

std::string RemoveBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

}  // namespace

size_t HolderCapacity(int number) {
    if (number == 1 || number == 2) return 65536;
    if (number >= 3 && number <= 8) return 32768;
    return 4096;
}

std::vector<std::string> DefaultParameters() {
    std::vector<std::string> p = {"OFF", "HI", "10"};
    const char* const stage[21] = {"3",  "0.5", "100", "0.5", "0.06", "0.3", "1.5", "3", "2",   "POS", "NC",
                                   "NO", "NC",  "0",   "0",   "0",    "1",   "50",  "2", "500", "500"};
    for (int s = 0; s < 3; ++s)
        p.insert(p.end(), std::begin(stage), std::end(stage));
    p.push_back("0");
    return p;
}

std::string EscapeForLog(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r':
                out += "<CR>";
                break;
            case '\n':
                out += "<LF>";
                break;
            case kCtrlZ:
                out += "<SUB>";
                break;
            case kCtrlC:
                out += "<ETX>";
                break;
            case kBackspace:
                out += "<BS>";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "<x%02X>", c);
                    out += buf;
                }
        }
    }
    return out;
}

SimController::SimController(ISimClock& clock, SimOptions options)
    : clock_(clock), opt_(std::move(options)), params_(DefaultParameters()) {
    if (opt_.baud > 0) byteMs_ = 10.0 * 1000.0 / opt_.baud;
    dropped_ = opt_.faults.dropAfter == 0;
}

// ---- line ----

void SimController::Receive(const std::string& bytes) {
    if (dropped_) return;
    const double now = static_cast<double>(clock_.NowMs());
    for (char c : bytes) {
        double due = now;
        if (byteMs_ > 0) due = std::max(now, lastInDue_) + byteMs_;
        lastInDue_ = due;
        in_.push_back({c, due});
    }
}

void SimController::Tick() {
    const int64_t now = clock_.NowMs();
    while (!in_.empty() && in_.front().dueMs <= static_cast<double>(now)) {
        if (dropped_) {
            in_.clear();
            break;
        }
        const InByte b = in_.front();
        in_.pop_front();
        ConsumeByte(b.c, static_cast<int64_t>(std::floor(b.dueMs)));
        CountDrop(1);
    }
    Advance(now);
    // Received bytes are logged a command or a block at a time; a long block in parts.
    if (inLog_.size() >= kLogFlushBytes) FlushInLog();
}

std::string SimController::TakeOutput(size_t maxBytes) {
    const int64_t now = clock_.NowMs();
    RefillCard(now);
    if (dropped_) return {};
    if (opt_.faults.dropAfter >= 0) {
        maxBytes = std::min<size_t>(maxBytes, static_cast<size_t>(opt_.faults.dropAfter - transferred_));
    }
    std::string out;
    while (out.size() < maxBytes) {
        if (out_.empty()) RefillCard(now);
        if (out_.empty() || out_.front().dueMs > static_cast<double>(now)) break;
        out += out_.front().c;
        out_.pop_front();
    }
    CountDrop(out.size());
    return out;
}

int64_t SimController::NextDueMs() const {
    double due = -1;
    auto consider = [&due](double t) {
        if (due < 0 || t < due) due = t;
    };
    if (!in_.empty()) consider(in_.front().dueMs);
    if (!out_.empty()) consider(out_.front().dueMs);
    if (cardActive_ && out_.size() < kCardChunk) consider(static_cast<double>(clock_.NowMs()));
    for (const Axis& a : axes_) {
        if (a.moving) consider(static_cast<double>(a.startMs) + a.profile.DurationMs());
    }
    if (running_ && !paused_) consider(static_cast<double>(runSinceMs_ + runLeftMs_));
    if (initPending_) consider(static_cast<double>(initBusyUntil_));
    if (mode_ == Mode::Firmware) {
        consider(
            static_cast<double>(romLastMs_ >= 0 ? romLastMs_ + kRomIdleEndMs : romStartMs_ + kRomNoDataMs));
    }
    return due < 0 ? -1 : static_cast<int64_t>(std::ceil(due));
}

void SimController::CountDrop(size_t n) {
    if (dropped_ || opt_.faults.dropAfter < 0 || n == 0) return;
    transferred_ += static_cast<int64_t>(n);
    if (transferred_ >= opt_.faults.dropAfter) {
        Note("connection dropped after " + std::to_string(transferred_) + " bytes");
        dropped_ = true;
        out_.clear();
        in_.clear();
        cardActive_ = false;
    }
}

// ---- transcript ----

void SimController::Log(char dir, const std::string& bytes) {
    if (!log_) return;
    std::string text = dir == '#' ? bytes : EscapeForLog(bytes);
    if (text.size() > kLogMaxChars) {
        text = text.substr(0, kLogMaxChars) + "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    log_(dir, text);
}

void SimController::FlushInLog() {
    if (inLog_.empty()) return;
    Log('<', inLog_);
    inLog_.clear();
}

void SimController::Note(const std::string& text) {
    FlushInLog();
    Log('#', text);
}

void SimController::Emit(const std::string& text, int64_t t) {
    FlushInLog();
    if (dropped_ || text.empty()) return;
    if (opt_.faults.silent) {
        Note("silent, not sent: " + EscapeForLog(text));
        return;
    }
    std::string bytes = text;
    if (opt_.faults.garbage) {
        size_t keep = 0;
        if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
            keep = 2;
        else if (bytes.back() == kCtrlZ)
            keep = 1;
        std::uniform_int_distribution<int> dist(0x80, 0xFE);
        for (size_t i = 0; i + keep < bytes.size(); ++i)
            bytes[i] = static_cast<char>(dist(garbageRng_));
    }
    Log('>', bytes);
    double due = std::max(static_cast<double>(t), lastOutDue_);
    for (char c : bytes) {
        if (byteMs_ > 0) due = std::max(due, lastOutDue_) + byteMs_;
        if (opt_.faults.split) due = std::max(due, lastOutDue_ + kSplitGapMs);
        lastOutDue_ = due;
        out_.push_back({c, due});
    }
}

void SimController::Refuse(const std::string& cmd, const std::string& why) {
    Note("ignored " + EscapeForLog(cmd) + ": " + why);
    commandError_ = true;
}

// ---- input ----

void SimController::ConsumeByte(char c, int64_t t) {
    Advance(t);
    inLog_ += c;
    switch (mode_) {
        case Mode::Command:
            if (c == '\n') {
                FlushInLog();
                std::string cmd = line_;
                cmd.erase(std::remove(cmd.begin(), cmd.end(), '\r'), cmd.end());
                const bool tooLong = lineTooLong_;
                line_.clear();
                lineTooLong_ = false;
                if (tooLong) {
                    Note("overlong line dropped");
                } else if (!cmd.empty()) {
                    Execute(cmd, t);
                }
            } else if (c == kCtrlC) {
                if (cardActive_) {
                    cardActive_ = false;
                    card_.close();
                    out_.clear();
                    // What was dropped never takes line time: the next reply goes out at once.
                    lastOutDue_ = std::min(lastOutDue_, static_cast<double>(clock_.NowMs()));
                    Note("card transfer stopped by Ctrl-C after " + std::to_string(cardSent_) + " bytes");
                } else {
                    Note("Ctrl-C ignored: no card transfer");
                }
            } else if (c == kCtrlZ) {
                Note("stray Ctrl-Z ignored");
            } else if (line_.size() < kMaxCommandLength) {
                line_ += c;
            } else {
                lineTooLong_ = true;
            }
            break;
        case Mode::ProgramBlock:
        case Mode::ParameterBlock:
        case Mode::ParameterValue:
            if (c == kCtrlZ) {
                FlushInLog();
                const Mode kind = mode_;
                mode_ = Mode::Command;
                FinishBlock(kind, t);
            } else if (block_.size() < blockLimit_) {
                block_ += c;
            } else {
                ++blockDropped_;
            }
            break;
        case Mode::Firmware:
            if (romBytes_ % static_cast<int64_t>(kRomSpinBytes) == 0) {
                Emit(std::string{kSpinner[romSpin_ % 4], kBackspace}, t);
                ++romSpin_;
            }
            ++romBytes_;
            romLastMs_ = t;
            break;
    }
}

void SimController::FinishBlock(Mode kind, int64_t t) {
    const std::string data = std::move(block_);
    block_.clear();
    const std::string lost =
        blockDropped_ ? ", " + std::to_string(blockDropped_) + " bytes over the limit lost" : "";
    blockDropped_ = 0;
    if (blockTarget_ == 0) {
        Note("block of " + std::to_string(data.size()) + " bytes discarded: bad number");
        return;
    }
    if (kind == Mode::ParameterBlock) {
        std::vector<std::string> values;
        const std::string text = RemoveBlanks(data);
        size_t start = 0;
        for (;;) {
            const size_t comma = text.find(',', start);
            values.push_back(
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        int stored = 0;
        for (size_t i = 0; i < values.size() && i < params_.size(); ++i) {
            if (values[i].empty()) continue;
            params_[i] = values[i].substr(0, kMaxParameterValue);
            ++stored;
        }
        Note("parameter block: " + std::to_string(values.size()) + " values received, " +
             std::to_string(stored) + " stored" + lost);
    } else if (kind == Mode::ParameterValue) {
        const std::string value = RemoveBlanks(data);
        if (value.empty()) {
            Note("parameter " + std::to_string(blockTarget_) + ": empty value ignored");
        } else {
            params_[static_cast<size_t>(blockTarget_ - 1)] = value;
            Note("parameter " + std::to_string(blockTarget_) + " = " + EscapeForLog(value) + lost);
        }
    } else {
        holders_[static_cast<size_t>(blockTarget_ - 1)] = data;
        storeBusyUntil_ = t + kStoreBaseMs + static_cast<int64_t>(data.size() / 1024) * kStorePerKiBMs;
        Note("program " + std::to_string(blockTarget_) + " stored: " + std::to_string(data.size()) +
             " bytes" + lost);
    }
}

// ---- time ----

void SimController::Advance(int64_t t) {
    UpdateAxes(t);
    if (initPending_ && t >= initBusyUntil_) {
        initPending_ = false;
        params_ = DefaultParameters();
        Note("parameters reset to defaults");
    }
    if (running_ && !paused_ && t >= runSinceMs_ + runLeftMs_) {
        const int64_t end = runSinceMs_ + runLeftMs_;
        running_ = false;
        Note("program " + std::to_string(selected_) + " finished");
        if (!opt_.faults.noComp) {
            Reply("COMP", end);
        } else {
            Note("COMP withheld (fault)");
        }
    }
    if (mode_ == Mode::Firmware) {
        if (romLastMs_ >= 0 && t - romLastMs_ >= kRomIdleEndMs) {
            mode_ = Mode::Command;
            Note("firmware data ended: " + std::to_string(romBytes_) + " bytes");
            if (!opt_.faults.noOk) {
                Reply("OK", romLastMs_ + kRomIdleEndMs);
            } else {
                Note("OK withheld (fault)");
            }
        } else if (romLastMs_ < 0 && t - romStartMs_ >= kRomNoDataMs) {
            mode_ = Mode::Command;
            Note("firmware update abandoned: no data");
        }
    }
    RefillCard(t);
}

void SimController::UpdateAxes(int64_t t) {
    for (Axis& a : axes_) {
        if (!a.moving) continue;
        const double elapsed = static_cast<double>(t - a.startMs);
        if (elapsed >= a.profile.DurationMs()) {
            a.pos = a.origin + a.profile.CoveredAt(a.profile.DurationMs());
            a.moving = false;
        } else {
            a.pos = a.origin + a.profile.CoveredAt(elapsed);
        }
    }
}

bool SimController::Busy(int64_t t) {
    UpdateAxes(t);
    for (const Axis& a : axes_) {
        if (a.moving) return true;
    }
    return running_ || cardActive_ || t < storeBusyUntil_ || t < initBusyUntil_;
}

char SimController::StatusLetter() {
    if (opt_.faults.interlock) return 'I';
    if (opt_.faults.busy) return 'B';
    return Busy(clock_.NowMs()) ? 'B' : 'R';
}

int64_t SimController::Position(int axis) {
    UpdateAxes(clock_.NowMs());
    return (axis >= 1 && axis <= kAxes) ? axes_[static_cast<size_t>(axis - 1)].pos : 0;
}

const std::string& SimController::Program(int number) const {
    static const std::string empty;
    return (number >= 1 && number <= kHolders) ? holders_[static_cast<size_t>(number - 1)] : empty;
}

// ---- commands ----

void SimController::Execute(const std::string& cmd, int64_t t) {
    auto starts = [&cmd](const char* prefix) { return cmd.rfind(prefix, 0) == 0; };
    if (cmd == "!:") {
        char s = 'R';
        if (opt_.faults.interlock)
            s = 'I';
        else if (opt_.faults.busy || Busy(t))
            s = 'B';
        Reply(std::string(1, s), t);
    } else if (cmd == "V:") {
        Reply(kVersionLine, t);
    } else if (cmd == "Q:") {
        Reply(PositionReply(t), t);
        commandError_ = false;
    } else if (cmd == "G:") {
        CmdGo(t);
    } else if (cmd == "L:W" || cmd == "L:E") {
        for (int a = 0; a < kAxes; ++a)
            StopAxis(a, t);
        pending_.set = false;
        if (cmd == "L:E" && running_) {
            StopProgram();
            Note("emergency stop: program aborted");
        }
    } else if (cmd.size() == 3 && starts("L:") && AxisIndex(cmd[2]) >= 0) {
        StopAxis(AxisIndex(cmd[2]), t);
    } else if (cmd == "R:W" || (cmd.size() == 3 && starts("R:") && AxisIndex(cmd[2]) >= 0)) {
        UpdateAxes(t);
        for (int a = 0; a < kAxes; ++a) {
            if (cmd[2] != 'W' && a != AxisIndex(cmd[2])) continue;
            if (axes_[static_cast<size_t>(a)].moving) {
                Refuse(cmd, "axis " + std::to_string(a + 1) + " is moving");
            } else {
                axes_[static_cast<size_t>(a)].pos = 0;
            }
        }
    } else if (starts("RC:")) {
        size_t pos = 4;
        int64_t v = 0;
        const int a = cmd.size() > 3 ? AxisIndex(cmd[3]) : -1;
        UpdateAxes(t);
        if (a < 0 || !ParseTerm(cmd, pos, v) || pos != cmd.size()) {
            Refuse(cmd, "bad counter setting");
        } else if (axes_[static_cast<size_t>(a)].moving) {
            Refuse(cmd, "axis is moving");
        } else {
            axes_[static_cast<size_t>(a)].pos = ClampPosition(v);
        }
    } else if (starts("M:") || starts("A:")) {
        if (!CmdMove(cmd, cmd[0] == 'A')) Refuse(cmd, "bad move");
    } else if (starts("H:")) {
        CmdHome(cmd, t);
    } else if (starts("D:")) {
        if (!CmdSpeed(cmd)) Refuse(cmd, "bad speed");
    } else if (cmd.size() == 4 && starts("C:") && AxisIndex(cmd[2]) >= 0 &&
               (cmd[3] == '0' || cmd[3] == '1')) {
        axes_[static_cast<size_t>(AxisIndex(cmd[2]))].hold = cmd[3] == '1';
        Note("axis " + std::string(1, cmd[2]) + " motor hold " + (cmd[3] == '1' ? "on" : "off"));
    } else if (cmd == "F:PCS") {
        CmdCardSize(t);
    } else if (cmd == "F:PCU") {
        CmdCardSend(t);
    } else if (starts("F:P") && cmd.size() > 4 && (cmd.back() == 'D' || cmd.back() == 'U')) {
        const int n = ParseNumber(cmd.substr(3, cmd.size() - 4), kHolders);
        if (cmd.back() == 'D') {
            // The data follows whatever the number: take it in, so that it is not read as commands.
            mode_ = Mode::ProgramBlock;
            blockTarget_ = n;
            blockLimit_ = n ? HolderCapacity(n) : HolderCapacity(1);
        } else if (n) {
            Emit(holders_[static_cast<size_t>(n - 1)] + kCtrlZ, t);
        } else {
            Refuse(cmd, "no such program");
        }
    } else if (cmd == "F:MU") {
        std::string text;
        for (size_t i = 0; i < params_.size(); ++i)
            text += (i ? "," : "") + params_[i];
        Emit(text + kCtrlZ, t);
    } else if (cmd == "F:MD") {
        mode_ = Mode::ParameterBlock;
        blockTarget_ = -1;
        blockLimit_ = kMaxParameterBlock;
    } else if (cmd == "F:MI") {
        initBusyUntil_ = t + kInitBusyMs;
        initPending_ = true;
        Note("initialising parameters");
    } else if (starts("F:M") && cmd.size() > 4 && cmd.back() == 'D') {
        mode_ = Mode::ParameterValue;
        blockTarget_ = ParseNumber(cmd.substr(3, cmd.size() - 4), kParameterCount);
        blockLimit_ = kMaxParameterValue;
    } else if (cmd == "F:ROM") {
        CmdFirmware(t);
    } else if (starts("P:")) {
        CmdProgram(cmd, t);
    } else {
        Refuse(cmd, "unknown command");
    }
}

std::string SimController::PositionReply(int64_t t) {
    // Three 10-character fields, right-aligned with the sign next to the digits, each followed
    // by ","; then three status letters separated by ",": command error ("X") or none ("K"),
    // limit switch ("L") or none ("K"), busy ("B") or ready ("R"). 3 * 11 + 5 = 38 characters.
    const bool busy = opt_.faults.busy || Busy(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%10lld,%10lld,%10lld,%c,%c,%c", static_cast<long long>(axes_[0].pos),
                  static_cast<long long>(axes_[1].pos), static_cast<long long>(axes_[2].pos),
                  commandError_ ? 'X' : 'K', 'K', busy ? 'B' : 'R');
    return buf;
}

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

void SimController::CmdGo(int64_t t) {
    if (!pending_.set) return Refuse("G:", "no move set up");
    if (opt_.faults.interlock) return Refuse("G:", "interlock");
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
        StartMove(a, ClampPosition(pending_.absolute ? v : ax.pos + v), t);
    }
    pending_.set = false;
}

void SimController::StartMove(int axis, int64_t target, int64_t t) {
    Axis& a = axes_[static_cast<size_t>(axis)];
    UpdateAxes(t);
    if (target == a.pos) return;
    a.origin = a.pos;
    a.profile = MoveProfile(a.speed, target - a.pos);
    a.startMs = t;
    a.moving = true;
    Note("axis " + std::to_string(axis + 1) + " moves " + std::to_string(a.pos) + " -> " +
         std::to_string(target) + " in " + std::to_string(static_cast<int64_t>(a.profile.DurationMs())) +
         " ms");
}

void SimController::StopAxis(int axis, int64_t t) {
    UpdateAxes(t);
    Axis& a = axes_[static_cast<size_t>(axis)];
    if (!a.moving) return;
    a.moving = false;
    Note("axis " + std::to_string(axis + 1) + " stopped at " + std::to_string(a.pos));
}

void SimController::CmdHome(const std::string& cmd, int64_t t) {
    // "H:W", "H:W" and one sign per axis, "H:n" or "H:n-": the sign only picks the side the
    // origin sensor is searched on; every axis ends at 0.
    std::array<bool, kAxes> axes{};
    bool ok = false;
    if (cmd == "H:W") {
        axes.fill(true);
        ok = true;
    } else if (cmd.size() == 6 && cmd[2] == 'W') {
        ok = true;
        for (size_t i = 3; i < 6; ++i)
            ok = ok && (cmd[i] == '+' || cmd[i] == '-');
        axes.fill(true);
    } else if ((cmd.size() == 3 || (cmd.size() == 4 && cmd[3] == '-')) && AxisIndex(cmd[2]) >= 0) {
        axes[static_cast<size_t>(AxisIndex(cmd[2]))] = true;
        ok = true;
    }
    if (!ok) return Refuse(cmd, "bad home return");
    if (opt_.faults.interlock) return Refuse(cmd, "interlock");
    if (running_) return Refuse(cmd, "a program is running");
    UpdateAxes(t);
    for (int a = 0; a < kAxes; ++a) {
        if (axes[static_cast<size_t>(a)] && axes_[static_cast<size_t>(a)].moving) {
            return Refuse(cmd, "axis " + std::to_string(a + 1) + " is moving");
        }
    }
    pending_.set = false;
    for (int a = 0; a < kAxes; ++a) {
        if (axes[static_cast<size_t>(a)]) StartMove(a, 0, t);
    }
}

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
    if (s < 1 || s > 500000 || f < 1 || f > 500000 || r > 1000 || f < s) return false;
    axes_[static_cast<size_t>(a)].speed = AxisSpeed{s, f, r};
    return true;
}

void SimController::CmdCardSize(int64_t t) {
    if (opt_.cardPath.empty()) return Refuse("F:PCS", "no card");
    std::error_code ec;
    const auto size = std::filesystem::file_size(opt_.cardPath, ec);
    if (ec) return Refuse("F:PCS", "card file unreadable");
    Reply(std::to_string(size + (opt_.faults.cardSize ? 1 : 0)), t);
}

void SimController::CmdCardSend(int64_t t) {
    if (opt_.cardPath.empty()) return Refuse("F:PCU", "no card");
    if (cardActive_) return Refuse("F:PCU", "card transfer running");
    if (opt_.faults.silent) return Note("silent, card data not sent");
    card_.close();
    card_.clear();
    card_.open(opt_.cardPath, std::ios::binary);
    if (!card_) return Refuse("F:PCU", "card file unreadable");
    cardActive_ = true;
    cardSent_ = 0;
    Note("card transfer started");
    RefillCard(t);
}

void SimController::RefillCard(int64_t t) {
    std::string chunk(kCardChunk, '\0');
    while (cardActive_ && out_.size() < kCardChunk) {
        card_.read(&chunk[0], static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<size_t>(card_.gcount());
        cardSent_ += static_cast<int64_t>(got);
        if (got > 0) Emit(chunk.substr(0, got), t);
        if (got < chunk.size()) {
            cardActive_ = false;
            card_.close();
            Emit(std::string(1, kCtrlZ), t);
            Note("card file sent: " + std::to_string(cardSent_) + " bytes");
        }
        if (dropped_) cardActive_ = false;
    }
}

void SimController::StopProgram() {
    running_ = false;
    paused_ = false;
}

void SimController::CmdProgram(const std::string& cmd, int64_t t) {
    if (cmd == "P:R") {
        runMode_ = true;
        Note("run mode on");
    } else if (cmd.size() > 3 && cmd.compare(0, 3, "P:P") == 0) {
        const int n = ParseNumber(cmd.substr(3), kHolders);
        if (!n) return Refuse(cmd, "no such program");
        selected_ = n;
    } else if (cmd == "P:C1" || cmd == "P:C0") {
        Note(std::string("single-cycle mode ") + (cmd[3] == '1' ? "on" : "off"));
    } else if (cmd == "P:S") {
        if (opt_.faults.interlock) return Refuse(cmd, "interlock");
        if (running_) return Refuse(cmd, "a program is running");
        if (Busy(t)) return Refuse(cmd, "busy");
        if (!runMode_) Note("started outside run mode");
        runLeftMs_ = ProgramRunMs(holders_[static_cast<size_t>(selected_ - 1)], params_);
        runSinceMs_ = t;
        running_ = true;
        paused_ = false;
        Note("program " + std::to_string(selected_) + " runs for " + std::to_string(runLeftMs_) + " ms");
    } else if (cmd == "P:U0") {
        if (!running_ || paused_) return Refuse(cmd, "nothing to pause");
        runLeftMs_ = std::max<int64_t>(0, runLeftMs_ - (t - runSinceMs_));
        paused_ = true;
    } else if (cmd == "P:U1") {
        if (!running_ || !paused_) return Refuse(cmd, "nothing to resume");
        runSinceMs_ = t;
        paused_ = false;
    } else if (cmd == "P:E") {
        if (running_) Note("program " + std::to_string(selected_) + " stopped");
        StopProgram();
        Reply(kStopReply, t);
    } else if (cmd == "P:H") {
        if (running_) Note("program aborted on leaving run mode");
        StopProgram();
        runMode_ = false;
    } else {
        Refuse(cmd, "unknown command");
    }
}

void SimController::CmdFirmware(int64_t t) {
    if (opt_.faults.noStarted) return Note("firmware update request ignored (fault)");
    Reply("Started", t);
    mode_ = Mode::Firmware;
    romStartMs_ = t;
    romLastMs_ = -1;
    romBytes_ = 0;
    romSpin_ = 0;
}

}  // namespace qxsim
