#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// The vendor's Ed25519 signatures of its manifests.
//
// A signature travels beside its file as NOME.sig, one line of ASCII:
//
//     nortavo-ed25519 ID ASSINATURA
//
// ID is the key's id (16 lowercase hex digits: the first 8 bytes of the
// SHA-256 of the public key) and ASSINATURA the 64 bytes of the signature of
// the file's exact bytes, in standard base64 with padding. One final LF or
// CRLF may follow; nothing else is accepted. A public key is written as the
// standard base64 of its 32 bytes.

inline constexpr const char* kPrefixoAssinatura = "nortavo-ed25519";
// Far above a valid file (about 125 bytes): a larger one is refused unread.
inline constexpr qsizetype kTamanhoMaximoAssinatura = 1024;

struct TChavePublica {
    QByteArray bytes;  // 32
    QString id;
};

QString idDaChave(const QByteArray& publica);

// Reads the ChavesPublicas setting: keys separated by commas, blanks around
// them ignored. False, with the reason in `erro`, for an empty list or any
// item that is not a key; a list with one bad key is never half used.
bool leChavesPublicas(const QString& texto, std::vector<TChavePublica>& chaves, QString& erro);

enum class TResultadoAssinatura {
    Valida,
    Ilegivel,           // not a signature file of this format (or too large)
    ChaveDesconhecida,  // made by a key that is not trusted here
    Invalida,           // the trusted key did not sign these bytes
};

// Checks `conteudo` against the signature file `arquivoSig`. `idLido` gets the
// key id the file names, when it could be read.
TResultadoAssinatura verificaAssinatura(const QByteArray& conteudo, const QByteArray& arquivoSig,
                                        const std::vector<TChavePublica>& confiaveis,
                                        QString& idLido);

// The administrator's words for a refused signature of `arquivo`.
QString textoDaAssinatura(TResultadoAssinatura r, const QString& arquivo, const QString& id);

// The vendor's half: a new key pair, and the signature file of `conteudo`.
struct TParDeChaves {
    QByteArray publica;  // 32
    QByteArray secreta;  // 64
};
TParDeChaves novoParDeChaves();
QByteArray arquivoDeAssinatura(const QByteArray& conteudo, const QByteArray& secreta);
// The public half of a secret key (empty when `secreta` is not one).
QByteArray publicaDaSecreta(const QByteArray& secreta);
