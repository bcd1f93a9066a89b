#pragma once

// Whether what the vendor's manifests list may be used: the manifest's
// signature, its publication number and expiry, and what each listed file
// must be once downloaded. A manifest refused here is deleted from dwd.

#include <QByteArray>
#include <QString>
#include <optional>

class TModulos;
class TdmAtualizador;

// What a downloaded file must be: its SHA-256 and, when known, its size.
struct TArquivoEsperado {
    QByteArray sha256;  // 32 bytes
    qint64 tamanho = -1;
};

// The machine's record of the signed manifests it accepted, beside the
// installation: once one is there, an unsigned manifest is refused.
inline const QString kArquivoAssinaturas = QStringLiteral("Assinaturas.ini");
// The updater's own manifest; the update manifest's name is kNomeManifesto.
inline const QString kNomeAtualizadorXml = QStringLiteral("atualizador.xml");

class TConferenciaManifesto {
public:
    TConferenciaManifesto(TModulos& modulos, TdmAtualizador& atu, QString nome);

    // Once the manifest is in dwd: its signature, fetched from beside it.
    bool confereAssinatura(QString& AExceptionMessage);
    // Once it is read: the publication number and expiry it carries (empty
    // when absent). A signed manifest must carry both; its acceptance is
    // recorded on the machine.
    bool confereEmissao(const QString& APublicacao, const QString& AValidade,
                        QString& AExceptionMessage);
    // What a file the manifest lists must be, from the size and SHA-256 it
    // gives; nullopt when nothing is known (an unsigned manifest without a
    // hash). False, with the reason and the manifest deleted, when the
    // manifest's values cannot be used.
    bool esperado(const QString& AArquivo, const QString& ATamanho, const QString& ASha256,
                  std::optional<TArquivoEsperado>& AEsperado, QString& AExceptionMessage);

    bool assinado() const { return assinado_; }

private:
    bool recusa(const QString& texto, QString& AExceptionMessage);
    // A value of the machine's record for this manifest, or for `manifesto`.
    QString registro(const char* chave, const QString& manifesto = {}) const;
    bool fixada() const;

    TModulos& m_;
    TdmAtualizador& atu_;
    QString nome_;
    bool assinado_ = false;
    QString chave_;
};
