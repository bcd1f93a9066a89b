#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/sysinfo.h"
#include "platform/text.h"

namespace plat {

std::string hostName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

bool hostUserIsRoot() {
    return geteuid() == 0;
}

bool hostHasDefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination;
        if (fields >> iface >> destination && destination == "00000000") return true;
    }
    return false;
}

unsigned usableCores() {
    // A set sized for any machine: the fixed cpu_set_t stops at 1024 CPUs.
    for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int r = sched_getaffinity(0, size, set);
        const int count = r == 0 ? CPU_COUNT_S(size, set) : 0;
        const bool tooSmall = r != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (r == 0) return count > 0 ? static_cast<unsigned>(count) : 1;
        if (!tooSmall) break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

RegionalSettings regionalSettingsFor(std::string_view localeName) {
    const std::string name = asciiLower(trimBlanks(localeName));
    RegionalSettings r;  // pt_BR
    if (name == "en_us") {
        r = {"M/d/yyyy", "h:mm:ss tt", ".", ","};
    } else if (name == "en_gb") {
        r = {"dd/MM/yyyy", "HH:mm:ss", ".", ","};
    } else if (name == "de_de") {
        r = {"dd.MM.yyyy", "HH:mm:ss", ",", "."};
    } else if (name == "fr_fr") {
        r = {"dd/MM/yyyy", "HH:mm:ss", ",", "\u00a0"};
    } else if (name == "es_es" || name == "pt_pt") {
        r = {"dd/MM/yyyy", "HH:mm:ss", ",", "."};
    }
    return r;
}

bool SystemInfo::flag(std::string_view key, bool hostDefault) const {
    const auto value = machine_.fact(key);
    if (!value) return hostDefault;
    return trimBlanks(*value) == "1";
}

std::string SystemInfo::computerName() const {
    if (const auto name = machine_.fact("computer_name")) return std::string(trimBlanks(*name));
    std::string name = asciiUpper(hostName());
    if (name.size() > 15) name.resize(15);
    return name;
}

bool SystemInfo::isAdmin() const {
    return flag("admin", hostUserIsRoot());
}

bool SystemInfo::internetConnected() const {
    if (machine_.fact("internet")) return flag("internet", false);
    return hostHasDefaultRoute();
}

RegionalSettings SystemInfo::regional() const {
    return regionalSettingsFor(machine_.fact("locale").value_or("pt_BR"));
}

int SystemInfo::ansiCodePage() const {
    const auto value = machine_.fact("ansi_codepage");
    if (!value) return 1252;
    try {
        return std::stoi(std::string(trimBlanks(*value)));
    } catch (...) {
        return 1252;
    }
}

}  // namespace plat
