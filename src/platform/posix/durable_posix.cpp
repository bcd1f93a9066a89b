#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/durable.h"
#include "platform/files.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// fsync through a descriptor opened for reading, which a read-only file and a
// folder both allow.
int flushPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return errno;
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
    }
    ::close(fd);
    return error;
}

fs::path folderOf(const fs::path& p) {
    const fs::path parent = p.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// After a rename both folders hold a change: the new name and the old one gone.
int flushBothFolders(const fs::path& from, const fs::path& to) {
    if (const int e = flushFolder(folderOf(to))) return e;
    std::error_code ec;
    if (fs::equivalent(folderOf(from), folderOf(to), ec)) return 0;
    return flushFolder(folderOf(from));
}

}  // namespace

int flushFile(const fs::path& file) {
    return flushPath(file, 0);
}

int flushFolder(const fs::path& folder) {
    return flushPath(folder, O_DIRECTORY);
}

int moveDurably(const fs::path& from, const fs::path& to) {
    if (const int e = flushFile(from)) return e;
    if (!renameNoReplace(from, to)) return errno;
    return flushBothFolders(from, to);
}

int replaceFlushedLater(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int replaceDurably(const fs::path& from, const fs::path& to) {
    if (const int e = flushFile(from)) return e;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return flushBothFolders(from, to);
}

}  // namespace plat
