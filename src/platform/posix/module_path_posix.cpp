#include <dlfcn.h>

#include "platform/module_path.h"

namespace plat {

std::filesystem::path moduleFileOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

}  // namespace plat
