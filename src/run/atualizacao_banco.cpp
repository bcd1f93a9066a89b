// Stages 4 and 5 of the run: the backup, made while the database server is
// stopped, and the server running again for the scripts.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"

namespace {

constexpr int kJanelaMinimizada = 2;  // SW_SHOWMINIMIZED

using Passo = TAndamentoAtualizacao::Passo;
using Estado = TAndamentoAtualizacao::Estado;

// The entries of the backup folder named as backups are, by name; with
// `soArquivos` only the complete archives (the stage leaves its archive only
// under its final name).
QStringList entradasDeBackup(TAtualizacao& a, bool soArquivos) {
    QStringList nomes;
    for (const auto& f : a.m.plataforma.files.find(paraStd(pastaBase() + u"\\backup\\v*"_s))) {
        const QString nome = deStd(f.name);
        if (soArquivos && ((f.attributes & plat::kAttrDirectory) ||
                           !nome.endsWith(u".zip"_s, Qt::CaseInsensitive))) {
            continue;
        }
        nomes << nome;
    }
    return nomes;
}

}  // namespace

// The archive this stage made is the way back; the record keeps the first
// run's, made before anything was changed, across every continuation.
DesfechoEtapa realizaBackup(TAtualizacao& a) {
    mostraLinhaExecutando(a, LinhaEtapa::Backup);
    auto& andamento = a.atu.gAndamento;
    const QStringList antes = entradasDeBackup(a, true);
    // What the stage is about to write is told by the moment it began and
    // what was already there: a start after a cut removes only that.
    QDateTime desde = momentoLocal(a.m.plataforma.clock.now());
    desde.setTime(QTime(desde.time().hour(), desde.time().minute(), desde.time().second()));
    andamento.iniciaBackup(desde, entradasDeBackup(a, false));
    QString erro;
    const bool feito = a.op.executarBackupNortavo(erro);
    andamento.concluiBackup();
    if (!feito) return falhaAtualizacao(a, erro);
    QStringList novos = entradasDeBackup(a, true);
    for (const QString& nome : antes) novos.removeAll(nome);
    if (novos.size() == 1) {
        const QString nome = novos.first().chopped(4);
        if (andamento.backup().isEmpty()) {
            andamento.registraBackup(nome);
        } else {
            andamento.registraBackupDeRetomada(nome);
            a.atu.logAtualizacao(
                u"O backup \"%1\" foi feito; o ponto de restauração continua sendo o backup \"%2\", feito antes da atualização interrompida."_s
                    .arg(nome, andamento.backup()),
                1);
        }
    }
    mostraLinhaConcluida(a, LinhaEtapa::Backup);
    return DesfechoEtapa::Continua;
}

DesfechoEtapa iniciaServidorBanco(TAtualizacao& a) {
    if (a.atualizarMySQL57) {
        // The upgrade only reads the old data folder: one that fails and says
        // so has changed nothing (the next start runs again what this run
        // stopped), while one cut halfway leaves its start recorded, and the
        // next start cannot continue it.
        auto& andamento = a.atu.gAndamento;
        andamento.marca(Passo::MySQL57, Estado::Iniciado);
        if (atualizaMySQL57(a) == DesfechoEtapa::Encerrada) {
            andamento.marca(Passo::MySQL57, Estado::Nenhum);
            return DesfechoEtapa::Encerrada;
        }
        andamento.marca(Passo::MySQL57, Estado::Concluido);
    } else {
        QString erro;
        if (!a.atu.executaServicoShell(1, 30, u"MySQL57"_s, erro)) {
            return falhaAtualizacao(a, erro);
        }
        // Scripts never run on a server that lacks a company database (one
        // started from another data folder, say).
        if (!a.op.confereBancosNoServidor(erro)) return falhaAtualizacao(a, erro);
    }
    if (a.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
        aguarda(a, std::chrono::milliseconds(5000));
    }
    return DesfechoEtapa::Continua;
}
