// The end of a restore, shared by the run and by the next start after a
// cut: the restored server started and its tables opened, and then either
// the restore concluded or everything it replaced put back.
#include <chrono>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "restore/restauracao_etapas.h"
#include "run/arquivos_pendentes.h"
#include "run/atualizacao_etapas.h"
#include "services/dm_serv_monitor.h"

namespace fs = std::filesystem;

namespace {

// Every service start and stop in this unit passes this wait. A stop also gets up to a minute of
// polling in aguardaAte.
constexpr int kEsperaServicoSegundos = 30;
constexpr int kJanelaMinimizada = 2;  // SW_SHOWMINIMIZED

// Tries the application account, then the administrator with the
// application password and without a password.
bool conecta(TAtualizacao& a, QStringList& erros) {
    // A reference to the shared connection, so the account that gets in stays connected for the
    // caller's queries.
    auto& conexao = a.m.DM->FDConnection;
    const QString senha = a.m.configuracao.senhaAplicacao();
    const std::pair<QString, QString> contas[] = {
        {u"nortavo"_s, senha}, {u"root"_s, senha}, {u"root"_s, QString()}};
    // The first account that connects ends the loop. Each refusal adds its message, so `erros` can
    // hold text even when the result is true, and means something only on false.
    for (const auto& [usuario, senhaConta] : contas) {
        try {
            // Closed before the parameters change, so that the next opening is a new login with
            // the new account.
            conexao.setConnected(false);
            conexao.Params[u"Server"_s] = u"LocalHost"_s;
            // The `mysql` database belongs to the server itself, so the login does not depend on a
            // restored database being there.
            conexao.Params[u"Database"_s] = u"mysql"_s;
            conexao.Params[u"User_Name"_s] = usuario;
            conexao.Params[u"Password"_s] = senhaConta;
            conexao.setConnected(true);
            return true;
        } catch (const EErro& e) {
            erros << e.mensagem();
        }
    }
    return false;
}

// Every table of the restored databases is opened and its first row read:
// an InnoDB table whose dictionary entry or tablespace did not come back
// fails right here. SHOW TABLES, which the 4.1 server knows too.
bool confereTabelas(TAtualizacao& a, const QStringList& bancos, QStringList& linhas) {
    auto& atu = a.atu;
    auto& conexao = a.m.DM->FDConnection;
    mostraLinhaExecutando(a, LinhaEtapa::Script);
    atu.setLabelSituacao(u"Verificando as tabelas restauradas."_s);
    // The limit covers the connection and every query below, and goes back to 0 on each path that
    // returns.
    conexao.setTempoLimite(a.m.configuracao.tempoLimiteBanco());
    QStringList erros;
    if (!conecta(a, erros)) {
        // A server that is down can answer all three accounts with the same text; the
        // administrator then reads it once.
        erros.removeDuplicates();
        conexao.setTempoLimite(0);
        linhas
            << u"Não foi possível conectar ao servidor de banco de dados para verificar as tabelas restauradas:"_s
            << erros;
        return false;
    }
    TFDQuery qry(conexao);
    QStringList tabelas;
    QStringList falhas;
    // All names are gathered before any table is opened, so that the progress bar knows its total.
    // A database that cannot be listed is noted and the others are still listed.
    for (const QString& banco : bancos) {
        try {
            // Names go in as identifier macros, because an SQL parameter can stand for a value but
            // not for a database or a table.
            qry.setSql(u"show tables from !mBanco"_s);
            qry.setMacroIdentificador(u"mBanco"_s, banco);
            qry.open();
            for (qry.first(); !qry.eof(); qry.next()) {
                tabelas << banco + u'.' + qry.record().value(0).toString();
            }
            qry.close();
        } catch (const EErro& e) {
            falhas << u"O banco de dados \"%1\" não abre: %2"_s.arg(banco, e.mensagem());
        }
    }
    const int total = static_cast<int>(tabelas.size());
    contaLinha(a, LinhaEtapa::Script, 0, total);
    atu.configuraBarraProgresso(total);
    for (int i = 0; i < total; ++i) {
        const QString& tabela = tabelas[i];
        // The first dot divides the name: "loja.itens" gives 4, so left(4) is "loja" and mid(5) is
        // "itens". A table name may itself contain a dot; a database name must not.
        const qsizetype ponto = tabela.indexOf(u'.');
        try {
            // Only an error counts as a failure: an empty table returns no row and passes.
            qry.setSql(u"select 1 from !mBanco.!mTabela limit 1"_s);
            qry.setMacroIdentificador(u"mBanco"_s, tabela.left(ponto));
            qry.setMacroIdentificador(u"mTabela"_s, tabela.mid(ponto + 1));
            qry.open();
            qry.close();
        } catch (const EErro& e) {
            // The loop goes on after a failure, so the administrator gets the full list of broken
            // tables at once.
            falhas << u"A tabela \"%1\" não abre: %2"_s.arg(tabela, e.mensagem());
        }
        contaLinha(a, LinhaEtapa::Script, i + 1, total);
        atu.atualizaBarraProgresso(i + 1);
    }
    conexao.setTempoLimite(0);
    // Closed before the outcome is looked at, since after a failure the undoing stops this same
    // server.
    conexao.setConnected(false);
    if (!falhas.isEmpty()) {
        linhas << u"Estas tabelas do backup não abrem:"_s << falhas;
        return false;
    }
    atu.logAtualizacao(u"As %1 tabelas restauradas abrem."_s.arg(total), 1);
    mostraLinhaConcluida(a, LinhaEtapa::Script);
    return true;
}

// Waits through the one clock, 30 checks 2 seconds apart, for `pronto`.
template <typename Condicao>
bool aguardaAte(TAtualizacao& a, Condicao pronto) {
    // The condition is tested before each pause, so one that already holds costs no wait. With 30
    // pauses of 2 seconds the limit is about 60 seconds, and the test after the loop makes use of
    // the last pause.
    for (int i = 0; i < 30; ++i) {
        if (pronto()) return true;
        aguarda(a, std::chrono::milliseconds(2000));
    }
    return pronto();
}

// Stops a service when it runs, and waits until it has stopped: a server
// still shutting down holds its files. False with the reason when it would
// not stop.
bool paraSeRodando(TAtualizacao& a, const QString& servico, QString& erro) {
    auto& monitor = *a.m.dmServMonitor;
    // No name, no such service and a service already stopped all count as success, so callers can
    // pass a name from the record without testing it.
    if (servico.isEmpty() || !monitor.servicoExiste(servico) || monitor.servicoParado(servico)) {
        return true;
    }
    // The first argument chooses the action: 0 stops the service, 1 starts it.
    if (!a.atu.executaServicoShell(0, kEsperaServicoSegundos, servico, erro)) return false;
    if (aguardaAte(a, [&] { return monitor.servicoParado(servico); })) return true;
    erro = u"o serviço \"%1\" não terminou de parar."_s.arg(servico);
    return false;
}

}  // namespace

