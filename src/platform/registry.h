#pragma once

#include <string_view>

#include "platform/machine.h"

namespace plat {

// Registry keys as folders below registry/ROOT. The key of an installed
// service, SYSTEM\CurrentControlSet\Services\NAME, exists exactly when the
// service does.
class Registry {
public:
    explicit Registry(const Machine& machine) : machine_(machine) {}
    bool keyExists(std::string_view root, std::string_view subKey) const;
    // Opening with write access also needs administrator rights.
    bool canOpen(std::string_view root, std::string_view subKey, bool write) const;

private:
    const Machine& machine_;
};

}  // namespace plat
