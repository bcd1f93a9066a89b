#pragma once

#include <chrono>

namespace plat {

// Every wait of the program goes through one clock, so that tests can run the
// specified waits (seconds of polling, retries) without really sleeping.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace plat
