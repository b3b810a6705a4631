/*
 * Simulates the controller's serial line. Receive queues incoming bytes with due times paced at
 * the line rate, and Tick takes due bytes into a command line or a block depending on the mode.
 * Execute hands each command to the family handlers, Emit shapes replies by the fault windows, and
 * Queue paces them into out_ for TakeOutput. The count of commands taken (commands_) decides when
 * fault windows and the line hold apply, and transferred_ counts bytes in both directions for the
 * drop fault. A driver calls Receive, then Tick, then TakeOutput, and uses NextDueMs to know when
 * to call Tick next.
 */
#include "SimController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "SimParse.h"

namespace qxsim {

namespace {

const char* const kVersionLine = "QX-742 SIMULATOR Ver1.00";
constexpr size_t kWakeLookahead = 64;  // received bytes acted on together unless one ends a command

}  // namespace

// Holders 1 and 2 hold 65536 bytes and 3 to 8 hold 32768; any other number, including 0 or
// anything above 16, gets 4096.
size_t HolderCapacity(int number) {
    if (number == 1 || number == 2) return 65536;
    if (number >= 3 && number <= 8) return 32768;
    return 4096;
}

// Three leading values, 21 values for each of three stages and a trailing "0" give 3 + 63 + 1 = 67
// values, matching kParameterCount.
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
    // Bytes are read as unsigned char so that high bytes print as hex, e.g. 0xE3 becomes "<xE3>";
    // DEL and unnamed control bytes are shown the same way.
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
    // Ten bit times per character, so at 38400 baud one byte takes 10000 / 38400 ≈ 0.26 ms; a baud
    // of 0 or less leaves the line unpaced.
    if (opt_.baud > 0) byteMs_ = 10.0 * 1000.0 / opt_.baud;
    // A dropAfter of 0 drops the line before any byte moves; a negative value means there is no
    // drop fault, as CountDrop checks.
    dropped_ = opt_.faults.dropAfter == 0;
    // A hold with holdAfter 0 starts here, since no command has been taken yet.
    StartHoldIfDue(clock_.NowMs());
}

// ---- line ----

void SimController::Receive(const std::string& bytes) {
    if (dropped_) return;
    const double now = static_cast<double>(clock_.NowMs());
    for (char c : bytes) {
        double due = now;
        // Each byte is due one byte time after the later of now and the previous byte, so three
        // bytes received at 100 ms with 1 ms per byte are due at 101, 102 and 103.
        if (byteMs_ > 0) due = std::max(now, lastInDue_) + byteMs_;
        lastInDue_ = due;
        in_.push_back({c, due});
    }
}

size_t SimController::InputRoom() {
    if (dropped_ || HoldingLine()) return 0;
    if (byteMs_ <= 0) return SIZE_MAX;
    // With pacing, the 256-byte receive buffer is the limit, so 200 queued bytes leave room for
    // 56.
    return in_.size() < kReceiveBuffer ? kReceiveBuffer - in_.size() : 0;
}

bool SimController::HoldingLine() {
    const int64_t now = clock_.NowMs();
    // A timed hold that has run out is cleared to -2, so "line released" is noted only once; a
    // hold of -1 never ends.
    if (holdUntilMs_ >= 0 && now >= holdUntilMs_) {
        holdUntilMs_ = -2;
        Note("line released");
    }
    return HeldAt(now);
}

void SimController::StartHoldIfDue(int64_t t) {
    const SimFaults& f = opt_.faults;
    // The hold starts at most once, because Restart leaves holdStarted_ set; a negative holdMs
    // holds the line for ever.
    if (!f.hold || holdStarted_ || commands_ < f.holdAfter) return;
    holdStarted_ = true;
    holdUntilMs_ = f.holdMs < 0 ? -1 : t + f.holdMs;
    Note(f.holdMs < 0 ? std::string("line held for ever (fault)")
                      : "line held for " + std::to_string(f.holdMs) + " ms (fault)");
}

void SimController::LinkOpened() {
    lineOpen_ = true;
    Note("link opened");
    if (mode_ == Mode::Dead) Restart();
}

void SimController::LinkClosed() {
    lineOpen_ = false;
    Note("link closed");
}

