#pragma once

#include <QString>

#include "platform/platform.h"

// Deployment values and passwords of C:\Nortavo\Atualizador.ini; a missing
// file or key gives the default. Read at every use, like every INI value.
// The public half of the vendor's signing key. The secret half never leaves
// the vendor's signing computer.
inline constexpr const char16_t* kChaveFornecedor = u"iehhyn6ex/r8LgpxssZBxJhuYwsC/bjqbe+aNg8lGgY=";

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
    // The vendor's public keys that may sign its manifests, as written
    // (base64 keys separated by commas); the vendor's own key by default.
    QString chavesPublicas() const;
    // ExigirAssinatura as written: "1" refuses unsigned manifests from the
    // first start; "0" (the default) takes them until a signed one was seen.
    QString exigirAssinatura() const;
    // ArquivoCA as written: the path on this computer of a PEM file of CA
    // certificates trusted beside the system's store, for https downloads and
    // the vendor's TLS database links; empty (the default) for the system's
    // store alone.
    QString arquivoCA() const;
    // ExigirTLSBanco: the vendor's online and marketplace database links
    // must use TLS with a verified certificate. Only "0" (the default) lets
    // them go plain where the server offers no TLS: a value that cannot be
    // read requires it.
    bool exigirTLSBanco() const;
    // DownloadAntecipado: the pending versions' files are fetched while the
    // offer is shown, unless it is "0".
    bool downloadAntecipado() const;

private:
    QString valor(const char* secao, const char* chave, const QString& padrao) const;
    plat::Platform& plataforma_;
};
