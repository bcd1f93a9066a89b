#include "platform/clock.h"

#include <thread>

namespace plat {

Clock::TimePoint SystemClock::now() const {
    return std::chrono::system_clock::now();
}

void SystemClock::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace plat
