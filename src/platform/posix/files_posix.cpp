#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/posix/last_error.h"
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
    // errno says why on every failure, for the caller's error code.
    std::error_code ec;
    const auto status = fs::symlink_status(from, ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    if (fs::is_directory(status)) {
        if (fs::exists(fs::symlink_status(to, ec))) {
            errno = EEXIST;
            return false;
        }
        fs::rename(from, to, ec);
        if (ec) errno = ec.value();
        return !ec;
    }
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        const int why = errno;
        ::unlink(to.c_str());
        errno = why;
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

// Failures record the code Windows gives for the same call: DeleteFile of a
// folder, a read-only file or a running program is access denied; a missing
// file is "file not found", or "path not found" when its folder is missing too.
bool FileSystem::deleteFile(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    if (!h) return fail(kErrorPathNotFound);
    const auto status = fs::status(*h, ec);
    if (!fs::exists(status)) return fail(notFoundCodeFor(*h));
    if (!fs::is_regular_file(status) || isReadOnlyFile(*h) || fileInUse(*h)) {
        return fail(kErrorAccessDenied);
    }
    if (!fs::remove(*h, ec)) return fail(ec ? systemCodeOf(ec) : notFoundCodeFor(*h));
    return true;
}

bool FileSystem::moveFile(std::string_view from, std::string_view to) const {
    const auto src = host(from);
    const auto dst = host(to);
    std::error_code ec;
    if (!src || !dst) return fail(kErrorPathNotFound);
    if (!fs::exists(fs::symlink_status(*src, ec))) return fail(notFoundCodeFor(*src));
    if (renameNoReplace(*src, *dst)) return true;
    const int why = errno;
    if (why == ENOENT) return fail(kErrorPathNotFound);  // the target's folder
    return fail(systemCodeOf(std::error_code(why, std::generic_category())));
}

// CopyFile refuses a folder as source or target and a read-only target, and
// with failIfExists any existing target.
bool FileSystem::copyFile(std::string_view from, std::string_view to, bool failIfExists) const {
    const auto src = host(from);
    const auto dst = host(to);
    std::error_code ec;
    if (!src || !dst) return fail(kErrorPathNotFound);
    const auto source = fs::status(*src, ec);
    if (!fs::exists(source)) return fail(notFoundCodeFor(*src));
    if (!fs::is_regular_file(source)) return fail(kErrorAccessDenied);
    const auto target = fs::status(*dst, ec);
    if (fs::exists(target)) {
        if (failIfExists) return fail(kErrorFileExists);
        if (!fs::is_regular_file(target) || isReadOnlyFile(*dst)) return fail(kErrorAccessDenied);
    } else if (!fs::is_directory(dst->parent_path(), ec)) {
        return fail(kErrorPathNotFound);
    }
    fs::copy_file(*src, *dst, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(systemCodeOf(ec));
    return true;
}

bool FileSystem::createDirectories(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    if (!h) return fail(kErrorPathNotFound);
    fs::create_directories(*h, ec);
    if (fs::is_directory(*h, ec)) return true;
    // CreateDirectory: a file of that name is "already exists"; a file in
    // place of a folder above it makes the path not found.
    return fail(fs::exists(*h, ec) ? kErrorAlreadyExists : kErrorPathNotFound);
}

bool FileSystem::deleteTree(std::string_view path) const {
    const auto h = host(path);
    std::error_code ec;
    if (!h) return fail(kErrorPathNotFound);
    if (!fs::exists(*h, ec)) return fail(notFoundCodeFor(*h));
    fs::remove_all(*h, ec);
    if (ec) return fail(systemCodeOf(ec));
    return true;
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
