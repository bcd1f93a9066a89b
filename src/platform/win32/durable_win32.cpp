#include <cerrno>

#include "platform/durable.h"
#include "platform/win32/errno_of.h"
#include "platform/win32/wide.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

int lastErrno() {
    return errnoOfWindowsCode(GetLastError());
}

// FlushFileBuffers needs a handle with write access. A read-only file cannot
// be opened so; its data were flushed when it was written, before it was
// made read-only, and it is left as it is.
int flushHandleOf(const fs::path& path, DWORD flags) {
    win::Handle h(CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr));
    if (!h.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD a = GetFileAttributesW(path.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) return 0;
        }
        return errnoOfWindowsCode(error);
    }
    return FlushFileBuffers(h.get()) ? 0 : lastErrno();
}

// A file that another program holds open (a running program, a loaded
// library) cannot be opened for writing, but may be renamed: its data are
// not ours to flush, and the rename tells whether it can move.
int move(const fs::path& from, const fs::path& to, DWORD flags) {
    if (const int e = flushFile(from); e != 0 && e != EBUSY && e != EACCES) return e;
    // Write-through: the call returns once the new name is on the disk.
    return MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) ? 0 : lastErrno();
}

}  // namespace

int flushFile(const fs::path& file) {
    const DWORD a = GetFileAttributesW(file.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return lastErrno();
    if (a & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    return flushHandleOf(file, FILE_ATTRIBUTE_NORMAL);
}

// NTFS writes the changes of a folder to its journal; flushing the folder's
// handle asks for them now. Renames made here already waited for theirs
// (MOVEFILE_WRITE_THROUGH).
int flushFolder(const fs::path& folder) {
    const DWORD a = GetFileAttributesW(folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return lastErrno();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    const int e = flushHandleOf(folder, FILE_FLAG_BACKUP_SEMANTICS);
    // Some file systems do not flush a folder by its handle; their renames
    // were written through.
    return e == EACCES || e == EIO ? 0 : e;
}

int moveDurably(const fs::path& from, const fs::path& to) {
    return move(from, to, 0);
}

// NTFS is not known here to make a rename durable by a later flush of the
// folder's handle (some file systems ignore it): the rename is written
// through at once, as replaceDurably does, only the data's flush is the
// caller's.
int replaceFlushedLater(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastErrno();
}

int replaceDurably(const fs::path& from, const fs::path& to) {
    return move(from, to, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace plat
