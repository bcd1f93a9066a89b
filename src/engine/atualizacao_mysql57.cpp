// The database server's upgrade from the 4.1 series to 5.7, in the run.
#include "common/caminhos.h"
#include "common/modulos.h"
#include "engine/atualizacao_etapas.h"
#include "engine/dm_atualizador.h"
#include "services/dm_serv_monitor.h"

// Insertion point A: whether the server is upgraded (atualizarMySQL57) and the
// 5.7 row shown when it is; decided once, before any stage. A 5.7 server is
// installed only when both its data folder and its service are there.
DesfechoEtapa decideAtualizacaoMySQL57(TAtualizacao& a) {
    auto& arquivos = a.m.plataforma.files;
    const bool pastaData57 =
        arquivos.directoryExists("C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data") ||
        arquivos.directoryExists("C:\\Program Files\\MySQL\\MySQL Server 5.7\\data");
    a.atualizarMySQL57 = !(pastaData57 && a.m.dmServMonitor->servicoExiste(u"MySQL57"_s));
    mostraPainelLinha(a, LinhaEtapa::MySQL57, a.atualizarMySQL57);
    return DesfechoEtapa::Continua;
}

// Insertion point B: the upgrade, in place of the plain start of "MySQL57".
DesfechoEtapa atualizaMySQL57(TAtualizacao& a) {
    mostraLinhaExecutando(a, LinhaEtapa::MySQL57);
    QString erro;
    if (!a.atu.instalarMySQL57(erro)) return falhaAtualizacao(a, erro);
    mostraLinhaConcluida(a, LinhaEtapa::MySQL57);
    return DesfechoEtapa::Continua;
}
