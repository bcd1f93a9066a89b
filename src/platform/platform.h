#pragma once

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"

namespace plat {

// The Windows computer as the program sees it: one object per service of the
// system, all over the same machine. Built once by the program entry (or by a
// test, with fakes in place of the clock, the services and the processes).
struct Platform {
    const Machine& machine;
    Clock& clock;
    Services& services;
    Processes& processes;
    FileSystem files;
    Registry registry;
    SystemInfo system;
    Shell shell;

    Platform(const Machine& m, Clock& c, Services& s, Processes& p)
        : machine(m),
          clock(c),
          services(s),
          processes(p),
          files(m),
          registry(m),
          system(m),
          shell(m, s) {}
};

}  // namespace plat