fs::path pastaAnteriorRestauracao(TModulos& m, const TRegistroRestauracao& r) {
    // Empty when the Windows path has no counterpart on the host. The subfolder name must stay the
    // same as in TBackupPreparado::anterior().
    return m.plataforma.machine.hostPath(paraStd(r.pasta + u"\\anterior"_s)).value_or(fs::path());
}

bool iniciaEConfereRestauracao(TAtualizacao& a, TRegistroRestauracao& r, QStringList& linhas) {
    mostraLinhaExecutando(a, LinhaEtapa::MySQL57);
    contaLinha(a, LinhaEtapa::MySQL57, 0, 1);
    QString erro;
    // A server that does not start ends the check here, with no table tried. The record's phase is
    // not changed on either outcome: moving it on is up to the caller.
    if (!a.atu.executaServicoShell(1, kEsperaServicoSegundos, r.servicoRestaurado, erro)) {
        linhas << u"O servidor de banco de dados não iniciou com os arquivos do backup:"_s << erro;
        return false;
    }
    contaLinha(a, LinhaEtapa::MySQL57, 1, 1);
    mostraLinhaConcluida(a, LinhaEtapa::MySQL57);
    return confereTabelas(a, r.bancos, linhas);
}

bool desfazRestauracao(TAtualizacao& a, TRegistroRestauracao& r, TTrocaInstalacao& t,
                       QStringList& linhas) {
    auto& atu = a.atu;
    atu.logAtualizacao(u"Devolvendo ao lugar o que a restauração substituiu."_s, 1);
    // From here on the restore is being undone: a start after a cut here
    // goes on undoing it rather than trying to finish it.
    r.fase = TRegistroRestauracao::Fase::Trocando;
    // The list is taken from `t`, which holds the pieces still to go back, so `t` must be filled
    // before this call.
    r.trocas = t.registro();
    // A failed write is only logged here, because desfaz() asks for the record again after each
    // piece and stops if that fails.
    if (QString erro = r.grava(a.m); !erro.isEmpty()) atu.logAtualizacao(erro, 1);
    atu.setLabelSituacao(u"Devolvendo a instalação como estava."_s);
    // The way out when something cannot go back: the folder with the kept copies and the record
    // both stay, and the recorded phase makes the next start try the undoing again.
    const auto manter = [&](const QStringList& motivo) {
        linhas
            << motivo
            << u"O que foi substituído está guardado no diretório \"%1\". Abra o atualizador novamente (sem \"/restaurar\") para devolvê-lo ao lugar."_s
                   .arg(r.pasta + u"\\anterior"_s);
        atu.logAtualizacao(linhas.join(u' '), 1);
        return false;
    };
    // No server may hold the files while they go back.
    for (const QString& servico : {r.servicoRestaurado, r.servicoParado}) {
        QString erro;
        // `servicoParado` is empty when the restore had stopped no server, and passes as already
        // stopped.
        if (!paraSeRodando(a, servico, erro)) {
            return manter({u"O serviço \"%1\" não parou: %2"_s.arg(servico, erro)});
        }
    }
    // Nothing below may run unless every piece is back, because the kept copies are deleted with
    // the working folder.
    if (const QStringList falhas = t.desfaz(); !falhas.isEmpty()) return manter(falhas);
    linhas << u"Tudo o que havia sido substituído voltou ao lugar."_s
           << u"Nada foi alterado: a instalação está como antes da restauração."_s;
    if (!r.servicoParado.isEmpty()) {
        QString erro;
        // A server that does not start adds a line but does not change the result: the files are
        // already back, and there is nothing left to undo.
        if (!atu.executaServicoShell(1, kEsperaServicoSegundos, r.servicoParado, erro)) {
            linhas << u"O servidor de banco de dados não iniciou novamente: "_s + erro;
        }
    }
    if (r.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
    }
    // The folder goes before the record. After a cut between the two, the next start finds a
    // record with no pieces left, moves nothing and finishes the cleaning.
    a.m.dmUtils->deletarDiretorio(r.pasta);
    if (QString erro = TRegistroRestauracao::apaga(a.m); !erro.isEmpty()) linhas << erro;
    atu.logAtualizacao(linhas.join(u' '), 1);
    return true;
}

