#pragma once

#include <cstdint>

namespace qxsim {

// Speed of one axis as the "D:" command sets it.
struct AxisSpeed {
    int64_t minPps = 500;   // start speed, pulses/s
    int64_t maxPps = 5000;  // top speed, pulses/s
    int64_t accelMs = 100;  // time from start to top speed (and back)
};

// Trapezoidal profile of one move: starts at the minimum speed, ramps to the maximum over the
// acceleration time, and ramps down symmetrically; a short move peaks lower (triangle).
class MoveProfile {
public:
    MoveProfile() = default;
    MoveProfile(const AxisSpeed& speed, int64_t distance);

    double DurationMs() const { return durationMs_; }
    // Distance covered after elapsedMs, 0..|distance|, with the sign of the distance.
    int64_t CoveredAt(double elapsedMs) const;
    // A stop at elapsedMs: the move ramps down from its speed then to the start speed over the
    // same rate, and ends there, short of its target. A move without a ramp ends at once.
    void StopAt(double elapsedMs);

private:
    double AbsCoveredAt(double t) const;
    double SpeedAt(double t) const;

    int64_t distance_ = 0;
    double v0_ = 1;     // pulses/s
    double vPeak_ = 1;  // pulses/s
    double accel_ = 0;  // pulses/s^2; 0 for constant speed
    double rampS_ = 0;  // seconds of one ramp
    double durationMs_ = 0;
    double finalAbs_ = 0;  // |distance| covered at the end
    double stopS_ = -1;    // when a stop began, seconds; -1 none
    double stopV_ = 0;     // speed when it began
    double stopCovered_ = 0;
};

}  // namespace qxsim
