#include "run/atualizacao.h"

#include <exception>

#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"
#include "run/atualizacao_interrompida.h"
#include "run/download_antecipado.h"

namespace {

// The rows of the stage page, declared once: a misspelt control name would be
// ignored by the window, a misspelt row does not compile.
struct ControlesLinha {
    const char16_t* painel;
    const char16_t* imagem;
    const char16_t* contador;
};

constexpr ControlesLinha kLinhas[] = {
    {u"pnlAtuDownload", u"imgAtuDownload", u"lblAtuDownload"},
    {u"pnlAtuParaServico", u"imgAtuParaServico", u"lblAtuServicos"},
    {u"pnlAtuBackup", u"imgAtuBackup", u"lblAtuBackup"},
    {u"pnlAtuMySQL57", u"imgAtuMySQL57", u"lblAtuMySQL57"},
    {u"pnlAtuScript", u"imgAtuScript", u"lblAtuScript"},
};

const ControlesLinha& controles(LinhaEtapa linha) {
    return kLinhas[static_cast<int>(linha)];
}

void desenhaImagem(TAtualizacao& a, LinhaEtapa linha, int imagem) {
    const QString nome = QString::fromUtf16(controles(linha).imagem);
    a.janela.setImagem(nome, -1);
    a.janela.setImagem(nome, imagem);
    a.janela.processaMensagens();
}

QStringList bancosDaAtualizacao(TAtualizacao& a) {
    QStringList bancos;
    for (const TLinhaBanco& b : a.atu.cdsBanco.linhas()) bancos << b.DATABASE;
    return bancos;
}

}  // namespace

TOperacoesAtualizacao TOperacoesAtualizacao::doModulo(TModulos& m) {
    TdmAtualizador& atu = *m.dmAtualizador;
    TOperacoesAtualizacao op;
    op.carregaConexoes = [&atu] { return atu.carregaConexoes(); };
    op.baixaArquivosAtualizacaoNortavo = [&atu](QString& erro) {
        return atu.baixaArquivosAtualizacaoNortavo(erro);
    };
    op.executarBackupNortavo = [&atu](QString& erro) { return atu.executarBackupNortavo(erro); };
    op.confereBancosNoServidor = [&atu](QString& erro) {
        return atu.confereBancosNoServidor(erro);
    };
    op.atualizaScriptsSQLNortavo = [&atu](QString& erro) {
        return atu.atualizaScriptsSQLNortavo(erro);
    };
    op.copiaArquivosNortavo = [&atu] { atu.copiaArquivosNortavo(); };
    op.atualizaTabVerNortavo = [&atu] { atu.atualizaTabVerNortavo(); };
    op.setVersaoNortavoINI = [&atu] { atu.setVersaoNortavoINI(); };
    op.desligarAoTerminar = [] { return false; };
    op.confereAndamento = [&m](QStringList& falha) { return confereAndamentoNoServidor(m, falha); };
    return op;
}

void executaAtualizacao(TModulos& m, const TOperacoesAtualizacao& AOperacoes) {
    if (m.frmPrincAtualizacao.desabilitarAcoes()) return;
    TAtualizacao a{m, *m.dmAtualizador, m.frmPrincAtualizacao, AOperacoes};
    try {
        if (iniciaAtualizacao(a) == DesfechoEtapa::Encerrada) return;
        if (decideAtualizacaoMySQL57(a) == DesfechoEtapa::Encerrada) return;
        if (aguardaTerminais(a) == DesfechoEtapa::Encerrada) return;
        if (baixaArquivos(a) == DesfechoEtapa::Encerrada) return;
        if (paraServicos(a) == DesfechoEtapa::Encerrada) return;
        if (realizaBackup(a) == DesfechoEtapa::Encerrada) return;
        if (iniciaServidorBanco(a) == DesfechoEtapa::Encerrada) return;
        if (substituiTabelasCEP(a) == DesfechoEtapa::Encerrada) return;
        if (executaScripts(a) == DesfechoEtapa::Encerrada) return;
        if (enviaRelatoriosFornecedor(a) == DesfechoEtapa::Encerrada) return;
        if (esvaziaPastasTrabalho(a) == DesfechoEtapa::Encerrada) return;
        if (excluiArquivosDesuso(a) == DesfechoEtapa::Encerrada) return;
        if (excluiCopiasAnteriores(a) == DesfechoEtapa::Encerrada) return;
        encerraAtualizacao(a);
    } catch (const std::exception& erro) {
        // EErro among them: its what() is its message.
        const QString texto = QString::fromUtf8(erro.what());
        if (a.atu.gAndamento.ativo() && a.atu.gAndamento.falhaRepetida() == texto) {
            // The second run in a row that fails there the same way: the page
            // says so and names the way back, and the next start does not
            // offer to continue.
            exibeErrosAtualizacao(
                a,
                linhasComBackupExistente(
                    a.m, a.atu.gAndamento,
                    u"A mesma falha se repetiu ao continuar a atualização, e continuar de novo não a resolve: %1"_s
                        .arg(texto)),
                true);
        } else {
            falhaAtualizacao(a, texto);
        }
    } catch (...) {
        falhaAtualizacao(a, u"Erro inesperado durante a atualização."_s);
    }
}

