#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

// Runs once: the timer is disabled before anything else.
void TdmAtualizador::tmrVerificandoTimer() {
    tmrVerificando.stop();
    auto& janela = m_.frmPrincAtualizacao;
    janela.setDesabilitarAcoes(true);
    janela.setCursorAmpulheta(true);
    janela.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
    janela.mostraPagina(u"ntbStatus"_s, u"pageVazia"_s);
    janela.setCursorAmpulheta(false);
    janela.setDesabilitarAcoes(false);
}
