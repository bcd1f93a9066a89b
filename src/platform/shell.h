#pragma once

#include <string_view>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/services.h"

namespace plat {

// ShellExecute with the verb "Open": above 32 is success, 32 or below an error
// code (2 file not found, 31 no application associated with the file).
class Shell {
public:
    static constexpr int kSuccess = 42;

    Shell(const Machine& machine, Services& services) : machine_(machine), services_(services) {}
    int execute(std::string_view file, std::string_view params, int showMode);
    // Runs the file with its parameters in a hidden window and waits for it
    // to end: its exit code, or -1 when it could not be started (the last
    // system error says why).
    int runHidden(std::string_view file, std::string_view params);

private:
    int net(std::string_view params);
    int cmd(std::string_view params);
    const Machine& machine_;
    Services& services_;
};

}  // namespace plat
