// The suite's obsolete files, in the run's clean-up.
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"

// Insertion point E: the obsolete files removed; never ends the run.
DesfechoEtapa excluiArquivosDesuso(TAtualizacao& a) {
    a.atu.deletaArquivosDesuso();
    return DesfechoEtapa::Continua;
}
