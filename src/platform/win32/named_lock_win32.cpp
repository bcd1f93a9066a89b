#include "platform/named_lock.h"
#include "platform/win32/wide.h"

namespace plat {

// A named semaphore of one unit in the global namespace, so that one holder
// counts for every session of the computer. A mutex would let a second
// holder in the same thread in (it counts recursion); the semaphore refuses
// it, as the emulation does. The system closes the handles of a process that
// ends, however it ends, and a semaphore nobody holds a handle to is gone:
// the next one to ask creates it free.
NamedLock::NamedLock(const Machine& /*machine*/, std::string_view name) {
    const std::wstring fullName = L"Global\\" + win::widen(name);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, fullName.c_str());
    // Only another holder refuses the lock: a name the system will not give
    // leaves the program as it was before there was a lock.
    acquired_ = true;
    if (!semaphore) return;
    if (WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) {
        acquired_ = false;
        CloseHandle(semaphore);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(semaphore);
}

NamedLock::~NamedLock() {
    if (handle_ == -1) return;
    HANDLE semaphore = reinterpret_cast<HANDLE>(handle_);
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
}

}  // namespace plat
