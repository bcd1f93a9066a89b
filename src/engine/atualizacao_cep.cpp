// The postal-code tables of old installations, in the run.
#include "engine/atualizacao_etapas.h"

// Insertion point C: new postal-code tables for installations at 30904 or below.
DesfechoEtapa substituiTabelasCEP(TAtualizacao&) {
    return DesfechoEtapa::Continua;
}
