// Parameter commands of the simulated controller: the block of 67 values.
#include "SimController.h"
#include "SimParse.h"

namespace qxsim {

// It returns false for commands it does not know. F:MD takes a whole block and F:MnD a single
// value n, both read later as data rather than commands.
bool SimController::ExecuteParameters(const std::string& cmd, int64_t t) {
    if (cmd == "F:MU") {
        std::string text;
        const char* sep = opt_.shapes.parameterBlanks ? ", " : ",";
        for (size_t i = 0; i < params_.size(); ++i)
            text += (i ? sep : "") + params_[i];
        Emit(text + kCtrlZ, t);
    } else if (cmd == "F:MD") {
        mode_ = Mode::ParameterBlock;
        blockTarget_ = -1;
        blockLimit_ = kMaxParameterBlock;
    } else if (cmd == "F:MI") {
        // The reset is not done here. AdvanceParameters applies the defaults once t reaches
        // initBusyUntil_.
        initBusyUntil_ = t + kInitBusyMs;
        initPending_ = true;
        Note("initialising parameters");
    } else if (StartsWith(cmd, "F:M") && cmd.size() > 4 && cmd.back() == 'D') {
        mode_ = Mode::ParameterValue;
        blockTarget_ = ParseNumber(cmd.substr(3, cmd.size() - 4), kParameterCount);
        blockLimit_ = kMaxParameterValue;
    } else {
        return false;
    }
    return true;
}

// Blanks are removed before splitting at commas, and an empty field keeps the old value. "5,,7"
// gives 3 received and 2 stored, changing only values 1 and 3. Values past the 67th are dropped
// and each value is cut to kMaxParameterValue.
void SimController::FinishParameterBlock(Mode kind, const std::string& data, const std::string& lost) {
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
        return;
    }
    // A single value is stored at index blockTarget_ - 1, because parameters are numbered from 1.
    const std::string value = RemoveBlanks(data);
    if (value.empty()) {
        Note("parameter " + std::to_string(blockTarget_) + ": empty value ignored");
    } else {
        params_[static_cast<size_t>(blockTarget_ - 1)] = value;
        Note("parameter " + std::to_string(blockTarget_) + " = " + EscapeForLog(value) + lost);
    }
}

void SimController::AdvanceParameters(int64_t t) {
    if (initPending_ && t >= initBusyUntil_) {
        initPending_ = false;
        params_ = DefaultParameters();
        Note("parameters reset to defaults");
    }
}

}  // namespace qxsim
