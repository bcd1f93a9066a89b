// The suite's obsolete files, in the run's clean-up.
#include "engine/atualizacao_etapas.h"

// Insertion point E: the obsolete files removed; never ends the run.
DesfechoEtapa excluiArquivosDesuso(TAtualizacao&) {
    return DesfechoEtapa::Continua;
}
