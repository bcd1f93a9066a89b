#pragma once

#include <thread>

namespace zipar {

// Threads of a packing or an unpacking: every core unless the caller says
// otherwise (0 = the machine's core count).
inline unsigned trabalhadores(unsigned pedido) {
    if (pedido > 0) return pedido;
    const unsigned nucleos = std::thread::hardware_concurrency();
    return nucleos > 0 ? nucleos : 1;
}

}  // namespace zipar
