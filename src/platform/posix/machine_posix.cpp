#include <vector>

#include "platform/ini_profile.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace plat {

namespace fs = std::filesystem;

fs::path resolveNoCase(const fs::path& base, const std::vector<std::string>& components) {
    fs::path current = base;
    for (const auto& component : components) {
        fs::path next = current / component;
        std::error_code ec;
        if (!fs::exists(next, ec) && fs::is_directory(current, ec)) {
            for (const auto& entry : fs::directory_iterator(current, ec)) {
                if (equalsNoCase(entry.path().filename().string(), component)) {
                    next = entry.path();
                    break;
                }
            }
        }
        current = next;
    }
    return current;
}

fs::path NoCaseResolver::resolve(const fs::path& base, const std::vector<std::string>& components) {
    fs::path current = base;
    for (const auto& component : components) {
        auto [it, fresh] = listings_.try_emplace(current.string());
        auto& listing = it->second;
        if (fresh) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(current, ec)) {
                const std::string name = entry.path().filename().string();
                listing.emplace(asciiLower(name), name);
            }
        }
        const auto [found, added] = listing.emplace(asciiLower(component), component);
        current /= found->second;
    }
    return current;
}

fs::path Machine::driveC() const {
    return root_ / "drive_c";
}

fs::path Machine::servicesDir() const {
    return root_ / "services";
}

fs::path Machine::registryDir() const {
    return root_ / "registry";
}

fs::path Machine::runDir() const {
    return root_ / "run";
}

Machine Machine::discover(const fs::path& executable) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(executable, ec);
    if (ec) p = executable;
    for (fs::path dir = p.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (dir.filename() == "drive_c" &&
            fs::is_regular_file(dir.parent_path() / "machine.ini", ec)) {
            return Machine(dir.parent_path());
        }
        if (dir == dir.root_path()) break;
    }
    return Machine();
}

Machine Machine::open(const fs::path& root) {
    std::error_code ec;
    return Machine(fs::absolute(root, ec));
}

std::string Machine::windowsPathOf(const fs::path& host) const {
    std::error_code ec;
    const fs::path absolute = fs::weakly_canonical(host, ec);
    if (valid()) {
        const fs::path drive = fs::weakly_canonical(driveC(), ec);
        const fs::path rel = absolute.lexically_relative(drive);
        if (!rel.empty() && *rel.begin() != "..") {
            std::string out = "C:";
            for (const auto& part : rel) {
                if (part == ".") continue;
                out += "\\" + part.string();
            }
            return out == "C:" ? "C:\\" : out;
        }
    }
    std::string out = "Z:";
    for (const auto& part : absolute.relative_path()) out += "\\" + part.string();
    return out;
}

std::optional<fs::path> Machine::hostPath(std::string_view windowsPath) const {
    if (!valid()) return std::nullopt;
    if (windowsPath.size() < 2 || windowsPath[1] != ':' ||
        (windowsPath[0] != 'c' && windowsPath[0] != 'C')) {
        return std::nullopt;
    }
    auto parts = splitWindowsPath(windowsPath.substr(2));
    if (windows64() && parts.size() >= 2 && equalsNoCase(parts[0], "windows") &&
        equalsNoCase(parts[1], "system32")) {
        parts[1] = "SysWOW64";
    }
    return resolveNoCase(driveC(), parts);
}

std::optional<std::string> Machine::fact(std::string_view key) const {
    if (!valid()) return std::nullopt;
    // A sentinel default tells a missing key from an empty one.
    static constexpr std::string_view kMissing = "\x01missing\x01";
    const std::string value =
        profile::getString(root_ / "machine.ini", "system", key, kMissing, 65001);
    if (value == kMissing) return std::nullopt;
    return value;
}

bool Machine::windows64() const {
    const auto value = fact("windows64");
    return !value || trimBlanks(*value) != "0";
}

}  // namespace plat
