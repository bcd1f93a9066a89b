#pragma once

#include <QString>

#include "platform/platform.h"

// Deployment values and passwords of C:\Nortavo\Atualizador.ini; a missing
// file or key gives the default. Read at every use, like every INI value.
class TConfiguracaoAtualizador {
public:
    explicit TConfiguracaoAtualizador(plat::Platform& plataforma) : plataforma_(plataforma) {}

    QString urlDownload() const;
    QString computadorDesenvolvimento() const;
    // Seconds a download may go without receiving data before it is given up.
    int tempoLimiteDownload() const;
    QString mysqlSocket() const;
    int mysqlPorta() const;
    // Seconds a database server (the local one, the vendor's, the
    // marketplace's) may leave a call unanswered while it also fails to
    // answer a ping on a second connection (frozen, or cut off) before the
    // call fails.
    int tempoLimiteBanco() const;
    // Seconds one statement may run on a server that still answers: longer
    // than OPTIMIZE TABLE of the largest table, which sends nothing until it
    // ends.
    int tempoLimiteInstrucao() const;
    QString senhaAplicacao() const;
    QString senhaSuporte() const;
    QString mercadoServidor() const;
    int mercadoPorta() const;
    QString mercadoUsuario() const;
    QString mercadoBanco() const;
    QString mercadoSenha() const;

private:
    QString valor(const char* secao, const char* chave, const QString& padrao) const;
    plat::Platform& plataforma_;
};
