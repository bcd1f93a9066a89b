// Stage 1 of the run: nobody may use the system while it is updated.
#include <exception>

#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"

namespace {

DesfechoEtapa abandonaComTerminais(TAtualizacao& a) {
    const int n = static_cast<int>(a.atu.cdsConexoes.recordCount());
    const QString texto = n < 2 ? u"No momento %1 terminal está usando o sistema"_s.arg(n)
                                : u"No momento %1 terminais estão usando o sistema"_s.arg(n);
    a.encerrada = true;
    a.janela.setTexto(u"lblErrosConexao1"_s, texto);
    a.atu.logAtualizacao(texto, 1);
    a.janela.setVisivel(u"pnlValidacaoUsuariosConectados"_s, true);
    a.janela.mostraPagina(u"ntbClient"_s, u"pageValidacao"_s);
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageVazia"_s);
    a.janela.mostraPagina(u"ntbBottom"_s, u"pageFechar"_s);
    desfazParadasSemAlteracao(a);
    liberaJanela(a);
    return DesfechoEtapa::Encerrada;
}

}  // namespace

DesfechoEtapa aguardaTerminais(TAtualizacao& a) {
    a.atu.setLabelSituacao(u"Verificando: Usuários conectados"_s);
    a.atu.atualizaBarraProgresso(0);
    if (a.op.carregaConexoes()) {
        // The window refreshes the list itself and closes when it empties;
        // "Fechar" gives up while terminals are still listed.
        int resultado = IJanela::mrOk;
        try {
            resultado = a.janela.mostraJanelaConexoes(a.atu);
        } catch (const std::exception& erro) {
            return falhaAtualizacao(a, QString::fromUtf8(erro.what()));
        }
        if (resultado == IJanela::mrCancel) return abandonaComTerminais(a);
    }
    a.atu.atualizaBarraProgresso(1);
    return DesfechoEtapa::Continua;
}
