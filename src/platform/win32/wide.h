#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace plat::win {

// The program's texts are UTF-8; the Windows API is called with its
// wide-character functions.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The host path of a Windows path is the Windows path itself.
inline std::filesystem::path hostOf(std::string_view windowsPath) {
    return std::filesystem::path(widen(windowsPath));
}

// A handle closed when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.h_;
            other.h_ = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    // Closing keeps the error of the call that failed before it.
    void reset() {
        if (valid()) {
            const DWORD error = GetLastError();
            CloseHandle(h_);
            SetLastError(error);
        }
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace plat::win
