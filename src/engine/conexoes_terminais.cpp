#include "engine/dm_atualizador.h"

// Placeholder until the stage is built.
bool TdmAtualizador::carregaConexoes() {
    cdsConexoes.recria();
    return false;
}
