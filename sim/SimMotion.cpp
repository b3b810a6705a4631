/*
 * Models one axis move as a speed ramp up from the start speed, an optional run at the top speed,
 * and a ramp down, or as a triangle when the distance is too short to reach the top speed. The
 * constructor fixes the acceleration, peak speed, ramp time and duration from the speeds and
 * signed distance. AbsCoveredAt integrates the speed over time, and CoveredAt turns that into
 * whole signed pulses. StopAt cuts a running move short, changing the duration and final distance
 * that the other methods then follow.
 */
#include "SimMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qxsim {

// Take s=100, f=1100 and accel 500 ms, so ra=0.5 s, accel_=2000 and each ramp covers 300. A move
// of d=1000 cruises and takes (1 + 400/1100) s ≈ 1363.6 ms. For d=400,
// vPeak=sqrt(10000+800000)=900, each ramp takes 0.4 s and the move takes 800 ms.
MoveProfile::MoveProfile(const AxisSpeed& speed, int64_t distance) : distance_(distance) {
    const double d = std::fabs(static_cast<double>(distance));
    const double s = std::max<double>(1, static_cast<double>(speed.minPps));
    const double f = std::max<double>(1, static_cast<double>(speed.maxPps));
    const double ra = std::max<double>(0, static_cast<double>(speed.accelMs)) / 1000.0;
    finalAbs_ = d;
    if (d == 0) return;
    if (ra <= 0 || f <= s) {
        // No ramp: the whole move runs at the top speed.
        v0_ = vPeak_ = f;
        accel_ = 0;
        rampS_ = 0;
        durationMs_ = d / f * 1000.0;
        return;
    }
    v0_ = s;
    accel_ = (f - s) / ra;
    const double rampDistance = (s + f) / 2.0 * ra;
    if (2 * rampDistance <= d) {
        vPeak_ = f;
        rampS_ = ra;
        durationMs_ = (2 * ra + (d - 2 * rampDistance) / f) * 1000.0;
    } else {
        vPeak_ = std::sqrt(s * s + accel_ * d);
        rampS_ = (vPeak_ - s) / accel_;
        durationMs_ = 2 * rampS_ * 1000.0;
    }
}

// t is in seconds here, unlike the millisecond arguments of StopAt and CoveredAt.
double MoveProfile::SpeedAt(double t) const {
    const double total = durationMs_ / 1000.0;
    if (accel_ == 0) return vPeak_;
    if (stopS_ >= 0 && t >= stopS_) return std::max(v0_, stopV_ - accel_ * (t - stopS_));
    if (t < rampS_) return v0_ + accel_ * t;
    if (t < total - rampS_) return vPeak_;
    return std::max(v0_, v0_ + accel_ * (total - t));
}

void MoveProfile::StopAt(double elapsedMs) {
    const double t = std::max(0.0, elapsedMs / 1000.0);
    const double total = durationMs_ / 1000.0;
    if (t >= total || stopS_ >= 0) return;
    if (accel_ == 0) {
        finalAbs_ = std::floor(AbsCoveredAt(t));
        durationMs_ = t * 1000.0;
        return;
    }
    // Once the move is ramping down to its own target, a stop changes nothing.
    if (t >= total - rampS_) return;  // already ramping down to the target
    stopV_ = SpeedAt(t);
    stopCovered_ = AbsCoveredAt(t);
    stopS_ = t;
    const double down = (stopV_ - v0_) / accel_;
    // The minimum keeps a stop from going past the original target.
    finalAbs_ = std::min(finalAbs_, stopCovered_ + (stopV_ + v0_) / 2 * down);
    durationMs_ = (t + down) * 1000.0;
}

double MoveProfile::AbsCoveredAt(double t) const {
    const double d = finalAbs_;
    const double total = durationMs_ / 1000.0;
    if (t <= 0) return 0;
    if (t >= total) return d;
    if (accel_ == 0) return vPeak_ * t;
    if (stopS_ >= 0 && t >= stopS_) {
        const double s = t - stopS_;
        return std::min(d, stopCovered_ + stopV_ * s - accel_ * s * s / 2);
    }
    const double ramp = v0_ * rampS_ + accel_ * rampS_ * rampS_ / 2;
    if (t < rampS_) return v0_ * t + accel_ * t * t / 2;
    const double cruiseEnd = total - rampS_;
    if (t < cruiseEnd) return ramp + vPeak_ * (t - rampS_);
    const double left = total - t;
    return d - (v0_ * left + accel_ * left * left / 2);
}

int64_t MoveProfile::CoveredAt(double elapsedMs) const {
    const double d = finalAbs_;
    // Flooring and clamping keep the count whole and within the final distance, and the sign of
    // the distance is applied last.
    const double covered = std::clamp(std::floor(AbsCoveredAt(elapsedMs / 1000.0)), 0.0, d);
    const auto n = static_cast<int64_t>(covered);
    return distance_ < 0 ? -n : n;
}

}  // namespace qxsim
