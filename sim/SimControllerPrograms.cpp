// Program commands of the simulated controller: the sixteen holders and program runs.
#include "SimController.h"
#include "SimParse.h"
#include "SimProgram.h"

namespace qxsim {

namespace {

const char* const kStopReply = "STOP";
const char* const kCompReply = "COMP";

}  // namespace

// n is the holder number from ParseNumber. When it is 0, the number is refused below.
bool SimController::ExecutePrograms(const std::string& cmd, int64_t t) {
    if (StartsWith(cmd, "F:P") && cmd.size() > 4 && (cmd.back() == 'D' || cmd.back() == 'U')) {
        const int n = ParseNumber(cmd.substr(3, cmd.size() - 4), kHolders);
        if (cmd.back() == 'D') {
            // The data follows whatever the number: take it in, so that it is not read as commands.
            mode_ = Mode::ProgramBlock;
            blockTarget_ = n;
            // One byte over the holder is enough to know it overflows.
            blockLimit_ = (n ? HolderCapacity(n) : HolderCapacity(1)) + 1;
            if (!n) Refuse(cmd, "no such program");
        } else if (n) {
            std::string text = holders_[static_cast<size_t>(n - 1)];
            // With noFinalLineEnd, one trailing CRLF is dropped before the Ctrl-Z.
            if (opt_.shapes.noFinalLineEnd && text.size() >= 2 &&
                text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            Emit(text + kCtrlZ, t);
        } else {
            Refuse(cmd, "no such program");
        }
        return true;
    }
    if (StartsWith(cmd, "P:")) {
        CmdRun(cmd, t);
        return true;
    }
    return false;
}

// size adds the bytes dropped beyond blockLimit_, so an overflow is still seen even though data
// was cut. A too-large or busy program leaves the holder unchanged.
void SimController::FinishProgramBlock(const std::string& data, size_t lost, int64_t t) {
    const int n = blockTarget_;
    const size_t size = data.size() + lost;
    if (size > HolderCapacity(n)) {
        Refuse("F:P" + std::to_string(n) + "D", "holder overflow: " + std::to_string(size) +
                                                    " bytes, holder " + std::to_string(n) + " takes " +
                                                    std::to_string(HolderCapacity(n)) + "; not stored");
    } else if (running_ && runningProgram_ == n) {
        Refuse("F:P" + std::to_string(n) + "D", "program " + std::to_string(n) + " is running; not stored");
    } else {
        holders_[static_cast<size_t>(n - 1)] = data;
        // The store keeps the controller busy for a base time plus a step per whole KiB. For
        // example, 3000 bytes gives kStoreBaseMs + 2 * kStorePerKiBMs.
        storeBusyUntil_ = t + kStoreBaseMs + static_cast<int64_t>(data.size() / 1024) * kStorePerKiBMs;
        Note("program " + std::to_string(n) + " stored: " + std::to_string(data.size()) + " bytes");
    }
    // With the stray shape, the echo is sent even when the store was refused.
    if (opt_.shapes.stray) Reply("F:P" + std::to_string(n) + "D", t);
}

// Replies are timed at the run's computed end rather than at t, so polling late does not delay
// COMP.
void SimController::AdvanceRun(int64_t t) {
    if (running_ && !paused_ && t >= runSinceMs_ + runLeftMs_) {
        const int64_t end = runSinceMs_ + runLeftMs_;
        running_ = false;
        Note("program " + std::to_string(runningProgram_) + " finished");
        if (Fault(opt_.faults.noComp)) {
            Note("COMP withheld (fault)");
        } else {
            if (opt_.shapes.textBeforeComp) Reply("P" + std::to_string(runningProgram_) + " END", end);
            Reply(kCompReply, end);
            // The lateComp shape schedules a second COMP kLateCompMs after the first.
            if (opt_.shapes.lateComp) lateCompMs_ = end + kLateCompMs;
        }
    }
    if (lateCompMs_ >= 0 && t >= lateCompMs_) {
        const int64_t due = lateCompMs_;
        lateCompMs_ = -1;
        Reply(kCompReply, due);
    }
}

void SimController::StopProgram() {
    running_ = false;
    paused_ = false;
}

// The expected order is P:R, P:Pn, P:C1 or P:C0, then P:S. Only P:S refuses when that order was
// broken; the others merely note it.
void SimController::CmdRun(const std::string& cmd, int64_t t) {
    if (cmd == "P:R") {
        if (runMode_) Note("out of order: P:R again before P:H");
        runMode_ = true;
        cycleSet_ = false;
        Note("run mode on");
    } else if (cmd.size() > 3 && cmd.compare(0, 3, "P:P") == 0) {
        const int n = ParseNumber(cmd.substr(3), kHolders);
        if (!n) return Refuse(cmd, "no such program");
        selected_ = n;
        Note("program " + std::to_string(n) + " selected");
        if (opt_.shapes.stray) Reply(cmd, t);
    } else if (cmd == "P:C1" || cmd == "P:C0") {
        if (!runMode_) Note("out of order: " + cmd + " outside run mode");
        cycleSet_ = true;
        Note(std::string("single-cycle mode ") + (cmd[3] == '1' ? "on" : "off"));
    } else if (cmd == "P:S") {
        if (Fault(opt_.faults.interlock)) return Refuse(cmd, "interlock");
        if (!runMode_) return Refuse(cmd, "not in run mode (no P:R)");
        if (!cycleSet_) return Refuse(cmd, "no cycle mode since P:R (no P:C1)");
        if (!selected_) return Refuse(cmd, "no program selected");
        if (running_) return Refuse(cmd, "a program is running");
        if (Busy(t)) return Refuse(cmd, "busy");
        runningProgram_ = selected_;
        // The run time comes from the holder's text and the current parameters, read once at
        // start.
        runLeftMs_ = ProgramRunMs(holders_[static_cast<size_t>(selected_ - 1)], params_);
        runSinceMs_ = t;
        running_ = true;
        paused_ = false;
        lateCompMs_ = -1;
        Note("program " + std::to_string(selected_) + " runs for " + std::to_string(runLeftMs_) + " ms");
        if (opt_.shapes.stray) Reply(cmd, t);
    } else if (cmd == "P:U0") {
        if (!running_ || paused_) return Refuse(cmd, "nothing to pause");
        // Pausing keeps only the time still left. A 5000 ms run started at 1000 and paused at 3000
        // has 3000 ms left, and resuming at 7000 ends it at 10000.
        runLeftMs_ = std::max<int64_t>(0, runLeftMs_ - (t - runSinceMs_));
        paused_ = true;
    } else if (cmd == "P:U1") {
        if (!running_ || !paused_) return Refuse(cmd, "nothing to resume");
        runSinceMs_ = t;
        paused_ = false;
    } else if (cmd == "P:E") {
        if (running_) Note("program " + std::to_string(runningProgram_) + " stopped");
        StopProgram();
        // P:E answers STOP even when nothing was running.
        Reply(kStopReply, t);
    } else if (cmd == "P:H") {
        if (!runMode_) Note("out of order: P:H outside run mode");
        if (running_) Note("program aborted on leaving run mode");
        StopProgram();
        runMode_ = false;
        cycleSet_ = false;
    } else {
        Refuse(cmd, "unknown command");
    }
}

}  // namespace qxsim
