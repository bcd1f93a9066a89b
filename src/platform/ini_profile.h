#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat::profile {

// The Windows private-profile functions over a host file. Texts are UTF-8 here.
// The file is in the given ANSI code page unless it begins with a byte-order
// mark (UTF-16 LE or BE, UTF-8): then it is read as Unicode, and a write keeps
// its encoding and its mark; a new file is ANSI. Section and key names match
// without regard to case, blanks around names and values are dropped, and a
// value is read up to 2047 characters.
constexpr size_t kMaxValueChars = 2047;

std::string getString(const std::filesystem::path& file, std::string_view section,
                      std::string_view key, std::string_view defaultValue = {},
                      int codePage = 1252);

// Writes or (value empty optional) deletes a key. The first write creates a
// missing file. False when the system refuses the write: the folder is
// missing, the path is a folder, or the file is read-only.
bool writeString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 const std::optional<std::string>& value, int codePage = 1252);

bool deleteSection(const std::filesystem::path& file, std::string_view section,
                   int codePage = 1252);

}  // namespace plat::profile
