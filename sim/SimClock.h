#pragma once

#include <chrono>
#include <cstdint>

namespace qxsim {

// Time source of the simulated controller, in milliseconds. Tests drive a manual clock;
// the executable uses the monotonic clock.
class ISimClock {
public:
    virtual ~ISimClock() = default;
    virtual int64_t NowMs() const = 0;
};

class ManualClock : public ISimClock {
public:
    int64_t NowMs() const override { return now_; }
    void Advance(int64_t ms) { now_ += ms; }

private:
    int64_t now_ = 0;
};

class SteadyClock : public ISimClock {
public:
    int64_t NowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace qxsim
