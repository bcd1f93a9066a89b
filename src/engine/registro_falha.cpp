#include "engine/registro_falha.h"

#include "engine/dm_atualizador.h"

bool registraFalha(TdmAtualizador& atu, const TFalha& falha, QString& AExceptionMessage) {
    atu.logAtualizacao(linhaDeLog(falha), 1);
    AExceptionMessage = falha.texto;
    return false;
}
