#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/shell.h"
#include "platform/win32/wide.h"

namespace plat {

// ShellExecute with the verb "Open", no working folder, the desktop window as
// owner; its return value is the code (above 32 for success).
int Shell::execute(std::string_view file, std::string_view params, int showMode) {
    const std::wstring wideFile = win::widen(file);
    const std::wstring wideParams = win::widen(params);
    const HINSTANCE result =
        ShellExecuteW(GetDesktopWindow(), L"open", wideFile.c_str(),
                      wideParams.empty() ? nullptr : wideParams.c_str(), nullptr, showMode);
    return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

int Shell::runHidden(std::string_view file, std::string_view params) {
    const std::wstring wideFile = win::widen(file);
    const std::wstring wideParams = win::widen(params);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wideFile.c_str();
    info.lpParameters = wideParams.empty() ? nullptr : wideParams.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return -1;
    // A document handed to a program already running has no process of its own.
    if (!info.hProcess) return 0;
    const win::Handle process(info.hProcess);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return -1;
    return static_cast<int>(code);
}

}  // namespace plat
