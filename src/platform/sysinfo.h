#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace plat {

// Regional settings of the machine, in Windows format pictures.
struct RegionalSettings {
    std::string shortDate = "dd/MM/yyyy";
    std::string longTime = "HH:mm:ss";
    std::string decimalSeparator = ",";
    std::string thousandSeparator = ".";
};

RegionalSettings regionalSettingsFor(std::string_view localeName);

// Facts of the computer, from machine.ini with the host's values as defaults.
class SystemInfo {
public:
    explicit SystemInfo(const Machine& machine) : machine_(machine) {}
    std::string computerName() const;
    bool isWow64() const { return machine_.windows64(); }
    bool isAdmin() const;
    bool internetConnected() const;
    RegionalSettings regional() const;
    int ansiCodePage() const;

private:
    bool flag(std::string_view key, bool hostDefault) const;
    const Machine& machine_;
};

// The host's own answers, used where machine.ini says nothing.
std::string hostName();
bool hostUserIsRoot();
bool hostHasDefaultRoute();

// The CPUs this process may run on (its affinity mask, which a `taskset` or
// a job object narrows), at least 1: what sizes a pool of worker threads.
unsigned usableCores();

}  // namespace plat
