#include "platform/in_use.h"
#include "platform/win32/wide.h"

namespace plat {

// In use means held by another open that does not share writing or deleting:
// the program of a running process refuses writing, a file held open
// without delete sharing refuses deleting. Both answer with a sharing
// violation. A read-only file refuses writing for its attribute alone, so it
// is asked about deleting only.
bool fileInUse(const std::filesystem::path& host) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (const DWORD access : {static_cast<DWORD>(FILE_WRITE_DATA), static_cast<DWORD>(DELETE)}) {
        const win::Handle file(CreateFileW(host.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.valid() && GetLastError() == ERROR_SHARING_VIOLATION) return true;
    }
    return false;
}

}  // namespace plat
