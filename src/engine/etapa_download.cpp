#include "engine/dm_atualizador.h"

// Placeholder until the stage is built.
bool TdmAtualizador::baixaArquivosAtualizacaoNortavo(QString& AExceptionMessage) {
    AExceptionMessage = QStringLiteral("não implementado");
    return false;
}
