#pragma once

#include "services/dm_serv_integracao.h"

// Controller of the food-delivery integration service; no stage calls it.
class TdmServIFood : public TdmServIntegracao {
public:
    explicit TdmServIFood(TModulos& modulos) : TdmServIntegracao(modulos, 0) {}
};
