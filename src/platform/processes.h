#pragma once

#include <string>
#include <vector>

namespace plat {

struct ProcessEntry {
    int pid = 0;
    std::string exeName;  // file-name part of the program's argv[0]
};

// The process snapshot and termination of the host.
class Processes {
public:
    virtual ~Processes() = default;
    virtual std::vector<ProcessEntry> snapshot() = 0;
    virtual bool terminate(int pid) = 0;
};

class HostProcesses final : public Processes {
public:
    std::vector<ProcessEntry> snapshot() override;
    bool terminate(int pid) override;
};

}  // namespace plat
