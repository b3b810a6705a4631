#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "SimClock.h"
#include "SimMotion.h"
#include "SimOptions.h"

namespace qxsim {

// Timing and size limits of the simulated controller.
constexpr int kAxes = 3;
constexpr int kHolders = 16;
constexpr int kParameterCount = 67;
constexpr size_t kMaxCommandLength = 256;    // a longer line is dropped whole
constexpr size_t kMaxParameterBlock = 8192;  // bytes of an "F:MD" block kept
constexpr size_t kMaxParameterValue = 64;    // bytes of an "F:M n D" value kept
constexpr int64_t kMaxPosition = 999999999;  // what fits a 10-character position field
constexpr int64_t kStoreBaseMs = 20;         // busy after a program is stored...
constexpr int64_t kStorePerKiBMs = 1;        // ...plus this per KiB stored
constexpr int64_t kInitBusyMs = 300;         // busy after "F:MI"
constexpr int64_t kHomeBackoff = 100;        // pulses a home search backs off behind the origin
constexpr size_t kCardChunk = 4096;          // card data is queued this much at a time
constexpr size_t kCardAfterStop = 4096;      // card bytes still sent after Ctrl-C (--reply-card-after-stop)
constexpr int64_t kLateCompMs = 300;         // the second "COMP" of --reply-late-comp
constexpr size_t kRomSpinBytes = 512;        // firmware bytes per spinner step
constexpr int64_t kRomIdleEndMs = 1000;      // firmware data ends after this silence
constexpr int64_t kRomNoDataMs = 10000;      // an update request without data is dropped
constexpr double kSplitGapMs = 3;            // gap between single bytes with --fault-split
constexpr size_t kReceiveBuffer = 256;       // bytes taken from the line ahead of their time
constexpr size_t kLogMaxChars = 240;         // longer transcript entries are shortened
constexpr size_t kLogFlushBytes = 4096;      // received bytes logged at the latest after this many

// Holder capacity in bytes for program numbers 1..16.
size_t HolderCapacity(int number);

// The parameter block after "F:MI": the 67 default values.
std::vector<std::string> DefaultParameters();

// Transcript form of raw bytes: printable ASCII as is, others as <CR>, <LF>, <SUB>, <ETX>, <BS>
// or <xNN>.
std::string EscapeForLog(const std::string& bytes);

// The simulated controller: bytes in, bytes out, all timing taken from the clock.
// Feed bytes with Receive, call Tick to act on what is due, collect replies with TakeOutput.
// The commands are defined by family: SimControllerMotion.cpp, SimControllerPrograms.cpp,
// SimControllerParameters.cpp, SimControllerCard.cpp, SimControllerFirmware.cpp.
class SimController {
public:
    // dir: '<' bytes received, '>' bytes sent, '#' a note on what the controller did.
    using LogSink = std::function<void(char dir, const std::string& text)>;

    explicit SimController(ISimClock& clock, SimOptions options = {});

    void SetLogSink(LogSink sink) { log_ = std::move(sink); }
    // Writes received bytes still held back for the transcript (an unfinished line).
    void FlushTranscript() { FlushInLog(); }

    // Bytes arriving from the line; paced at the line rate when a baud rate is set.
    void Receive(const std::string& bytes);
    // How many more bytes the controller takes from the line now: none while it holds the line,
    // else what its receive buffer has room for (any number when unpaced).
    size_t InputRoom();
    // The controller holds its flow control against the tool (a held line).
    bool HoldingLine();
    // The tool opened or closed the device; reopening restarts a controller that needs it.
    void LinkOpened();
    void LinkClosed();
    // Processes received bytes and timed events due at the clock's present time.
    void Tick();
    // Bytes due for sending now, at most maxBytes.
    std::string TakeOutput(size_t maxBytes = SIZE_MAX);
    // Earliest time at which Tick or TakeOutput has something to do; -1 when nothing is pending.
    int64_t NextDueMs() const;
    // The connection was dropped (--fault-drop, --fault-hangup): nothing more goes in or out.
    bool Dropped() const { return dropped_; }

    // Views for diagnostics and tests.
    char StatusLetter();
    int64_t Position(int axis);
    const std::string& Program(int number) const;
    const std::vector<std::string>& Parameters() const { return params_; }
    int64_t Commands() const { return commands_; }

private:
    // Dead: a cancelled firmware update left the controller needing a restart.
    enum class Mode { Command, ProgramBlock, ParameterBlock, ParameterValue, Firmware, Dead };

    struct Axis {
        int64_t pos = 0;
        AxisSpeed speed;
        bool moving = false;
        int64_t origin = 0;  // position where the present leg started
        int64_t startMs = 0;
        MoveProfile profile;
        std::vector<int64_t> legs;  // targets still to go after this leg (a home search)
        bool hold = false;
    };
    struct PendingMove {
        bool set = false;
        bool absolute = false;
        std::array<bool, kAxes> used{};
        std::array<int64_t, kAxes> value{};
    };
    struct OutByte {
        char c;
        double dueMs;
    };
    struct InByte {
        char c;
        double dueMs;
    };

