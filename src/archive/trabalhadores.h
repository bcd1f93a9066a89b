#pragma once

#include "platform/sysinfo.h"

namespace zipar {

// Threads of a packing or an unpacking: one for each core this process may
// run on unless the caller says otherwise (0 = the affinity's core count; a
// process pinned to two cores gets two, not one per core of the machine).
inline unsigned trabalhadores(unsigned pedido) {
    if (pedido > 0) return pedido;
    return plat::usableCores();
}

}  // namespace zipar
