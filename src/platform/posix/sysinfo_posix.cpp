#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/sysinfo.h"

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

}  // namespace plat