    // line and transcript (SimController.cpp)
    bool Fault(const FaultWindow& w) const { return w.ActiveAt(commands_); }
    void Log(char dir, const std::string& bytes);
    void FlushInLog();
    void FlushInLogBeforeEntry();
    void Note(const std::string& text);
    // A reply: shaped by the reply faults (latency, gap, cut, no end mark). A stream piece (card
    // data after its first piece) only by garbage and split.
    void Emit(const std::string& text, int64_t t, bool reply = true);
    void Reply(const std::string& line, int64_t t) { Emit(line + "\r\n", t); }
    void Queue(const std::string& bytes, double due);
    void ConsumeByte(char c, int64_t t);
    void Advance(int64_t t);
    void Execute(const std::string& cmd, int64_t t);
    void Refuse(const std::string& cmd, const std::string& why);
    void Drop(const std::string& why);
    void CountDrop(size_t n);
    void Restart();
    bool Busy(int64_t t);
    bool HeldAt(int64_t t) const { return holdUntilMs_ == -1 || (holdUntilMs_ >= 0 && t < holdUntilMs_); }
    void StartHoldIfDue(int64_t t);

    // motion (SimControllerMotion.cpp)
    bool ExecuteMotion(const std::string& cmd, int64_t t);
    void UpdateAxes(int64_t t);
    void StartMove(int axis, const std::vector<int64_t>& targets, int64_t t);
    void StopAxis(int axis, int64_t t, bool emergency);
    std::string PositionReply(int64_t t);
    std::string StatusReply(int64_t t);
    bool CmdMove(const std::string& cmd, bool absolute);
    void CmdGo(int64_t t);
    void CmdHome(const std::string& cmd, int64_t t);
    bool CmdSpeed(const std::string& cmd);

    // programs: holders and runs (SimControllerPrograms.cpp)
    bool ExecutePrograms(const std::string& cmd, int64_t t);
    void FinishProgramBlock(const std::string& data, size_t lost, int64_t t);
    void AdvanceRun(int64_t t);
    void StopProgram();
    void CmdRun(const std::string& cmd, int64_t t);

    // parameters (SimControllerParameters.cpp)
    bool ExecuteParameters(const std::string& cmd, int64_t t);
    void FinishParameterBlock(Mode kind, const std::string& data, const std::string& lost);
    void AdvanceParameters(int64_t t);

    // card (SimControllerCard.cpp)
    bool ExecuteCard(const std::string& cmd, int64_t t);
    std::string CardFile(std::string& why) const;
    void RefillCard(int64_t t);
    void StopCard(int64_t t);

    // firmware (SimControllerFirmware.cpp)
    void CmdFirmware(int64_t t);
    void FirmwareByte(int64_t t);
    void AdvanceFirmware(int64_t t);

    ISimClock& clock_;
    SimOptions opt_;
    LogSink log_;
    double byteMs_ = 0;  // line time of one character, 0 when unpaced

    std::deque<InByte> in_;
    std::string inLog_;  // received bytes not yet written to the transcript
    std::deque<OutByte> out_;
    double lastInDue_ = 0;
    double lastOutDue_ = 0;
    int64_t transferred_ = 0;
    bool dropped_ = false;
    std::minstd_rand garbageRng_{742};
    int64_t commands_ = 0;      // command lines taken so far
    int64_t holdUntilMs_ = -2;  // -2 no hold, -1 held for ever, else held until then
    bool holdStarted_ = false;
    bool lineOpen_ = false;

    Mode mode_ = Mode::Command;
    std::string line_;
    bool lineTooLong_ = false;
    bool afterBlock_ = false;  // the last thing received was a block's Ctrl-Z
    std::string block_;
    size_t blockLimit_ = 0;
    size_t blockDropped_ = 0;
    int blockTarget_ = 0;  // holder number or parameter number of the block being received

    std::array<Axis, kAxes> axes_;
    PendingMove pending_;
    bool commandError_ = false;  // shown in the position reply until the next "Q:"

    std::array<std::string, kHolders> holders_;
    int64_t storeBusyUntil_ = 0;
    int64_t initBusyUntil_ = 0;
    bool initPending_ = false;  // "F:MI" restores the defaults when its busy time ends
    std::vector<std::string> params_;

    bool runMode_ = false;   // "P:R" taken, "P:H" not yet
    bool cycleSet_ = false;  // "P:C1" taken since "P:R"
    int selected_ = 0;       // 0: no program selected
    bool running_ = false;
    bool paused_ = false;
    int runningProgram_ = 0;
    int64_t runLeftMs_ = 0;
    int64_t runSinceMs_ = 0;  // when the remaining time last started counting down
    int64_t lateCompMs_ = -1;

    bool cardActive_ = false;
    std::ifstream card_;
    int64_t cardSent_ = 0;
    int64_t cardLeft_ = -1;  // bytes still to send of a transfer cut short; -1 all

    int64_t romStartMs_ = 0;
    int64_t romLastMs_ = -1;
    int64_t romBytes_ = 0;
    int romSpin_ = 0;
};

}  // namespace qxsim
