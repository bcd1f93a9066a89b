#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "platform/processes.h"
#include "platform/win32/wide.h"

namespace plat {

std::vector<ProcessEntry> HostProcesses::snapshot() {
    std::vector<ProcessEntry> entries;
    const win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.valid()) return entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap.get(), &entry); more;
         more = Process32NextW(snap.get(), &entry)) {
        entries.push_back({static_cast<int>(entry.th32ProcessID), win::narrow(entry.szExeFile)});
    }
    return entries;
}

// Ends the process with exit code 0; it does not wait for the end. A process
// that has already ended is nothing to end, even while the system still
// keeps its object.
bool HostProcesses::terminate(int pid) {
    if (pid <= 0) return false;
    const win::Handle process(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process.valid()) return false;
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return TerminateProcess(process.get(), 0);
}

}  // namespace plat
