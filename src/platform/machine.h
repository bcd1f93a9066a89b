#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

// The Windows computer the program runs on. In the emulation it is a folder
// holding machine.ini, drive_c/, services/, registry/ and run/; a program
// outside every machine gets an invalid Machine, in which no Windows path of
// drive C: resolves. On Windows it is the computer itself: always valid, its
// root and drive C: are C:\, a host path is the Windows path, and its facts
// come from the system (there is no machine.ini, services/, registry/ or run/).
class Machine {
public:
    Machine() = default;

    // Walks up from the executable's real path to the nearest folder named
    // drive_c whose parent holds machine.ini.
    static Machine discover(const std::filesystem::path& executable);
    static Machine open(const std::filesystem::path& root);

    bool valid() const { return !root_.empty(); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path driveC() const;
    // Folders of the emulation; empty on Windows, which keeps these itself.
    std::filesystem::path servicesDir() const;
    std::filesystem::path registryDir() const;
    std::filesystem::path runDir() const;

    // "C:\..." for a host path below drive_c (in the case the files have on
    // disk), "Z:\..." with the host path for anything else.
    std::string windowsPathOf(const std::filesystem::path& host) const;

    // The host path of a Windows path of drive C:, resolved component by
    // component without regard to case; C:\Windows\System32 goes to SysWOW64
    // on a 64-bit machine. Empty when the path is not on drive C: of a machine.
    std::optional<std::filesystem::path> hostPath(std::string_view windowsPath) const;

    // A key of section [system] of machine.ini; nullopt when missing (always
    // on Windows).
    std::optional<std::string> fact(std::string_view key) const;
    // On Windows: IsWow64Process, looked up at run time, says that this
    // (32-bit) program runs on 64-bit Windows.
    bool windows64() const;

private:
    explicit Machine(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

// The same resolution for many paths below one folder (unpacking an archive):
// each folder is listed once and remembered, with the entries added since.
class NoCaseResolver {
public:
    std::filesystem::path resolve(const std::filesystem::path& base,
                                  const std::vector<std::string>& components);

private:
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

// Resolves each component of `relative` below `base` without regard to case:
// an existing entry is used in its own case, a missing one keeps the given case.
std::filesystem::path resolveNoCase(const std::filesystem::path& base,
                                    const std::vector<std::string>& components);

}  // namespace plat
