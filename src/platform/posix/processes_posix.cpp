#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/processes.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

std::string readFirstWord(const fs::path& file, char separator) {
    std::ifstream in(file, std::ios::binary);
    std::string content;
    std::getline(in, content, separator);
    return content;
}

}  // namespace

std::vector<ProcessEntry> HostProcesses::snapshot() {
    std::vector<ProcessEntry> entries;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator("/proc", ec)) {
        const std::string name = dir.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string argv0 = readFirstWord(dir.path() / "cmdline", '\0');
        if (argv0.empty()) argv0 = readFirstWord(dir.path() / "comm", '\n');
        if (argv0.empty()) continue;
        const auto slash = argv0.find_last_of("/\\");
        ProcessEntry entry;
        entry.pid = std::stoi(name);
        entry.exeName = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool HostProcesses::terminate(int pid) {
    return pid > 0 && kill(pid, SIGKILL) == 0;
}

}  // namespace plat
