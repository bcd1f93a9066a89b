#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Windows compares names (files, INI sections and keys, services) without
// regard to case; ASCII folding is what the suite's names need.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
std::string_view trimBlanks(std::string_view text);

// Wildcard match of a file name against a pattern with * and ?, as FindFirstFile does.
bool wildcardMatchNoCase(std::string_view pattern, std::string_view name);

// Text files of the machine (update log, INI files) are in its ANSI code page;
// the program works in UTF-8 inside the platform layer.
std::string utf8ToCodePage(std::string_view utf8, int codePage);
std::string codePageToUtf8(std::string_view bytes, int codePage);

// One code point at a time: appended as UTF-8, or decoded from it (an invalid
// sequence or a surrogate gives U+FFFD and consumes one byte).
void appendUtf8(std::string& out, char32_t cp);
char32_t nextUtf8(std::string_view s, size_t& i);

std::vector<std::string> splitCommandLine(std::string_view params);

// The components of a path after its drive, split at \ and /, with "." left
// out and ".." taking the previous component away (never above the root).
std::vector<std::string> splitWindowsPath(std::string_view path);

}  // namespace plat
