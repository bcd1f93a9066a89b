#include "platform/durable.h"

#include <system_error>

#include "platform/positional_file.h"

namespace plat {

namespace fs = std::filesystem;

int writeFileDurably(const fs::path& path, const void* data, std::size_t size) {
    fs::path temporary = path;
    temporary += ".gravando";
    std::error_code ec;
    // Left by a write that was cut: never a file anyone else relies on.
    fs::remove(temporary, ec);
    int error = 0;
    const FileHandle file = createNewFile(temporary, error);
    if (file == kNoFile) return error;
    error = writeAll(file, data, size, 0);
    if (const int closed = closeFile(file); error == 0) error = closed;
    if (error == 0) error = replaceDurably(temporary, path);
    if (error != 0) fs::remove(temporary, ec);
    return error;
}

}  // namespace plat
