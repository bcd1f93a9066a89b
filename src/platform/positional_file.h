#pragma once

// Files read and written at given offsets, by several threads at once: the
// archive's workers read pieces of one file side by side, its writer fills a
// header in after the data. Failures are errno values on both halves (the
// Windows half gives the errno of the Windows error), as the failure texts
// of the core read them.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace plat {

using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// For reading; kNoFile with `error` set when it cannot be opened.
FileHandle openForReading(const std::filesystem::path& path, int& error);
// A new file for writing, never an existing one (EEXIST).
FileHandle createNewFile(const std::filesystem::path& path, int& error);
// Up to `size` bytes at `offset`: the count read, 0 at the end of the file,
// -1 with `error` set.
std::int64_t readAt(FileHandle file, void* buffer, std::size_t size, std::uint64_t offset,
                    int& error);
// Up to `size` bytes at `offset`: the count written, -1 with `error` set.
std::int64_t writeAt(FileHandle file, const void* buffer, std::size_t size, std::uint64_t offset,
                     int& error);
// The file's size in bytes, -1 with `error` set.
std::int64_t sizeOf(FileHandle file, int& error);
// 0, or the errno of the failure (a write the system had delayed shows here).
int closeFile(FileHandle file);

// Exactly `size` bytes at `offset`: 0, the errno of a failure, or
// kEndOfFile when the file ends first.
constexpr int kEndOfFile = -1;
int readAll(FileHandle file, void* buffer, std::size_t size, std::uint64_t offset);
// All of `size` bytes at `offset`: 0 or the errno of a failure.
int writeAll(FileHandle file, const void* buffer, std::size_t size, std::uint64_t offset);

// Starts writing to the disk the `size` bytes at `offset` just written, and
// returns without waiting: a large file written in parts is then mostly on
// the disk by the time it is flushed, instead of all of it waiting for that
// flush. Only a hint: a failure shows in the flush. On Windows it does
// nothing (its cache writes dirty pages on its own within seconds).
void startWriting(FileHandle file, std::uint64_t offset, std::size_t size);

}  // namespace plat
