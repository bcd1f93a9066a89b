// maquina MACHINE service start|stop|state NAME
// maquina MACHINE winpath HOSTPATH | hostpath WINPATH
// Drives a machine's services from the scripts and tests, through the same
// platform layer the program uses.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/services.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: maquina MACHINE service start|stop|state NAME\n"
                     "       maquina MACHINE hostpath WINPATH\n");
        return 2;
    }
    const plat::Machine machine = plat::Machine::open(argv[1]);
    const std::string verb = argv[2];
    if (verb == "hostpath") {
        const auto host = machine.hostPath(argv[3]);
        if (!host) return 1;
        std::printf("%s\n", host->c_str());
        return 0;
    }
    if (verb != "service" || argc < 5) return 2;
    plat::MachineServices services(machine);
    const std::string action = argv[3];
    const std::string name = argv[4];
    if (action == "state") {
        std::printf("%d\n", services.state(name));
        return 0;
    }
    if (action == "start") return services.requestStart(name) ? 0 : 1;
    if (action == "stop") return services.requestStop(name) ? 0 : 1;
    return 2;
}
