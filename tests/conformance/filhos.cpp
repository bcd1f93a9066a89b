// The suite's program started again as a child of a case.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "casos.h"
#include "platform/named_lock.h"
#include "platform/sysinfo.h"

namespace conformidade {

int executaFilho(int argc, char** argv) {
    const std::string modo = argv[1];
    // --dorme: a program that runs until it is ended.
    if (modo == "--dorme") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    // --trava MACHINE NAME: 0 when this process gets the named lock.
    if (modo == "--trava" && argc >= 4) {
        const auto maquina = plat::Machine::open(argv[2]);
        return plat::NamedLock(maquina, argv[3]).acquired() ? 0 : 1;
    }
    // --marca MACHINE PATH: leaves a file at a Windows path, to show it ran.
    if (modo == "--marca" && argc >= 4) {
        const auto maquina = plat::Machine::open(argv[2]);
        const auto host = maquina.hostPath(argv[3]);
        if (!host) return 2;
        std::ofstream(*host) << "marca";
        return 0;
    }
    // --nucleos N: this process narrowed to N cores; the cores the platform
    // then counts, as the exit code (100 when it could not be narrowed).
    if (modo == "--nucleos" && argc >= 3) {
        if (!restringeNucleos(static_cast<unsigned>(std::atoi(argv[2])))) return 100;
        return static_cast<int>(plat::usableCores());
    }
    return 3;
}

}  // namespace conformidade
