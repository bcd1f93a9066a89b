#include <fstream>

#include "platform/in_use.h"
#include "platform/posix/last_error.h"
#include "platform/posix/spawn.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

std::string fileNamePart(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

int Shell::execute(std::string_view file, std::string_view params, int /*showMode*/) {
    const std::string name = fileNamePart(file);
    if (equalsNoCase(name, "net.exe") || equalsNoCase(name, "net")) return net(params);
    if (equalsNoCase(name, "cmd.exe") || equalsNoCase(name, "cmd")) return cmd(params);

    const auto host = machine_.hostPath(file);
    std::error_code ec;
    if (!host || !fs::is_regular_file(*host, ec)) return 2;
    std::vector<std::string> argv;
    if (endsWithNoCase(name, ".bat")) {
        argv = {"/bin/sh", host->string()};
    } else if ((fs::status(*host, ec).permissions() & fs::perms::owner_exec) != fs::perms::none) {
        argv = {host->string()};
    } else {
        return 31;
    }
    for (auto& word : splitCommandLine(params)) argv.push_back(std::move(word));
    return spawnDetached(argv, host->parent_path(), machine_.root()) > 0 ? kSuccess : 8;
}

// net.exe hands the request to the service manager; its own outcome is not
// the caller's business (the caller watches the service state).
int Shell::net(std::string_view params) {
    const auto words = splitCommandLine(params);
    if (words.size() >= 2) {
        if (equalsNoCase(words[0], "start")) services_.requestStart(words[1]);
        if (equalsNoCase(words[0], "stop")) services_.requestStop(words[1]);
    }
    return kSuccess;
}

int Shell::cmd(std::string_view params) {
    auto words = splitCommandLine(params);
    if (words.empty() || (!equalsNoCase(words[0], "/k") && !equalsNoCase(words[0], "/c"))) {
        return kSuccess;
    }
    words.erase(words.begin());
    if (words.size() >= 2 && equalsNoCase(words[0], "shutdown") && equalsNoCase(words[1], "-s")) {
        std::error_code ec;
        fs::create_directories(machine_.runDir(), ec);
        std::ofstream(machine_.runDir() / "shutdown-requested") << "shutdown -s\n";
    } else if (!words.empty() && equalsNoCase(words[0], "del")) {
        bool force = false;
        for (size_t i = 1; i < words.size(); ++i) {
            if (equalsNoCase(words[i], "/f")) {
                force = true;
                continue;
            }
            const auto host = machine_.hostPath(words[i]);
            std::error_code ec;
            if (!host || !fs::is_regular_file(*host, ec)) continue;
            if (isReadOnlyFile(*host) && !force) continue;
            // Not even /f deletes the program of a running process.
            if (fileInUse(*host)) continue;
            fs::remove(*host, ec);
        }
    }
    return kSuccess;
}

// The hidden run waits as long as the program runs, as WaitForSingleObject
// with no limit would; a day stands for that without overflowing the clock.
int Shell::runHidden(std::string_view file, std::string_view params) {
    constexpr auto kNoLimit = std::chrono::hours(24);
    const std::string name = fileNamePart(file);
    if (equalsNoCase(name, "net.exe") || equalsNoCase(name, "net")) {
        const auto words = splitCommandLine(params);
        if (words.size() < 2) return 1;
        bool accepted = false;
        if (equalsNoCase(words[0], "start")) accepted = services_.requestStart(words[1]);
        if (equalsNoCase(words[0], "stop")) accepted = services_.requestStop(words[1]);
        return accepted ? 0 : 2;
    }
    if (equalsNoCase(name, "cmd.exe") || equalsNoCase(name, "cmd")) {
        const auto words = splitCommandLine(params);
        // "exit N" ends the interpreter with N, as cmd.exe does.
        if (words.size() >= 2 && equalsNoCase(words[0], "/c") && equalsNoCase(words[1], "exit")) {
            try {
                return words.size() >= 3 ? std::stoi(words[2]) : 0;
            } catch (...) {
                return 0;
            }
        }
        cmd(params);
        return 0;
    }
    const auto host = machine_.hostPath(file);
    std::error_code ec;
    if (!host) {
        setLastSystemError(kErrorPathNotFound);
        return -1;
    }
    if (!fs::is_regular_file(*host, ec)) {
        setLastSystemError(notFoundCodeFor(*host));
        return -1;
    }
    std::vector<std::string> argv;
    if (endsWithNoCase(name, ".bat")) {
        argv = {"/bin/sh", host->string()};
    } else if ((fs::status(*host, ec).permissions() & fs::perms::owner_exec) != fs::perms::none) {
        argv = {host->string()};
    } else {
        setLastSystemError(kErrorNoAssociation);
        return -1;
    }
    for (auto& word : splitCommandLine(params)) argv.push_back(std::move(word));
    return runAndWait(argv, host->parent_path(), machine_.root(), kNoLimit);
}

}  // namespace plat
