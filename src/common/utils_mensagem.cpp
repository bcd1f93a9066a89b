#include "common/caminhos.h"
#include "common/dm_forms.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"

bool TdmUtils::exibeMsg(const QString& AMsgm, const QString& ATitulo, bool AMsgDlg,
                        bool AYesFocus) {
    if (gTouch) return m_.dmForms->formMensagem(AMsgm, ATitulo, AMsgDlg, AYesFocus);
    IJanela& janela = m_.frmPrincAtualizacao;
    if (AMsgDlg) {
        return janela.mensagem(AMsgm, ATitulo, IJanela::TipoMensagem::PerguntaSimNao) !=
               IJanela::Resposta::Nao;
    }
    const auto tipo = ATitulo == u"Concluído"_s ? IJanela::TipoMensagem::Informacao
                                                : IJanela::TipoMensagem::Aviso;
    janela.mensagem(AMsgm, ATitulo, tipo);
    return true;
}
