#include <algorithm>
#include <fstream>

#include "platform/ini_profile.h"
#include "platform/posix/last_error.h"
#include "platform/posix/spawn.h"
#include "platform/services.h"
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
constexpr auto kWaitHint = std::chrono::milliseconds(1000);

// A pending Windows service raises its check point as it makes progress, and
// callers take a check point that goes back as the end of that progress.
// Here the progress is the time the pending state has lasted, since its
// marker file was written: one step per wait hint.
unsigned checkPointSince(const fs::path& marker) {
    std::error_code ec;
    const auto since = fs::last_write_time(marker, ec);
    if (ec) return 1;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        fs::file_time_type::clock::now() - since);
    return 1 + static_cast<unsigned>(std::max<long long>(0, elapsed.count()) / kWaitHint.count());
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

int readPid(const fs::path& file) {
    std::ifstream in(file);
    int pid = -1;
    if (!(in >> pid)) return -1;
    return pid;
}

// The service manager refuses names that are empty or hold a slash or a
// backslash before it looks for the service.
bool validServiceName(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

bool MachineServices::load(std::string_view name, Definition& out) const {
    if (!machine_.valid() || !validServiceName(name)) return false;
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
    status.waitHintMs = static_cast<unsigned>(kWaitHint.count());
    if (fs::exists(def.stoppingFile, ec)) {
        status.state = kServiceStopPending;
        status.checkPoint = checkPointSince(def.stoppingFile);
    } else if (!def.ready.empty() && runAndWait({"/bin/sh", "-c", def.ready}, machine_.root(),
                                                machine_.root(), kReadyLimit) != 0) {
        status.state = kServiceStartPending;
        status.checkPoint = checkPointSince(def.pidFile);
    } else {
        status.state = kServiceRunning;
        status.waitHintMs = 0;
    }
    return status;
}

// Refusals carry the service manager's codes: no such service, already
// running (or pending), not started, and a service that cannot start.
bool MachineServices::requestStart(std::string_view name) {
    Definition def;
    if (!validServiceName(name)) return fail(kErrorInvalidName);
    if (!load(name, def)) return fail(kErrorServiceDoesNotExist);
    if (query(name).state != kServiceStopped) return fail(kErrorServiceAlreadyRunning);
    if (def.start.empty()) return fail(kErrorServiceRequestTimeout);
    std::error_code ec;
    fs::create_directories(machine_.runDir(), ec);
    const int pid =
        spawnDetached({"/bin/sh", "-c", def.start}, machine_.root(), machine_.root(), def.logFile);
    if (pid <= 0) return fail(kErrorServiceRequestTimeout);
    std::ofstream(def.pidFile) << pid << "\n";
    return true;
}

bool MachineServices::requestStop(std::string_view name) {
    Definition def;
    if (!validServiceName(name)) return fail(kErrorInvalidName);
    if (!load(name, def)) return fail(kErrorServiceDoesNotExist);
    const int state = query(name).state;
    if (state == kServiceStopped) return fail(kErrorServiceNotActive);
    if (state != kServiceRunning && state != kServiceStartPending) {
        return fail(kErrorServiceCannotAcceptControl);
    }
    std::ofstream(def.stoppingFile) << "stop\n";
    if (!def.stop.empty()) {
        // A stop command that fails is a service refusing to stop: it leaves
        // stop pending and runs on, as a Windows service reports running again.
        const std::string command =
            "(" + def.stop + "\n) || rm -f -- " + shellQuoted(def.stoppingFile.string());
        return spawnDetached({"/bin/sh", "-c", command}, machine_.root(), machine_.root(),
                             def.logFile) > 0;
    }
    return signalProcessGroup(readPid(def.pidFile), false);
}

}  // namespace plat
