// Stages 4 and 5 of the run: the backup, made while the database server is
// stopped, and the server running again for the scripts.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/atualizacao_etapas.h"
#include "engine/dm_atualizador.h"

namespace {

constexpr int kJanelaMinimizada = 2;  // SW_SHOWMINIMIZED

}  // namespace

DesfechoEtapa realizaBackup(TAtualizacao& a) {
    mostraLinhaExecutando(a, LinhaEtapa::Backup);
    QString erro;
    if (!a.op.executarBackupNortavo(erro)) return falhaAtualizacao(a, erro);
    mostraLinhaConcluida(a, LinhaEtapa::Backup);
    return DesfechoEtapa::Continua;
}

DesfechoEtapa iniciaServidorBanco(TAtualizacao& a) {
    if (a.atualizarMySQL57) {
        if (atualizaMySQL57(a) == DesfechoEtapa::Encerrada) return DesfechoEtapa::Encerrada;
    } else {
        QString erro;
        if (!a.atu.executaServicoShell(1, 30, u"MySQL57"_s, erro)) {
            return falhaAtualizacao(a, erro);
        }
    }
    if (a.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
        aguarda(a, std::chrono::milliseconds(5000));
    }
    return DesfechoEtapa::Continua;
}
