// The reports to the vendor, in the run.
#include "engine/atualizacao_etapas.h"

// Insertion point D: the update history and the usage statistics; whatever
// fails there is logged and never ends the run.
DesfechoEtapa enviaRelatoriosFornecedor(TAtualizacao&) {
    return DesfechoEtapa::Continua;
}
