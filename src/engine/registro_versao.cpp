#include "engine/dm_atualizador.h"

// Placeholder until the stage is built.
void TdmAtualizador::atualizaTabVerNortavo() {}
void TdmAtualizador::setVersaoNortavoINI() {}
