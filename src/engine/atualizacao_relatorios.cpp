// The reports to the vendor, in the run.
#include "engine/atualizacao_etapas.h"
#include "engine/dm_atualizador.h"

// Insertion point D: the update history and the usage statistics; whatever
// fails there is logged and never ends the run.
DesfechoEtapa enviaRelatoriosFornecedor(TAtualizacao& a) {
    a.atu.finalizaEstUpd();
    a.atu.envioEstatisticas();
    return DesfechoEtapa::Continua;
}
