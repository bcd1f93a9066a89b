// A restore that the previous start did not finish, found through its
// record before anything else of this start touches the installation.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "restore/restauracao.h"
#include "restore/restauracao_etapas.h"
#include "run/atualizacao_etapas.h"

namespace {

using Fase = TRegistroRestauracao::Fase;

// The result is fixed at false so that a caller can show the failure and leave in one statement.
bool termina(TAtualizacao& a, const QString& status, const QStringList& linhas) {
    a.janela.setTexto(u"lblStatus"_s, status);
    exibeErrosAtualizacao(a, linhas, true);
    return false;
}

// True lets this start go on: there was no record, or nothing had been replaced. False means the
// window already shows an outcome, good or bad. Between the two, the recorded phase decides:
// Conferindo checks the tables first, Concluindo finishes, and the rest is undone.
bool retoma(TAtualizacao& a) {
    auto& atu = a.atu;
    TRegistroRestauracao r;
    QString erro;
    if (!TRegistroRestauracao::le(a.m, r, erro)) return true;
    // A record was found but could not be read, which differs from the false above, where there is
    // nothing to resume.
    if (!erro.isEmpty()) {
        // What it set aside is still in the backup folder: nothing is
        // guessed, and nothing of this start may touch the installation.
        return termina(
            a, u"Restauração interrompida"_s,
            {erro,
             u"Uma restauração de backup não terminou e não é possível saber o que ela substituiu. Nada foi alterado agora. Confira os diretórios de \"C:\\Nortavo\\backup\" e restaure o backup novamente com Atualizador.exe /restaurar NOME."_s});
    }
    // Takes the file name without its extension: "C:\Nortavo\backup\loja.zip" becomes "loja.zip",
    // and dropping 4 characters leaves "loja", the name the command expects.
    const QString comando = u"Atualizador.exe /restaurar "_s +
                            r.arquivo.mid(r.arquivo.lastIndexOf(u'\\') + 1).chopped(4);
    atu.logAtualizacao(
        u"A restauração do backup \"%1\" foi interrompida; retomando-a."_s.arg(r.arquivo), 1);
    if (r.fase == Fase::Parando) {
        // Nothing was replaced: the unpacked copy goes, the start goes on.
        a.m.dmUtils->deletarDiretorio(r.pasta);
        TRegistroRestauracao::apaga(a.m);
        atu.logAtualizacao(
            u"A restauração interrompida não chegou a substituir nada na instalação."_s, 1);
        return true;
    }

    // Reached only when there is something to conclude or undo; the earlier returns leave these
    // pages as they were.
    a.janela.setDesabilitarAcoes(true);
    a.janela.setCursorAmpulheta(true);
    a.janela.mostraPagina(u"ntbClient"_s, u"pageEtapasAtualizacao"_s);
    a.janela.setTexto(u"lblEtapasAtu"_s, u"Etapas da restauração"_s);
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
    a.janela.mostraPagina(u"ntbBottom"_s, u"pageVazia"_s);
    // The callback refers to `troca` itself, which works because the constructor only stores it.
    // Each call copies the current list into `r` and writes it.
    TTrocaInstalacao troca(a.m.plataforma.machine, pastaAnteriorRestauracao(a.m, r), [&] {
        r.trocas = troca.registro();
        return r.grava(a.m);
    });
    // Without this the list would be empty: desfazRestauracao would record no pieces, find nothing
    // to put back and then delete the folder with the kept copies.
    troca.retoma(r.trocas);
    const QString interrompida =
        u"A restauração do backup \"%1\" foi interrompida antes de terminar."_s.arg(r.arquivo);
    QStringList linhas;
    if (r.fase == Fase::Conferindo) {
        atu.logAtualizacao(
            u"Todo o backup já estava no lugar: iniciando o servidor e verificando as tabelas."_s,
            1);
        // On failure the phase stays Conferindo, the block below is skipped and the undoing
        // follows, with the reasons already in `linhas`.
        if (iniciaEConfereRestauracao(a, r, linhas)) r.fase = Fase::Concluindo;
    }
    if (r.fase == Fase::Concluindo) {
        // Written before the kept copies are deleted, so that another cut leads back to the
        // conclusion and not to an undoing whose copies may be gone.
        r.grava(a.m);
        // After a power cut the restored server, already checked, is down.
        QString semServidor;
        // A server that does not start becomes one more notice; it does not turn the conclusion
        // into an undoing.
        if (!atu.executaServicoShell(1, 30, r.servicoRestaurado, semServidor)) {
            semServidor = u"O servidor de banco de dados não iniciou: "_s + semServidor;
        }
        QStringList avisos = concluiRestauracao(a, r);
        if (!semServidor.isEmpty()) avisos << semServidor;
        avisos.prepend(interrompida + u" Ela foi concluída agora: o backup está restaurado."_s);
        // Only the opening line is logged, since concluiRestauracao has logged its own notices.
        atu.logAtualizacao(avisos.first(), 1);
        a.janela.setTexto(u"lblStatus"_s, u"Backup restaurado"_s);
        a.janela.setTexto(u"lblOk"_s, u"Backup restaurado"_s);
        a.janela.setTexto(u"memErros"_s, avisos.join(u"\r\n"_s));
        a.janela.mostraPagina(u"ntbClient"_s, u"pageErros"_s);
        a.janela.mostraPagina(u"ntbStatus"_s, u"pageAtualizacaoConcluida"_s);
        a.janela.mostraPagina(u"ntbBottom"_s, u"pageAtualizado"_s);
        liberaJanela(a);
        return false;
    }
    // Added before the call because desfazRestauracao logs the whole list, and the interruption
    // should come first there too.
    linhas.prepend(interrompida);
    const bool voltou = desfazRestauracao(a, r, troca, linhas);
    // The command is offered only when everything went back. Otherwise the lines already ask for a
    // start without "/restaurar", which resumes the undoing.
    if (voltou) linhas << u"Para restaurar o backup, execute novamente: "_s + comando;
    return termina(a, u"Falha na restauração do backup"_s, linhas);
}

}  // namespace

bool retomaRestauracaoInterrompida(TModulos& m) {
    const TOperacoesAtualizacao operacoes = TOperacoesAtualizacao::doModulo(m);
    TAtualizacao a{m, *m.dmAtualizador, m.frmPrincAtualizacao, operacoes};
    try {
        return retoma(a);
    } catch (const std::exception& e) {
        // An exception ends as a failed resumption, shown in the window. The record is not erased
        // here, so whatever was last written is there for the next start.
        exibeErrosAtualizacao(a, {QString::fromUtf8(e.what())}, true);
        return false;
    }
}
