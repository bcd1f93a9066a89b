// The company databases the verification found, looked for on the database
// server that runs before the scripts: a server started on another data
// folder (an empty new one, or one whose data was not carried over) must
// never receive the scripts.
#include <QSet>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

bool TdmAtualizador::confereBancosNoServidor(QString& AExceptionMessage) {
    auto& conexao = m_.DM->FDConnection;
    const auto falha = [&](const QString& texto) {
        logAtualizacao(texto, 1);
        AExceptionMessage = texto;
        return false;
    };
    QSet<QString> noServidor;
    const int limiteAnterior = conexao.tempoLimite();
    try {
        // A new session: the server may have been restarted since the last one.
        conexao.setConnected(false);
        conexao.Params[u"Server"_s] = u"LocalHost"_s;
        conexao.Params[u"Database"_s] = u"mysql"_s;
        conexao.setTempoLimite(m_.configuracao.tempoLimiteBanco());
        conexao.setConnected(true);
        conexao.setTempoLimite(limiteAnterior);
        qryAux.close();
        qryAux.setSql(u"show databases"_s);
        qryAux.open();
        for (qryAux.first(); !qryAux.eof(); qryAux.next()) {
            noServidor.insert(qryAux.field(u"Database"_s).toString().toLower());
        }
        qryAux.close();
    } catch (const EErro& e) {
        conexao.setTempoLimite(limiteAnterior);
        qryAux.close();
        return falha(u"Falha, não foi possível conferir os bancos de dados no servidor MySQL: "_s +
                     e.mensagem());
    }
    QStringList faltam;
    for (const TLinhaBanco& banco : cdsBanco.linhas()) {
        if (!noServidor.contains(banco.DATABASE.toLower())) faltam << u'"' + banco.DATABASE + u'"';
    }
    if (!faltam.isEmpty()) {
        return falha(
            u"Falha, o servidor MySQL em execução não tem os bancos de dados encontrados na verificação: %1. Os scripts da atualização não foram executados."_s
                .arg(faltam.join(u", "_s)));
    }
    logAtualizacao(
        u"Os %1 banco(s) de dados encontrados na verificação estão no servidor MySQL."_s.arg(
            cdsBanco.recordCount()),
        1);
    return true;
}
