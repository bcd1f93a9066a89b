#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine.h"

namespace plat {

// A lock that one process of the computer holds at a time, found by its name,
// for as long as the object lives; the system releases it when the process
// ends, however it ends. Windows has named mutexes for this.
class NamedLock {
public:
    NamedLock(const Machine& machine, std::string_view name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // False when another process holds the lock.
    bool acquired() const { return acquired_; }

private:
    std::intptr_t handle_ = -1;
    bool acquired_ = false;
};

}  // namespace plat
