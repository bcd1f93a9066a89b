#pragma once

class TModulos;

// Statistics sender; created in its place among the modules.
class TdmMonitor {
public:
    explicit TdmMonitor(TModulos& modulos) : m_(modulos) {}

private:
    [[maybe_unused]] TModulos& m_;
};
