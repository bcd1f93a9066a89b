#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace plat {

// The fixed file version (major, minor, release, build) of the version
// resource of a Windows PE file; nullopt when the file has none or is not PE.
std::optional<std::array<std::uint16_t, 4>> readFileVersion(const std::filesystem::path& file);

}  // namespace plat
