#pragma once

#include <filesystem>

namespace plat {

// The file of the program or library that holds `address` (give a function
// of that module): how a library finds the files that lie beside it. Empty
// when the system cannot tell.
std::filesystem::path moduleFileOf(const void* address);

}  // namespace plat
