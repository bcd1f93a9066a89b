#include <windows.h>

#include <cerrno>

#include "platform/positional_file.h"
#include "platform/win32/errno_of.h"

namespace plat {

namespace {

HANDLE handleOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle open(const std::filesystem::path& path, DWORD access, DWORD disposition, int& error) {
    const HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = errnoOfWindowsCode(::GetLastError());
        return kNoFile;
    }
    return reinterpret_cast<FileHandle>(h);
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// One call moves at most this much.
DWORD piece(std::size_t size) {
    return size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
}

}  // namespace

FileHandle openForReading(const std::filesystem::path& path, int& error) {
    return open(path, GENERIC_READ, OPEN_EXISTING, error);
}

FileHandle createNewFile(const std::filesystem::path& path, int& error) {
    return open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, error);
}

std::int64_t readAt(FileHandle file, void* buffer, std::size_t size, std::uint64_t offset,
                    int& error) {
    OVERLAPPED o = at(offset);
    DWORD n = 0;
    if (!::ReadFile(handleOf(file), buffer, piece(size), &n, &o)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) return 0;
        error = errnoOfWindowsCode(code);
        return -1;
    }
    return n;
}

std::int64_t writeAt(FileHandle file, const void* buffer, std::size_t size, std::uint64_t offset,
                     int& error) {
    OVERLAPPED o = at(offset);
    DWORD n = 0;
    if (!::WriteFile(handleOf(file), buffer, piece(size), &n, &o)) {
        error = errnoOfWindowsCode(::GetLastError());
        return -1;
    }
    return n;
}

void startWriting(FileHandle, std::uint64_t, std::size_t) {}

std::int64_t sizeOf(FileHandle file, int& error) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(file), &size)) {
        error = errnoOfWindowsCode(::GetLastError());
        return -1;
    }
    return size.QuadPart;
}

int closeFile(FileHandle file) {
    return ::CloseHandle(handleOf(file)) ? 0 : errnoOfWindowsCode(::GetLastError());
}

}  // namespace plat
