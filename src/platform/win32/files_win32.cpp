#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

DWORD attributesOf(const fs::path& host) {
    return GetFileAttributesW(host.c_str());
}

bool noPath() {
    SetLastError(kErrorPathNotFound);
    return false;
}

std::chrono::system_clock::time_point timeOf(const FILETIME& ft) {
    // FILETIME counts 100 ns steps from 1601; the system clock from 1970.
    constexpr std::int64_t kFrom1601To1970 = 116444736000000000LL;
    const std::int64_t ticks =
        (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds((ticks - kFrom1601To1970) * 100)));
}

// Deletes a file whatever its read-only attribute, as a tree deletion does.
bool deleteAnyFile(const fs::path& file, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(file.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    return DeleteFileW(file.c_str());
}

// Depth first; a junction or link to a folder is removed, never followed.
bool deleteFolderTree(const fs::path& folder) {
    WIN32_FIND_DATAW data;
    const std::wstring pattern = folder.wstring() + L"\\*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        bool ok = true;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const fs::path entry = folder / name;
            const DWORD a = data.dwFileAttributes;
            if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
                ok = deleteFolderTree(entry);
            } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
                ok = RemoveDirectoryW(entry.c_str());
            } else {
                ok = deleteAnyFile(entry, a);
            }
        } while (ok && FindNextFileW(search, &data));
        const DWORD error = GetLastError();
        FindClose(search);
        if (!ok) {
            SetLastError(error);
            return false;
        }
    }
    return RemoveDirectoryW(folder.c_str());
}

}  // namespace

bool isReadOnlyFile(const fs::path& host) {
    const DWORD a = attributesOf(host);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
           (a & FILE_ATTRIBUTE_READONLY);
}

bool renameNoReplace(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), 0);
}

bool FileSystem::fileExists(std::string_view path) const {
    const auto h = host(path);
    if (!h) return false;
    const DWORD a = attributesOf(*h);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystem::directoryExists(std::string_view path) const {
    const auto h = host(path);
    if (!h) return false;
    const DWORD a = attributesOf(*h);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystem::deleteFile(std::string_view path) const {
    const auto h = host(path);
    return h ? DeleteFileW(h->c_str()) : noPath();
}

// MoveFile: a file may go to another drive by copying; nothing is replaced.
bool FileSystem::moveFile(std::string_view from, std::string_view to) const {
    const auto src = host(from);
    const auto dst = host(to);
    if (!src || !dst) return noPath();
    return MoveFileExW(src->c_str(), dst->c_str(), MOVEFILE_COPY_ALLOWED);
}

bool FileSystem::copyFile(std::string_view from, std::string_view to, bool failIfExists) const {
    const auto src = host(from);
    const auto dst = host(to);
    if (!src || !dst) return noPath();
    return CopyFileW(src->c_str(), dst->c_str(), failIfExists);
}

// One folder at a time from the drive down. A folder that exists is passed;
// a file in place of a folder above makes the next step fail with "path not
// found", a file at the end fails as "already exists".
bool FileSystem::createDirectories(std::string_view path) const {
    const auto h = host(path);
    if (!h) return noPath();
    fs::path current = h->root_path();
    for (const auto& part : h->relative_path()) {
        current /= part;
        if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    const DWORD a = attributesOf(*h);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
    SetLastError(kErrorAlreadyExists);
    return false;
}

bool FileSystem::deleteTree(std::string_view path) const {
    const auto h = host(path);
    if (!h) return noPath();
    const DWORD a = attributesOf(*h);
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return deleteAnyFile(*h, a);
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(h->c_str());
    return deleteFolderTree(*h);
}

// The system narrows the listing by the pattern, but it also matches the
// short 8.3 names (*.exe finds f.exee as F~1.EXE): each long name is checked
// against the pattern again.
std::vector<FoundFile> FileSystem::find(std::string_view pattern) const {
    std::vector<FoundFile> found;
    const auto cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos) return found;
    const auto folder = host(pattern.substr(0, cut));
    const std::string_view namePattern = pattern.substr(cut + 1);
    if (!folder) return found;
    const std::wstring query = folder->wstring() + L"\\" + win::widen(namePattern);
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(query.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string name = win::narrow(data.cFileName);
        if (name == "." || name == ".." || !wildcardMatchNoCase(namePattern, name)) continue;
        FoundFile f;
        f.name = name;
        f.attributes = data.dwFileAttributes;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            f.size = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        }
        f.modified = timeOf(data.ftLastWriteTime);
        found.push_back(std::move(f));
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

std::int64_t FileSystem::freeBytesC() const {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(L"C:\\", &available, nullptr, nullptr)) return -1;
    return static_cast<std::int64_t>(available.QuadPart);
}

}  // namespace plat
