#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/positional_file.h"

namespace plat {

FileHandle openForReading(const std::filesystem::path& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) error = errno;
    return fd < 0 ? kNoFile : fd;
}

FileHandle createNewFile(const std::filesystem::path& path, int& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) error = errno;
    return fd < 0 ? kNoFile : fd;
}

std::int64_t readAt(FileHandle file, void* buffer, std::size_t size, std::uint64_t offset,
                    int& error) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = errno;
        return -1;
    }
}

std::int64_t writeAt(FileHandle file, const void* buffer, std::size_t size, std::uint64_t offset,
                     int& error) {
    for (;;) {
        const ssize_t n =
            ::pwrite(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = errno;
        return -1;
    }
}

std::int64_t sizeOf(FileHandle file, int& error) {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) {
        error = errno;
        return -1;
    }
    return st.st_size;
}

void startWriting(FileHandle file, std::uint64_t offset, std::size_t size) {
    ::sync_file_range(static_cast<int>(file), static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
}

int closeFile(FileHandle file) {
    return ::close(static_cast<int>(file)) == 0 ? 0 : errno;
}

}  // namespace plat
