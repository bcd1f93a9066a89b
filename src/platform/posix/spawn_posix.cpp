#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/spawn.h"

extern char** environ;

namespace plat {

namespace fs = std::filesystem;

namespace {

// Everything the child needs is prepared before fork: only async-signal-safe
// calls happen between fork and exec.
struct Prepared {
    std::vector<std::string> argStore, envStore;
    std::vector<char*> argv, envp;
    std::string workDir, logFile;

    Prepared(const std::vector<std::string>& args, const fs::path& dir, const fs::path& machine,
             const fs::path& log)
        : argStore(args), workDir(dir.string()), logFile(log.string()) {
        for (char** e = environ; e && *e; ++e) {
            if (std::string_view(*e).rfind("MACHINE=", 0) != 0) envStore.emplace_back(*e);
        }
        envStore.push_back("MACHINE=" + machine.string());
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    [[noreturn]] void execInChild() {
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = logFile.empty()
                            ? open("/dev/null", O_WRONLY)
                            : open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
};

}  // namespace

int spawnDetached(const std::vector<std::string>& argv, const fs::path& workDir,
                  const fs::path& machineRoot, const fs::path& logFile) {
    if (argv.empty()) return -1;
    Prepared prepared(argv, workDir, machineRoot, logFile);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        // The grandchild gets its own session and is reparented away from us,
        // so a service outlives the program that started it.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            prepared.execInChild();
        }
        const int value = static_cast<int>(grandchild);
        ssize_t ignored = write(fds[1], &value, sizeof value);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    int pid = -1;
    if (read(fds[0], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) pid = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return pid;
}

int runAndWait(const std::vector<std::string>& argv, const fs::path& workDir,
               const fs::path& machineRoot, std::chrono::milliseconds limit) {
    if (argv.empty()) return -1;
    Prepared prepared(argv, workDir, machineRoot, {});
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        setpgid(0, 0);
        prepared.execInChild();
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool processAlive(int pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    // A zombie has ended; only its parent has not reaped it yet.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    std::getline(stat, content);
    const auto close = content.rfind(')');
    return close == std::string::npos || close + 2 >= content.size() || content[close + 2] != 'Z';
}

bool signalProcessGroup(int pid, bool killIt) {
    if (pid <= 0) return false;
    const int sig = killIt ? SIGKILL : SIGTERM;
    if (kill(-pid, sig) == 0) return true;
    return kill(pid, sig) == 0;
}

}  // namespace plat
