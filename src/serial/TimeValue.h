#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cmath>

// A time value (a fraction of a day) as whole milliseconds for a deadline. Time-outs come from
// the settings file and may be anything: beyond any real wait one counts as the longest wait, and
// what is not a positive number as none, so that now plus the result cannot overflow.
constexpr double kLongestWaitMs = 1e12;  // about thirty years

inline qint64 TimeValueToMs(double timeValue) {
    const double ms = timeValue * 86400.0 * 1000.0;
    if (!(ms > 0)) return 0;
    return std::llround(std::min(ms, kLongestWaitMs));
}
