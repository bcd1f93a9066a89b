// The company databases the verification found, looked for on the database
// server that runs before the scripts: a server started on another data
// folder (an empty new one, or one whose data was not carried over) must
// never receive the scripts.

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
    // The server's own "unknown database" (1049) says a database is missing;
    // any other refusal (an account without rights on it) is for the scripts
    // to meet and report, as they always have.
    constexpr int kBancoDesconhecido = 1049;
    QStringList faltam;
    const int limiteAnterior = conexao.tempoLimite();
    try {
        // A new session: the server may have been restarted since the last
        // one. No database of its own, so no right beyond the suite's is needed.
        conexao.setConnected(false);
        conexao.Params[u"Server"_s] = u"LocalHost"_s;
        conexao.Params[u"Database"_s] = QString();
        conexao.setTempoLimite(m_.configuracao.tempoLimiteBanco());
        conexao.setConnected(true);
        conexao.setTempoLimite(limiteAnterior);
        for (const TLinhaBanco& banco : cdsBanco.linhas()) {
            qryAux.close();
            qryAux.setSql(u"use "_s + identificadorSql(banco.DATABASE));
            try {
                qryAux.execSql();
            } catch (const EErroBanco& e) {
                if (e.codigo() != kBancoDesconhecido) continue;
                faltam << u'"' + banco.DATABASE + u'"';
            }
        }
        qryAux.close();
    } catch (const EErro& e) {
        conexao.setTempoLimite(limiteAnterior);
        qryAux.close();
        return falha(u"Falha, não foi possível conferir os bancos de dados no servidor MySQL: "_s +
                     e.mensagem());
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
