#pragma once

#include <filesystem>

namespace plat {

// True when the file is the program of a running process. Windows refuses to
// delete such a file (renaming it is allowed), and the updater relies on that.
bool fileInUse(const std::filesystem::path& host);

}  // namespace plat