void mostraLinhaExecutando(TAtualizacao& a, LinhaEtapa linha) {
    desenhaImagem(a, linha, TdmAtualizador::kImagemEtapaExecutando);
}

void mostraLinhaConcluida(TAtualizacao& a, LinhaEtapa linha) {
    desenhaImagem(a, linha, TdmAtualizador::kImagemEtapaConcluida);
}

void mostraPainelLinha(TAtualizacao& a, LinhaEtapa linha, bool visivel) {
    a.janela.setVisivel(QString::fromUtf16(controles(linha).painel), visivel);
}

void contaLinha(TAtualizacao& a, LinhaEtapa linha, int feito, int total) {
    a.janela.setTexto(QString::fromUtf16(controles(linha).contador),
                      u"%1/%2"_s.arg(feito).arg(total));
    a.janela.processaMensagens();
}

void aguarda(TAtualizacao& a, std::chrono::milliseconds duracao) {
    constexpr std::chrono::milliseconds kFatia{100};
    while (duracao.count() > 0) {
        const auto fatia = std::min(duracao, kFatia);
        a.m.plataforma.clock.sleep(fatia);
        duracao -= fatia;
        a.janela.processaMensagens();
    }
}

void liberaJanela(TAtualizacao& a) {
    a.janela.setDesabilitarAcoes(false);
    a.janela.setCursorAmpulheta(false);
}

DesfechoEtapa exibeErrosAtualizacao(TAtualizacao& a, const QStringList& linhas, bool registra) {
    if (a.encerrada) return DesfechoEtapa::Encerrada;
    a.encerrada = true;
    if (registra) a.atu.logAtualizacao(linhas.join(u' '), 1);
    try {
        desfazParadasSemAlteracao(a);
    } catch (const std::exception& erro) {
        a.atu.logAtualizacao(QString::fromUtf8(erro.what()), 1);
    }
    a.janela.setTexto(u"memErros"_s, linhas.join(u"\r\n"_s));
    a.janela.mostraPagina(u"ntbClient"_s, u"pageErros"_s);
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageVazia"_s);
    a.janela.mostraPagina(u"ntbBottom"_s, u"pageFechar"_s);
    liberaJanela(a);
    return DesfechoEtapa::Encerrada;
}

DesfechoEtapa falhaAtualizacao(TAtualizacao& a, const QString& texto) {
    return exibeErrosAtualizacao(a, {texto}, true);
}

void desfazParadasSemAlteracao(TAtualizacao& a) {
    auto& andamento = a.atu.gAndamento;
    if (!andamento.ativo() || andamento.alterouInstalacao()) return;
    reiniciaParadasRegistradas(a.m, andamento);
    concluiAndamento(a);
}

void concluiAndamento(TAtualizacao& a) {
    if (!a.atu.gAndamento.remove()) {
        a.atu.logAtualizacao(u"Não foi possível excluir o arquivo \"%1\"."_s.arg(
                                 TAndamentoAtualizacao::caminhoWindows()),
                             1);
    }
}

// Steps before the first stage: the busy state, the stage page, one bar step.
DesfechoEtapa iniciaAtualizacao(TAtualizacao& a) {
    a.janela.setDesabilitarAcoes(true);
    a.janela.setHabilitado(u"btnAtualizar"_s, false);
    a.janela.setCursorAmpulheta(true);
    // The background transfer goes on while terminals are still listed (the
    // business still works then), without the status line, which is the
    // run's now; the download stage stops it.
    if (a.m.downloadAntecipado) a.m.downloadAntecipado->silencia();
    a.janela.mostraPagina(u"ntbClient"_s, u"pageEtapasAtualizacao"_s);
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
    a.atu.configuraBarraProgresso(1);
    mostraPainelLinha(a, LinhaEtapa::MySQL57, false);

    // The record is on disk before the first stage: whatever stops the run
    // from here on, the next start knows what it did.
    auto& andamento = a.atu.gAndamento;
    const auto& versoes = a.atu.cdsVer.linhas();
    const QString nova = versoes.empty() ? QString() : versoes.back().VERFORM;
    if (andamento.ativo()) {
        // The record is checked again against the databases before it is
        // taken as proof of what was done.
        QStringList falha;
        if (a.op.confereAndamento && !a.op.confereAndamento(falha)) {
            return exibeErrosAtualizacao(a, falha, true);
        }
        a.atu.logAtualizacao(
            u"Continuando a atualização interrompida da versão %1 para a versão %2; os passos já concluídos não são repetidos."_s
                .arg(andamento.versaoAnteriorTexto(), nova),
            1);
    } else {
        std::vector<TAndamentoAtualizacao::Versao> lista;
        for (const TLinhaVer& v : versoes) lista.push_back({v.VER, v.VERFORM});
        andamento.inicia(
            caminhoHost(a.m.plataforma.machine, TAndamentoAtualizacao::caminhoWindows()),
            a.atu.gUltimaVersaoAntesAtualizacao, a.atu.gVersaoFormAntesAtualizacao, lista,
            bancosDaAtualizacao(a));
        a.atu.logAtualizacao(u"Iniciando a atualização para a versão %1."_s.arg(nova), 1);
    }
    return DesfechoEtapa::Continua;
}