QStringList concluiRestauracao(TAtualizacao& a, TRegistroRestauracao& r) {
    auto& atu = a.atu;
    auto& monitor = *a.m.dmServMonitor;
    QStringList avisos;
    if (r.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
        aguarda(a, std::chrono::milliseconds(5000));
    }
    const QString anterior = r.pasta + u"\\anterior"_s;
    for (const auto& t : r.trocas) {
        // Compared without case, as Windows paths are. An empty `guardado` means the folder did
        // not exist, so there were no pending files to report.
        if (t.alvo.compare(pastaPendentes(), Qt::CaseInsensitive) == 0 && !t.guardado.isEmpty()) {
            avisos
                << u"Os arquivos que a atualização deixou pendentes em \"%1\" não foram instalados sobre o backup restaurado e foram excluídos."_s
                       .arg(t.alvo);
        }
    }
    if (!r.servidor57.isEmpty()) {
        // The upgrade's server goes with its service: the old one runs again.
        if (monitor.servicoExiste(u"MySQL57"_s)) {
            QString erro;
            paraSeRodando(a, u"MySQL57"_s, erro);
            atu.logAtualizacao(u"Removendo o serviço \"MySQL57\" do MySQL 5.7 substituído."_s, 1);
            const QString falhaShell = a.m.dmUtils->shellExecuta(
                r.servidor57 + u"\\bin\\mysqld.exe"_s, u"--remove MySQL57"_s, false, SW_HIDE);
            if (!falhaShell.isEmpty()) atu.logAtualizacao(falhaShell, 1);
            // The command's launch does not prove the removal, so the service is polled until it
            // disappears. If it stays, the administrator gets the manual command and the restore
            // still concludes.
            if (!aguardaAte(a, [&] { return !monitor.servicoExiste(u"MySQL57"_s); })) {
                avisos
                    << u"O serviço \"MySQL57\" não pôde ser removido. Remova-o executando \"sc delete MySQL57\" em um prompt de comando aberto como administrador."_s;
            }
        }
        avisos
            << u"O MySQL 5.7 instalado pela atualização foi removido; o serviço \"%1\" voltou a ser o servidor de banco de dados."_s
                   .arg(r.servicoRestaurado);
    }
    atu.logAtualizacao(
        u"Excluindo o diretório \"%1\" com o que a restauração substituiu."_s.arg(anterior), 1);
    // This takes the kept copies with it, and from here the restore can no longer be undone. The
    // phase Concluindo must therefore be on disk before this function is called.
    a.m.dmUtils->deletarDiretorio(r.pasta);
    // Erased last: a cut before this point leaves the record, and the next start runs the
    // conclusion again.
    if (QString erro = TRegistroRestauracao::apaga(a.m); !erro.isEmpty()) avisos << erro;
    // Every notice is logged here, so the caller has only to show them.
    for (const QString& aviso : avisos) atu.logAtualizacao(aviso, 1);
    return avisos;
}
