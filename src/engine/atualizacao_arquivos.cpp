// Stages 2 and 7 of the run: the vendor's files fetched into dwd, then the
// scripts, the installed files and the version records.
#include "common/caminhos.h"
#include "common/modulos.h"
#include "engine/atualizacao_etapas.h"
#include "engine/dm_atualizador.h"

DesfechoEtapa baixaArquivos(TAtualizacao& a) {
    mostraLinhaExecutando(a, LinhaEtapa::Download);
    QString erro;
    if (!a.op.baixaArquivosAtualizacaoNortavo(erro)) return falhaAtualizacao(a, erro);
    mostraLinhaConcluida(a, LinhaEtapa::Download);
    return DesfechoEtapa::Continua;
}

DesfechoEtapa executaScripts(TAtualizacao& a) {
    mostraLinhaExecutando(a, LinhaEtapa::Script);
    QString erro;
    if (!a.op.atualizaScriptsSQLNortavo(erro)) {
        // Logged as well: the stage leaves the reason to its caller.
        return exibeErrosAtualizacao(a, {u"Falha na execução dos scripts da atualização."_s, erro},
                                     true);
    }
    a.op.copiaArquivosNortavo();
    a.op.atualizaTabVerNortavo();
    a.op.setVersaoNortavoINI();
    mostraLinhaConcluida(a, LinhaEtapa::Script);
    return DesfechoEtapa::Continua;
}
