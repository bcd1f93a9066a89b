#include "platform/system_error.h"
#include "platform/win32/wide.h"

namespace plat {

std::uint32_t systemCodeOf(const std::error_code& error) {
    if (!error) return kErrorSuccess;
    // std::filesystem reports Windows' own codes in the system's category.
    if (error.category() == std::system_category())
        return static_cast<std::uint32_t>(error.value());
    if (error.category() == std::generic_category()) return windowsCodeForErrno(error.value());
    return 0;
}

SystemError lastSystemError() {
    const DWORD code = GetLastError();
    return {code, systemMessage(code)};
}

std::string systemMessage(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return win::narrow(text);
}

}  // namespace plat
