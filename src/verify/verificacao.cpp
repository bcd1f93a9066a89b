// The verification: everything checked before an update is offered, step by step on the window's
// timer.

#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_interrompida.h"

// Runs once, after the window appears, and ends in exactly one of its end
// states: requirements missing, failure, not enough disk space, updater
// replaced, up to date, or new version offered.
void TdmAtualizador::tmrVerificandoTimer() {
    logAtualizacao(u"Parametrizando o atualizador para iniciar as verificações."_s, 1);
    tmrVerificando.stop();
    auto& janela = m_.frmPrincAtualizacao;
    janela.setDesabilitarAcoes(true);
    janela.setCursorAmpulheta(true);
    janela.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
    configuraBarraProgresso(4);
    try {
        // What a run that did not conclude left to do comes before anything
        // else reads the installation.
        QStringList falha;
        if (!trataAtualizacaoInterrompida(m_, falha)) {
            logAtualizacao(falha.join(u' '), 1);
            exibeFalha(falha);
            return;
        }
        if (verificaRequisitos() == Desfecho::Encerrada) return;
        if (verificaVersaoAtualizador() == Desfecho::Encerrada) return;
        if (verificaBancoDeDados() == Desfecho::Encerrada) return;
        verificaEspacoEDecide();
    } catch (const std::exception& erro) {
        // Errors that no step turns into its own text (EErro among them: its
        // what() is its message) still end in a defined state.
        const QString mensagem = QString::fromUtf8(erro.what());
        logAtualizacao(mensagem, 1);
        exibeFalha({mensagem}, true);
    }
}

void TdmAtualizador::encerraVerificacao() {
    m_.frmPrincAtualizacao.setDesabilitarAcoes(false);
    m_.frmPrincAtualizacao.setCursorAmpulheta(false);
}

void TdmAtualizador::encerraEm(const QString& AStatus, const QString& APaginaCliente,
                               const QString& APaginaRodape) {
    auto& janela = m_.frmPrincAtualizacao;
    setLabelStatus(AStatus);
    if (!APaginaCliente.isEmpty()) janela.mostraPagina(u"ntbClient"_s, APaginaCliente);
    janela.mostraPagina(u"ntbStatus"_s, u"pageVazia"_s);
    janela.mostraPagina(u"ntbBottom"_s, APaginaRodape);
    encerraVerificacao();
}

void TdmAtualizador::exibeFalha(const QStringList& ALinhas, bool AFechaQryAux) {
    m_.frmPrincAtualizacao.setTexto(u"memErros"_s, ALinhas.join(u"\r\n"_s));
    if (AFechaQryAux) qryAux.close();
    encerraEm(u"Falha na atualização"_s, u"pageErros"_s, u"pageFechar"_s);
}
