/*
 * Estimates in whole milliseconds how long a stored program of comma-separated lines takes to run.
 * Each non-empty line adds a fixed cost, a move line adds the time of its slowest axis, and a wait
 * field adds its milliseconds. Each part is capped, and the total is held within kMaxRunMs. Axis
 * speeds come from the parameter block unless a move line gives its own.
 */
#include "SimProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qxsim {

namespace {

constexpr int64_t kLineMs = 2;
constexpr double kMaxLineMoveMs = 500;
constexpr double kMaxLineWaitMs = 1000;
constexpr double kDefaultSpeedMmPerS = 3;
// Zero-based field indexes after splitting: 0 is ignored, 1 is the code, 2 to 4 are X, Y and Z.
constexpr size_t kFieldSpeed = 7;
constexpr size_t kFieldWait = 8;
// Entry of the parameter block holding each stage's maximum speed (mm/s).
constexpr size_t kMaxSpeedEntry[3] = {3, 24, 45};

// strtod must consume the whole text, and the result must be finite, so "1e999" and "nan" fail, as
// do empty or longer texts.
bool ToNumber(const std::string& text, double& value) {
    if (text.empty() || text.size() > 32) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Always yields nine fields, with missing ones empty. The ninth field stops at the next comma, and
// anything after it is dropped.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 9) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    fields.resize(9);
    return fields;
}

}  // namespace

int64_t ProgramRunMs(const std::string& text, const std::vector<std::string>& parameters) {
    double stageSpeed[3];
    for (int a = 0; a < 3; ++a) {
        double v = 0;
        const size_t e = kMaxSpeedEntry[a];
        stageSpeed[a] =
            (e < parameters.size() && ToNumber(parameters[e], v) && v > 0) ? v : kDefaultSpeedMmPerS;
    }
    bool absolute = true;
    double pos[3] = {0, 0, 0};
    double total = 0;
    size_t start = 0;
    while (start < text.size() && total < kMaxRunMs) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> f = SplitFields(line);
        const std::string& code = f[1];
        // Charged before the code check, so even the ending line costs kLineMs.
        total += kLineMs;
        if (code == "END" || code == "M02" || code == "M30") break;
        if (code == "G90") absolute = true;
        if (code == "G91") absolute = false;
        if (code == "G00" || code == "G01" || code == "G02" || code == "G03") {
            double moveMs = 0;
            double speed = 0;
            // G00 always moves at the stage speeds; the other moves use their speed field when it
            // is positive.
            const bool ownSpeed = code != "G00" && ToNumber(f[kFieldSpeed], speed) && speed > 0;
            for (int a = 0; a < 3; ++a) {
                double v = 0;
                // An empty axis field leaves that axis where it is. In G91 mode a value is a
                // distance added to the position.
                if (!ToNumber(f[2 + a], v)) continue;
                const double target = absolute ? v : pos[a] + v;
                const double dist = std::fabs(target - pos[a]);
                pos[a] = target;
                // Example: X from 0 to 10 mm at 3 mm/s gives 3333.3 ms, capped to 500, so the line
                // totals 502 ms.
                moveMs = std::max(moveMs, dist / (ownSpeed ? speed : stageSpeed[a]) * 1000.0);
            }
            total += std::min(moveMs, kMaxLineMoveMs);
        }
        double wait = 0;
        // The wait applies to any line, moves included.
        if (ToNumber(f[kFieldWait], wait) && wait > 0) total += std::min(wait, kMaxLineWaitMs);
    }
    return std::min<int64_t>(static_cast<int64_t>(std::ceil(total)), kMaxRunMs);
}

}  // namespace qxsim