void SimController::Tick() {
    const int64_t now = clock_.NowMs();
    // Stops at the first byte that is not yet due or while the line is held; held bytes stay
    // queued.
    while (!in_.empty() && in_.front().dueMs <= static_cast<double>(now) && !HoldingLine()) {
        // dropped_ can turn true inside this loop, through CountDrop or a hangup fault in Execute,
        // and then the rest of the input is discarded.
        if (dropped_) {
            in_.clear();
            break;
        }
        const InByte b = in_.front();
        in_.pop_front();
        // The byte acts at its own arrival time, rounded down, and not at the tick time, so
        // command timing follows the line pacing.
        ConsumeByte(b.c, static_cast<int64_t>(std::floor(b.dueMs)));
        CountDrop(1);
    }
    // Timed events up to now run even when no byte arrived.
    Advance(now);
    // Received bytes are logged a command or a block at a time; a long block in parts.
    if (inLog_.size() >= kLogFlushBytes) FlushInLog();
}

std::string SimController::TakeOutput(size_t maxBytes) {
    const int64_t now = clock_.NowMs();
    RefillCard(now);
    if (dropped_) return {};
    if (opt_.faults.dropAfter >= 0) {
        // The drop fault caps output at the bytes left in its budget, e.g. dropAfter 100 with 90
        // transferred allows at most 10 bytes.
        maxBytes = std::min<size_t>(maxBytes, static_cast<size_t>(opt_.faults.dropAfter - transferred_));
    }
    std::string out;
    while (out.size() < maxBytes) {
        // Refilling inside the loop lets one call stream more than one card chunk.
        if (out_.empty()) RefillCard(now);
        if (out_.empty() || out_.front().dueMs > static_cast<double>(now)) break;
        out += out_.front().c;
        out_.pop_front();
    }
    CountDrop(out.size());
    return out;
}

int64_t SimController::NextDueMs() const {
    const int64_t now = clock_.NowMs();
    double due = -1;
    auto consider = [&due](double t) {
        if (due < 0 || t < due) due = t;
    };
    if (!in_.empty() && !HeldAt(now)) {
        // Wake for a command's end at once, for plain data a few bytes at a time.
        size_t k = 0;
        // Scans at most 63 printable bytes and stops at the first control byte (CR, LF, Ctrl-Z,
        // Ctrl-C), so for "Q:\r\n" it wakes at the CR's due time.
        while (k + 1 < in_.size() && k + 1 < kWakeLookahead && static_cast<unsigned char>(in_[k].c) >= 0x20)
            ++k;
        consider(in_[k].dueMs);
    }
    if (holdUntilMs_ >= 0) consider(static_cast<double>(holdUntilMs_));
    if (!out_.empty()) consider(out_.front().dueMs);
    // Card data still has to be queued, so there is work to do at once while fewer than a chunk of
    // bytes wait.
    if (cardActive_ && out_.size() < kCardChunk) consider(static_cast<double>(now));
    for (const Axis& a : axes_) {
        if (a.moving) consider(static_cast<double>(a.startMs) + a.profile.DurationMs());
    }
    if (running_ && !paused_) consider(static_cast<double>(runSinceMs_ + runLeftMs_));
    if (lateCompMs_ >= 0) consider(static_cast<double>(lateCompMs_));
    if (initPending_) consider(static_cast<double>(initBusyUntil_));
    if (mode_ == Mode::Firmware) {
        // While a firmware update is under way, it ends after a second of silence following the
        // last data byte, or after ten seconds if no data came at all.
        consider(
            static_cast<double>(romLastMs_ >= 0 ? romLastMs_ + kRomIdleEndMs : romStartMs_ + kRomNoDataMs));
    }
    // Rounded up so that a tick at the returned time finds the event due, e.g. 101.3 gives 102.
    return due < 0 ? -1 : static_cast<int64_t>(std::ceil(due));
}

void SimController::CountDrop(size_t n) {
    if (dropped_ || opt_.faults.dropAfter < 0 || n == 0) return;
    // Both received and sent bytes count towards dropAfter.
    transferred_ += static_cast<int64_t>(n);
    if (transferred_ >= opt_.faults.dropAfter)
        Drop("connection dropped after " + std::to_string(transferred_) + " bytes");
}

// Nothing shown here resets dropped_, including Restart, so a dropped controller stays silent.
void SimController::Drop(const std::string& why) {
    Note(why);
    dropped_ = true;
    out_.clear();
    in_.clear();
    cardActive_ = false;
}

