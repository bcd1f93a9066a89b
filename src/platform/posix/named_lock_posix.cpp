#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "platform/named_lock.h"

namespace plat {

namespace fs = std::filesystem;

// The lock is an flock on run/NAME.lock of the machine. The file stays when
// the lock is released: removing it would let two processes lock two
// different files of the same name.
NamedLock::NamedLock(const Machine& machine, std::string_view name) {
    // Outside every machine there is no computer to share, nor anything the
    // program could touch.
    if (!machine.valid()) {
        acquired_ = true;
        return;
    }
    std::error_code ec;
    fs::create_directories(machine.runDir(), ec);
    const fs::path file = machine.runDir() / (std::string(name) + ".lock");
    // Only another holder refuses the lock: a run folder that cannot take the
    // file leaves the program as it was before there was a lock.
    acquired_ = true;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        acquired_ = errno != EWOULDBLOCK;
        ::close(fd);
        return;
    }
    handle_ = fd;
}

NamedLock::~NamedLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace plat
