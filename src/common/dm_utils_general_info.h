#pragma once

#include <QString>

class TModulos;

// Machine information: 64-bit Windows, computer name, administrator rights.
class TdmUtilsGeneralInfo {
public:
    explicit TdmUtilsGeneralInfo(TModulos& modulos) : m_(modulos) {}

    bool isWindows64();
    QString pubNomeComputador();
    bool rodandoComoAdmin();

private:
    TModulos& m_;
};
