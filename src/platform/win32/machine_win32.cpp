#include <vector>

#include "platform/machine.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

fs::path computerRoot() {
    return fs::path(L"C:\\");
}

// The suite's programs and libraries are 32-bit: the system folder they use on
// 64-bit Windows is SysWOW64, where Windows itself sends the shipped 32-bit
// updater. The 64-bit build is sent there by hand to do the same.
bool isSystem32(const std::vector<std::string>& parts) {
#if defined(_WIN64)
    return parts.size() >= 2 && equalsNoCase(parts[0], "Windows") &&
           equalsNoCase(parts[1], "System32");
#else
    (void)parts;
    return false;
#endif
}

}  // namespace

// Windows compares names without regard to case itself: the path is joined
// as given and the file system finds the entry in whatever case it has.
fs::path resolveNoCase(const fs::path& base, const std::vector<std::string>& components) {
    fs::path current = base;
    for (const auto& component : components) current /= win::widen(component);
    return current;
}

fs::path NoCaseResolver::resolve(const fs::path& base, const std::vector<std::string>& components) {
    return resolveNoCase(base, components);
}

Machine Machine::discover(const fs::path& /*executable*/) {
    return Machine(computerRoot());
}

Machine Machine::open(const fs::path& /*root*/) {
    return Machine(computerRoot());
}

fs::path Machine::driveC() const {
    return root_;
}

fs::path Machine::servicesDir() const {
    return {};
}

fs::path Machine::registryDir() const {
    return {};
}

fs::path Machine::runDir() const {
    return {};
}

// The full Windows path in the case the caller gave it. Under Wine a Unix
// path (the database server's data folder) comes back as the drive path
// Windows programs see: Wine's GetFullPathNameW maps it.
std::string Machine::windowsPathOf(const fs::path& host) const {
    const std::wstring given = host.wstring();
    const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return win::narrow(given);
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    full.resize(written);
    return win::narrow(full);
}

// Only drive C: belongs to the machine, as in the emulation; the system
// itself redirects C:\Windows\System32 of a 32-bit program to SysWOW64.
std::optional<fs::path> Machine::hostPath(std::string_view windowsPath) const {
    if (windowsPath.size() < 2 || windowsPath[1] != ':' ||
        (windowsPath[0] != 'c' && windowsPath[0] != 'C')) {
        return std::nullopt;
    }
    std::wstring out = L"C:";
    std::vector<std::string> parts = splitWindowsPath(windowsPath.substr(2));
    if (isSystem32(parts)) parts[1] = "SysWOW64";
    for (const auto& part : parts) out += L"\\" + win::widen(part);
    if (out.size() == 2) out += L"\\";
    return fs::path(out);
}

std::optional<std::string> Machine::fact(std::string_view /*key*/) const {
    return std::nullopt;
}

// IsWow64Process is missing on old Windows: looked up at run time, and
// missing or failing means 32-bit Windows.
bool Machine::windows64() const {
#if defined(_WIN64)
    return true;  // a 64-bit program runs on 64-bit Windows only
#else
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return false;
    // Through the generic function type, which converts to any other.
    const auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
#endif
}

}  // namespace plat
