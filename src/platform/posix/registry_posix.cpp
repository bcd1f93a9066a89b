#include <vector>

#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitKey(std::string_view key) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : key) {
        if (c == '\\') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string canonicalRoot(std::string_view root) {
    if (equalsNoCase(root, "HKLM")) return "HKEY_LOCAL_MACHINE";
    if (equalsNoCase(root, "HKCU")) return "HKEY_CURRENT_USER";
    return asciiUpper(root);
}

}  // namespace

bool Registry::keyExists(std::string_view root, std::string_view subKey) const {
    if (!machine_.valid()) return false;
    const auto parts = splitKey(subKey);
    const std::string rootName = canonicalRoot(root);
    if (rootName == "HKEY_LOCAL_MACHINE" && parts.size() == 4 && equalsNoCase(parts[0], "SYSTEM") &&
        equalsNoCase(parts[1], "CurrentControlSet") && equalsNoCase(parts[2], "Services")) {
        std::error_code ec;
        return fs::is_regular_file(resolveNoCase(machine_.servicesDir(), {parts[3] + ".ini"}), ec);
    }
    std::error_code ec;
    return fs::is_directory(resolveNoCase(machine_.registryDir() / rootName, parts), ec);
}

bool Registry::canOpen(std::string_view root, std::string_view subKey, bool write) const {
    if (!keyExists(root, subKey)) return false;
    return !write || SystemInfo(machine_).isAdmin();
}

}  // namespace plat
