#include "platform/services.h"

#include <fstream>

#include "platform/ini_profile.h"
#include "platform/spawn.h"
#include "platform/text.h"

namespace plat {

namespace fs = std::filesystem;

struct MachineServices::Definition {
    std::string name;  // in the case of its file
    std::string start, ready, stop;
    fs::path pidFile, stoppingFile, logFile;
};

namespace {

constexpr auto kReadyLimit = std::chrono::seconds(10);

int readPid(const fs::path& file) {
    std::ifstream in(file);
    int pid = -1;
    if (!(in >> pid)) return -1;
    return pid;
}

}  // namespace

bool MachineServices::load(std::string_view name, Definition& out) const {
    if (!machine_.valid() || name.empty() || name.find_first_of("/\\") != std::string_view::npos) {
        return false;
    }
    const fs::path file = resolveNoCase(machine_.servicesDir(), {std::string(name) + ".ini"});
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    out.name = file.stem().string();
    out.start = profile::getString(file, "service", "start", {}, 65001);
    out.ready = profile::getString(file, "service", "ready", {}, 65001);
    out.stop = profile::getString(file, "service", "stop", {}, 65001);
    out.pidFile = machine_.runDir() / (out.name + ".pid");
    out.stoppingFile = machine_.runDir() / (out.name + ".stopping");
    out.logFile = machine_.runDir() / (out.name + ".log");
    return true;
}

ServiceStatus MachineServices::query(std::string_view name) {
    Definition def;
    ServiceStatus status;
    if (!load(name, def)) return status;
    std::error_code ec;
    const int pid = readPid(def.pidFile);
    if (pid <= 0 || !processAlive(pid)) {
        fs::remove(def.pidFile, ec);
        fs::remove(def.stoppingFile, ec);
        status.state = kServiceStopped;
        return status;
    }
    status.waitHintMs = 1000;
    if (fs::exists(def.stoppingFile, ec)) {
        status.state = kServiceStopPending;
    } else if (!def.ready.empty() && runAndWait({"/bin/sh", "-c", def.ready}, machine_.root(),
                                                machine_.root(), kReadyLimit) != 0) {
        status.state = kServiceStartPending;
    } else {
        status.state = kServiceRunning;
        status.waitHintMs = 0;
    }
    return status;
}

bool MachineServices::requestStart(std::string_view name) {
    Definition def;
    if (!load(name, def) || query(name).state != kServiceStopped || def.start.empty()) return false;
    std::error_code ec;
    fs::create_directories(machine_.runDir(), ec);
    const int pid =
        spawnDetached({"/bin/sh", "-c", def.start}, machine_.root(), machine_.root(), def.logFile);
    if (pid <= 0) return false;
    std::ofstream(def.pidFile) << pid << "\n";
    return true;
}

bool MachineServices::requestStop(std::string_view name) {
    Definition def;
    if (!load(name, def)) return false;
    const int state = query(name).state;
    if (state != kServiceRunning && state != kServiceStartPending) return false;
    std::ofstream(def.stoppingFile) << "stop\n";
    if (!def.stop.empty()) {
        return spawnDetached({"/bin/sh", "-c", def.stop}, machine_.root(), machine_.root(),
                             def.logFile) > 0;
    }
    return signalProcessGroup(readPid(def.pidFile), false);
}

}  // namespace plat
