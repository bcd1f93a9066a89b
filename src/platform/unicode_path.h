#pragma once

// Host paths in full Unicode. The program's texts are UTF-8 and the system
// names files in Unicode, but on Windows a std::filesystem::path made from a
// std::string reads the text in the ANSI code page, and so does the C
// library's fopen: the UTF-8 name "Πελάτες" becomes a file named "Î ÎµÎ»...".
// What string() gives back differs between C++ libraries. These keep every
// character, on both halves.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace plat {

// The path named by a UTF-8 text (a file name, a part of a path).
std::filesystem::path pathFromUtf8(std::string_view utf8);
// The path as UTF-8 text, with the system's separators.
std::string utf8Of(const std::filesystem::path& path);
// The same with '/' between the parts, as inside a ZIP archive.
std::string genericUtf8Of(const std::filesystem::path& path);

// The C library's fopen for any name; nullptr with errno set when the
// system refuses.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

}  // namespace plat
