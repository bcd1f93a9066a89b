#pragma once

class TModulos;

// Link to the vendor's online database; created in its place among the modules.
class TdmOnline {
public:
    explicit TdmOnline(TModulos& modulos) : m_(modulos) {}

private:
    [[maybe_unused]] TModulos& m_;
};
