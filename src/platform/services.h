#pragma once

#include <string>
#include <string_view>

#include "platform/machine.h"

namespace plat {

// States as the service control manager reports them.
enum ServiceState : int {
    kServiceMissing = 0,
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
};

struct ServiceStatus {
    int state = kServiceMissing;
    unsigned checkPoint = 0;
    unsigned waitHintMs = 0;
};

// The service control manager: state queries and start and stop requests.
// Requests return at once; callers watch the state.
class Services {
public:
    virtual ~Services() = default;
    virtual ServiceStatus query(std::string_view name) = 0;
    int state(std::string_view name) { return query(name).state; }
    // False when the service is missing or not in a state that accepts it.
    virtual bool requestStart(std::string_view name) = 0;
    virtual bool requestStop(std::string_view name) = 0;
};

// The services of the computer. The emulation keeps them as one file
// services/NAME.ini each (see the machine's contract): a started service runs
// while its start process lives, and a pending one raises its check point.
class MachineServices final : public Services {
public:
    explicit MachineServices(const Machine& machine) : machine_(machine) {}
    ServiceStatus query(std::string_view name) override;
    bool requestStart(std::string_view name) override;
    bool requestStop(std::string_view name) override;

private:
    struct Definition;
    bool load(std::string_view name, Definition& out) const;
    const Machine& machine_;
};

}  // namespace plat
