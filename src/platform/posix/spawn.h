#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// Starts a program detached from the caller (its own session, not a child
// the caller must reap), in `workDir`, with MACHINE set to `machineRoot`.
// Output goes to `logFile` when given. Returns the pid, or -1.
int spawnDetached(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                  const std::filesystem::path& machineRoot,
                  const std::filesystem::path& logFile = {});

// Runs a program and waits at most `limit` for its exit code; -1 on failure or
// when the limit passes (the program is then killed).
int runAndWait(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
               const std::filesystem::path& machineRoot, std::chrono::milliseconds limit);

bool processAlive(int pid);
bool signalProcessGroup(int pid, bool kill);

}  // namespace plat
