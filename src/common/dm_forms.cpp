#include "common/dm_forms.h"

#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"

// The notices go straight to the standard box: going through exibeMsg in
// touch mode would come back here.
void TdmForms::aviso(const QString& texto) {
    m_.frmPrincAtualizacao.mensagem(texto, u"Atenção"_s, IJanela::TipoMensagem::Aviso);
}

void TdmForms::formConfiguracaoConfig() {
    aviso(u"A configuração de terminal só está disponível no módulo Nortavo Gerencial."_s);
}

QString TdmForms::formEnvioEmail(int, int, int, int) {
    aviso(u"Não é possível utilizar o formulário de frmEnvioEmail no Atualizador."_s);
    return {};
}

bool TdmForms::formMensagem(const QString&, const QString&, bool, bool) {
    aviso(u"Não é possível utilizar o formulário de frmMensagem no Atualizador."_s);
    return false;
}

bool TdmForms::formOpcEmail(int, int, QString&, QString&) {
    aviso(u"Não é possível utilizar o Opções e-mail no Atualizador."_s);
    return false;
}

void TdmForms::formProgress(const QString&, const QString&, const QString&, int, int, int,
                            const QString&) {}

bool TdmForms::formSenhaAdmin(int, QString&) {
    aviso(u"Não é possível utilizar o formulário de frmSenhaAdmin no Atualizador."_s);
    return false;
}
