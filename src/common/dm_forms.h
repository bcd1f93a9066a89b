#pragma once

#include <QString>

class TModulos;

// The facade through which shared code would open the suite's own dialogs.
// None of them exists in the updater: each call shows a notice instead.
class TdmForms {
public:
    explicit TdmForms(TModulos& modulos) : m_(modulos) {}

    void formConfiguracaoConfig();
    QString formEnvioEmail(int AQuemChamou, int ACodDest, int ATipo, int ANumOper);
    bool formMensagem(const QString& AMsgm, const QString& ATitulo, bool AMsgDlg, bool AYesFocus);
    bool formOpcEmail(int ATag, int AIntAux, QString& AEmail, QString& AEmailCC);
    void formProgress(const QString& AIniEnd, const QString& ATitle, const QString& AAnima,
                      int APosicao, int AMinimo, int AMaximo, const QString& ASubTitle);
    bool formSenhaAdmin(int ATag, QString& ASenha);

private:
    void aviso(const QString& texto);
    TModulos& m_;
};
