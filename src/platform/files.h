#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace plat {

// File attributes as FindFirstFile reports them.
enum FileAttribute : std::uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

struct FoundFile {
    std::string name;
    std::uint32_t attributes = 0;
    std::int64_t size = 0;
    std::chrono::system_clock::time_point modified;
};

// Read-only is the Windows attribute, kept as the missing owner write bit; it
// is checked explicitly because root would write anyway.
bool isReadOnlyFile(const std::filesystem::path& host);

// Renames a file or folder unless the target exists, as one step against
// anything else creating the target meanwhile.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The Windows file system of a machine, addressed by Windows paths of drive C:.
class FileSystem {
public:
    explicit FileSystem(const Machine& machine) : machine_(machine) {}

    std::optional<std::filesystem::path> host(std::string_view windowsPath) const {
        return machine_.hostPath(windowsPath);
    }
    bool fileExists(std::string_view path) const;
    bool directoryExists(std::string_view path) const;
    bool deleteFile(std::string_view path) const;
    // Never replaces an existing target.
    bool moveFile(std::string_view from, std::string_view to) const;
    bool copyFile(std::string_view from, std::string_view to, bool failIfExists) const;
    bool createDirectories(std::string_view path) const;
    bool deleteTree(std::string_view path) const;
    // "folder\pattern" with * and ?; "." and ".." are not listed.
    std::vector<FoundFile> find(std::string_view pattern) const;
    // Free bytes of drive C: for the user; -1 when the system cannot tell.
    std::int64_t freeBytesC() const;

private:
    const Machine& machine_;
};

}  // namespace plat
