#pragma once

#include "services/dm_serv_integracao.h"

// Controller of the Wi-Fi marketing integration service; no stage calls it.
class TdmServWiFire : public TdmServIntegracao {
public:
    explicit TdmServWiFire(TModulos& modulos) : TdmServIntegracao(modulos, 1) {}
};
