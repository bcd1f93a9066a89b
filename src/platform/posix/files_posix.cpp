#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/text.h"

namespace plat {

namespace fs = std::filesystem;

// The check for the target and the rename are one step: a file that appears
// at the target meanwhile is never replaced. File systems without the atomic
// rename get a hard link and the removal of the old name, which also fails on
// an existing target; folders cannot be linked and are renamed after a check.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    std::error_code ec;
    const auto status = fs::symlink_status(from, ec);
    if (ec) return false;
    if (fs::is_directory(status)) {
        if (fs::exists(fs::symlink_status(to, ec))) return false;
        fs::rename(from, to, ec);
        return !ec;
    }
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool isReadOnlyFile(const fs::path& host) {
    std::error_code ec;
    const auto status = fs::status(host, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool FileSystem::fileExists(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    return h && fs::is_regular_file(*h, ec);
}

bool FileSystem::directoryExists(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    return h && fs::is_directory(*h, ec);
}

bool FileSystem::deleteFile(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    if (!h || !fs::is_regular_file(*h, ec) || isReadOnlyFile(*h) || fileInUse(*h)) return false;
    return fs::remove(*h, ec) && !ec;
}

bool FileSystem::moveFile(std::string_view from, std::string_view to) const {
    const auto src = host(from);
    const auto dst = host(to);
    return src && dst && renameNoReplace(*src, *dst);
}

bool FileSystem::copyFile(std::string_view from, std::string_view to, bool failIfExists) const {
    const auto src = host(from);
    const auto dst = host(to);
    std::error_code ec;
    if (!src || !dst || !fs::is_regular_file(*src, ec)) return false;
    if (fs::exists(*dst, ec) && (failIfExists || isReadOnlyFile(*dst))) return false;
    fs::copy_file(*src, *dst, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool FileSystem::createDirectories(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    if (!h) return false;
    fs::create_directories(*h, ec);
    return fs::is_directory(*h, ec);
}

bool FileSystem::deleteTree(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    if (!h || !fs::exists(*h, ec)) return false;
    fs::remove_all(*h, ec);
    return !ec;
}

std::vector<FoundFile> FileSystem::find(std::string_view pattern) const {
    std::vector<FoundFile> found;
    const auto cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos) return found;
    const auto folder = host(pattern.substr(0, cut));
    const std::string_view namePattern = pattern.substr(cut + 1);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return found;
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!wildcardMatchNoCase(namePattern, name)) continue;
        FoundFile f;
        f.name = name;
        const auto status = entry.status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) {
            f.attributes |= kAttrDirectory;
        } else {
            f.attributes |= kAttrArchive;
            f.size = static_cast<std::int64_t>(entry.file_size(ec));
        }
        if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
            f.attributes |= kAttrReadOnly;
        }
        if (!name.empty() && name.front() == '.') f.attributes |= kAttrHidden;
        f.modified = std::chrono::file_clock::to_sys(entry.last_write_time(ec));
        found.push_back(std::move(f));
    }
    return found;
}

std::int64_t FileSystem::freeBytesC() const {
    if (const auto configured = machine_.fact("free_bytes_c")) {
        try {
            return std::stoll(std::string(trimBlanks(*configured)));
        } catch (...) {
            return -1;
        }
    }
    std::error_code ec;
    if (!machine_.valid()) return -1;
    const auto space = fs::space(machine_.driveC(), ec);
    if (ec) return -1;
    return static_cast<std::int64_t>(space.available);
}

}  // namespace plat
