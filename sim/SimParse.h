#pragma once

// Small parsers and byte constants shared by the command families of the simulated controller.

#include <algorithm>
#include <cstdint>
#include <string>

namespace qxsim {

constexpr char kCtrlC = 3;
constexpr char kBackspace = 8;
constexpr char kCtrlZ = 26;
constexpr size_t kMaxNumberDigits = 10;

// Parses decimal digits at s[pos...]; at most maxDigits of them.
inline bool ParseDigits(const std::string& s, size_t& pos, size_t maxDigits, int64_t& value) {
    const size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (pos - start >= maxDigits) return false;
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// A holder or parameter number: decimal digits, the whole rest of the text; 0 when not one.
inline int ParseNumber(const std::string& s, int maxValue) {
    size_t pos = 0;
    int64_t v = 0;
    if (!ParseDigits(s, pos, 3, v) || pos != s.size() || v < 1 || v > maxValue) return 0;
    return static_cast<int>(v);
}

inline bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

inline std::string RemoveBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

}  // namespace qxsim
