// Windows paths are UTF-16 in std::filesystem::path: the text is widened and
// narrowed as UTF-8 by the system, never through the ANSI code page.
#include <cstring>

#include "platform/unicode_path.h"
#include "platform/win32/wide.h"

namespace plat {

namespace fs = std::filesystem;

fs::path pathFromUtf8(std::string_view utf8) {
    return fs::path(win::widen(utf8));
}

std::string utf8Of(const fs::path& path) {
    return win::narrow(path.native());
}

std::string genericUtf8Of(const fs::path& path) {
    return win::narrow(path.generic_wstring());
}

std::FILE* openFile(const fs::path& path, const char* mode) {
    // The mode is ASCII ("rb", "wb"): widened character by character.
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace plat
