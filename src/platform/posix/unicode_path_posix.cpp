// The emulation's file names are the bytes of their UTF-8 text.
#include "platform/unicode_path.h"

namespace plat {

namespace fs = std::filesystem;

fs::path pathFromUtf8(std::string_view utf8) {
    return fs::path(std::string(utf8));
}

std::string utf8Of(const fs::path& path) {
    return path.native();
}

std::string genericUtf8Of(const fs::path& path) {
    return path.generic_string();
}

std::FILE* openFile(const fs::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace plat