// Holders, parameters, the command count and the hold state survive a restart; motion, runs, card
// transfer and input state do not.
void SimController::Restart() {
    Note("restarted");
    for (Axis& a : axes_) {
        a = Axis{};
    }
    pending_ = PendingMove{};
    commandError_ = false;
    StopProgram();
    runMode_ = false;
    cycleSet_ = false;
    selected_ = 0;
    lateCompMs_ = -1;
    cardActive_ = false;
    card_.close();
    mode_ = Mode::Command;
    line_.clear();
    lineTooLong_ = false;
    block_.clear();
}

// ---- transcript ----

void SimController::Log(char dir, const std::string& bytes) {
    if (!log_) return;
    // Notes ('#') are plain text; line bytes are escaped, and entries longer than 240 characters
    // are cut and tagged with the original byte count.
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

void SimController::FlushInLogBeforeEntry() {
    // A command still arriving is logged whole once it has ended.
    if (mode_ != Mode::Command || line_.empty()) FlushInLog();
}

void SimController::Note(const std::string& text) {
    FlushInLogBeforeEntry();
    Log('#', text);
}

// ---- output ----

void SimController::Emit(const std::string& text, int64_t t, bool reply) {
    FlushInLogBeforeEntry();
    // Empty text returns here, before bytes.back() is read below.
    if (dropped_ || text.empty()) return;
    if (mode_ == Mode::Dead) return Note("needs a restart, not sent: " + EscapeForLog(text));
    const SimFaults& f = opt_.faults;
    if (Fault(f.silent)) return Note("silent, not sent: " + EscapeForLog(text));
    std::string bytes = text;
    double due = static_cast<double>(t);
    size_t endMark = 0;
    // The end mark is remembered so that the noEnd and garbage faults can leave it out or keep it.
    if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
        endMark = 2;
    else if (bytes.back() == kCtrlZ)
        endMark = 1;
    if (reply) {
        if (Fault(f.cut)) {
            Note("reply cut short (fault): " + EscapeForLog(bytes));
            // The cut fault halves the reply, end mark included, so the tool never sees the reply
            // end.
            bytes.resize(bytes.size() / 2);
            endMark = 0;
        } else if (Fault(f.noEnd) && endMark > 0) {
            Note("end mark withheld (fault)");
            bytes.resize(bytes.size() - endMark);
            endMark = 0;
        }
        if (Fault(f.latency)) due += static_cast<double>(f.latencyMs);
    }
    if (bytes.empty()) return;
    if (Fault(f.garbage)) {
        std::uniform_int_distribution<int> dist(0x80, 0xFE);
        // Garbage replaces only the bytes before the end mark, with values from 0x80 to 0xFE, so
        // the reply still ends normally.
        for (size_t i = 0; i + endMark < bytes.size(); ++i)
            bytes[i] = static_cast<char>(dist(garbageRng_));
    }
    Log('>', bytes);
    if (reply && Fault(f.gap) && bytes.size() >= 2) {
        const size_t half = bytes.size() / 2;
        Queue(bytes.substr(0, half), due);
        // The second half is queued gapMs after the last byte of the first half.
        Queue(bytes.substr(half), lastOutDue_ + static_cast<double>(f.gapMs));
        return;
    }
    Queue(bytes, due);
}

void SimController::Queue(const std::string& bytes, double due) {
    // A byte is never due before the previously queued one, so the output keeps its order even
    // when a later reply asks for an earlier time.
    due = std::max(due, lastOutDue_);
    for (char c : bytes) {
        if (byteMs_ > 0) due = std::max(due, lastOutDue_) + byteMs_;
        // With the split fault, each byte comes at least 3 ms after the one before it.
        if (Fault(opt_.faults.split)) due = std::max(due, lastOutDue_ + kSplitGapMs);
        lastOutDue_ = due;
        out_.push_back({c, due});
    }
}

void SimController::Refuse(const std::string& cmd, const std::string& why) {
    Note("refused " + EscapeForLog(cmd) + ": " + why);
    // commandError_ shows in the position reply until the next "Q:".
    commandError_ = true;
}

// ---- input ----

void SimController::ConsumeByte(char c, int64_t t) {
    // Timed state is brought up to the byte's time before the byte acts.
    Advance(t);
    inLog_ += c;
    switch (mode_) {
        case Mode::Command:
            if (c == '\n') {
                FlushInLog();
                const bool hadCr = !line_.empty() && line_.back() == '\r';
                std::string cmd = line_;
                // CRs are removed from anywhere in the line; only a missing final CR gets a note.
                cmd.erase(std::remove(cmd.begin(), cmd.end(), '\r'), cmd.end());
                const bool tooLong = lineTooLong_;
                line_.clear();
                lineTooLong_ = false;
                if (tooLong) {
                    Note("overlong line dropped");
                } else if (cmd.empty()) {
                    Note(afterBlock_ ? "empty line after a block ignored" : "empty line ignored");
                } else {
                    if (!hadCr) Note("line without CR: " + EscapeForLog(cmd));
                    Execute(cmd, t);
                }
                afterBlock_ = false;
            } else if (c == kCtrlC) {
                if (cardActive_) {
                    StopCard(t);
                } else {
                    Note("Ctrl-C ignored: no card transfer");
                }
            } else if (c == kCtrlZ) {
                Note("stray Ctrl-Z ignored");
            } else if (line_.size() < kMaxCommandLength) {
                line_ += c;
            } else {
                // Bytes beyond 256 are dropped, and the whole line is dropped when its LF arrives.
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
                afterBlock_ = true;
                // block_ is cleared after the move so it is empty for the next block.
                const std::string data = std::move(block_);
                block_.clear();
                const size_t lost = blockDropped_;
                blockDropped_ = 0;
                // A block opened with a bad number is received but discarded once its Ctrl-Z
                // arrives.
                if (blockTarget_ == 0) {
                    Note("block of " + std::to_string(data.size()) + " bytes discarded: bad number");
                } else if (kind == Mode::ProgramBlock) {
                    FinishProgramBlock(data, lost, t);
                } else {
                    FinishParameterBlock(
                        kind, data, lost ? ", " + std::to_string(lost) + " bytes over the limit lost" : "");
                }
            } else if (block_.size() < blockLimit_) {
                block_ += c;
            } else {
                // Bytes beyond blockLimit_ are counted, and the count is reported when the block
                // ends.
                ++blockDropped_;
            }
            break;
        case Mode::Firmware:
            FirmwareByte(t);
            break;
        case Mode::Dead:
            // A dead controller ignores input and keeps nothing for the transcript.
            inLog_.clear();
            break;
    }
}

// ---- time ----

void SimController::Advance(int64_t t) {
    // Axes are updated before the parameters, program run, firmware and card are advanced.
    UpdateAxes(t);
    AdvanceParameters(t);
    AdvanceRun(t);
    AdvanceFirmware(t);
    RefillCard(t);
}

bool SimController::Busy(int64_t t) {
    UpdateAxes(t);
    for (const Axis& a : axes_) {
        if (a.moving) return true;
    }
    // The controller is busy while any axis moves, a program runs, a card transfer is active, or
    // the store or init busy time has not yet ended.
    return running_ || cardActive_ || t < storeBusyUntil_ || t < initBusyUntil_;
}

char SimController::StatusLetter() {
    // The interlock fault wins over the busy fault, and both win over the real state.
    if (Fault(opt_.faults.interlock)) return 'I';
    if (Fault(opt_.faults.busy)) return 'B';
    return Busy(clock_.NowMs()) ? 'B' : 'R';
}

int64_t SimController::Position(int axis) {
    UpdateAxes(clock_.NowMs());
    // An axis outside 1 to 3 reads 0.
    return (axis >= 1 && axis <= kAxes) ? axes_[static_cast<size_t>(axis - 1)].pos : 0;
}

const std::string& SimController::Program(int number) const {
    static const std::string empty;
    return (number >= 1 && number <= kHolders) ? holders_[static_cast<size_t>(number - 1)] : empty;
}

// ---- commands ----

void SimController::Execute(const std::string& cmd, int64_t t) {
    // The count includes this command, so fault windows and holdAfter count it.
    ++commands_;
    if (Fault(opt_.faults.hangup))
        return Drop("line closed on command " + std::to_string(commands_) + " (fault)");
    if (cmd == "!:") {
        Reply(StatusReply(t), t);
    } else if (cmd == "V:") {
        Reply(kVersionLine, t);
    } else if (cmd == "F:ROM") {
        CmdFirmware(t);
    } else if (!ExecuteMotion(cmd, t) && !ExecuteCard(cmd, t) && !ExecutePrograms(cmd, t) &&
               !ExecuteParameters(cmd, t)) {
        Refuse(cmd, "unknown command");
    }
    // The hold is checked after each command, so holdAfter 2 starts the hold once the second
    // command has been handled.
    StartHoldIfDue(t);
}

}  // namespace qxsim
