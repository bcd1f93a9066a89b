// The database server's upgrade from the 4.1 series to 5.7, in the run.
#include "engine/atualizacao_etapas.h"

// Insertion point A: whether the server is upgraded (atualizarMySQL57) and the
// 5.7 row shown when it is; decided once, before any stage.
DesfechoEtapa decideAtualizacaoMySQL57(TAtualizacao&) {
    return DesfechoEtapa::Continua;
}

// Insertion point B: the upgrade, in place of the plain start of "MySQL57".
DesfechoEtapa atualizaMySQL57(TAtualizacao&) {
    return DesfechoEtapa::Continua;
}
