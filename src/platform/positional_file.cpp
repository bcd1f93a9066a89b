#include "platform/positional_file.h"

namespace plat {

int readAll(FileHandle file, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* destino = static_cast<unsigned char*>(buffer);
    std::size_t feito = 0;
    while (feito < size) {
        int error = 0;
        const std::int64_t n = readAt(file, destino + feito, size - feito, offset + feito, error);
        if (n < 0) return error;
        if (n == 0) return kEndOfFile;
        feito += static_cast<std::size_t>(n);
    }
    return 0;
}

int writeAll(FileHandle file, const void* buffer, std::size_t size, std::uint64_t offset) {
    const auto* origem = static_cast<const unsigned char*>(buffer);
    std::size_t feito = 0;
    while (feito < size) {
        int error = 0;
        const std::int64_t n = writeAt(file, origem + feito, size - feito, offset + feito, error);
        if (n < 0) return error;
        feito += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace plat
