#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/system_error.h"

namespace plat {

// The emulation's side of GetLastError: what its failing calls record.
void setLastSystemError(std::uint32_t code);

// A missing file is ERROR_FILE_NOT_FOUND when its folder exists and
// ERROR_PATH_NOT_FOUND when the folder is missing too.
std::uint32_t notFoundCodeFor(const std::filesystem::path& host);

// Records the failure and returns false, for the `return fail(...)` of a call;
// a failure without a code of its own is a general failure, as on Windows.
inline bool fail(std::uint32_t code) {
    setLastSystemError(code != kErrorSuccess ? code : kErrorGenFailure);
    return false;
}

}  // namespace plat
