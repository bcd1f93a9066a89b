#pragma once

// Files and names that survive a power cut. A rename is only a change of the
// folder, which the system may keep in memory for a while, and the data of a
// file just written may not be on the disk yet: after a cut the new name
// could be missing, or name an empty file. These calls return only when the
// disk has the data and the name. Failures are errno values on both halves,
// as in positional_file.h.

#include <cstddef>
#include <filesystem>

namespace plat {

// The file's data and size reach the disk: 0 or the errno of the failure.
int flushFile(const std::filesystem::path& file);
// The names of the folder (entries created, renamed or removed in it) reach
// the disk: 0 or the errno of the failure.
int flushFolder(const std::filesystem::path& folder);

// Renames the file `from` to `to`, which must not exist (EEXIST, nothing
// changed), after its data reached the disk; returns once the rename has
// too. 0 or the errno of the failure.
int moveDurably(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, but an existing `to` is replaced in one step: at any moment the
// name holds the old file or the new one.
int replaceDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, replacing it in one step, for a caller that flushed
// the data of `from` already (flushFile) and flushes the folder of `to` once
// for many renames (flushFolder) before anyone relies on them: at any moment
// the name holds the old file or the whole new one. 0 or the errno.
int replaceFlushedLater(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole of `data` as the file `path`, in place of what it held: written
// to `path` + ".gravando" beside it, flushed, then put in its place with
// replaceDurably. On failure `path` is as it was and the temporary is gone.
int writeFileDurably(const std::filesystem::path& path, const void* data, std::size_t size);

}  // namespace plat
