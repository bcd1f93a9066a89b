/*
 * Signs files and checks signatures with libsodium, in the one-line form set out in the header.
 * The checking side turns a settings text into a list of public keys, picks one by the id in the
 * signature line and verifies the content with it. The signing side makes key pairs and writes
 * that same line. Both sides get ids from idDaChave, so a change there makes existing signatures
 * name unknown keys.
 */
#include "transfer/assinatura.h"

#include <sodium.h>

#include <QList>
#include <optional>

#include "transfer/sha256.h"

using namespace Qt::StringLiterals;

namespace {

// libsodium picks its fastest code once; later calls only return.
bool iniciaSodium() {
    return sodium_init() >= 0;
}

// Encoding the result again admits one spelling per value: 32 bytes must be 44 characters ending
// in '=', with the unused bits of the last digit zero.
std::optional<QByteArray> base64Estrito(const QByteArray& texto, qsizetype tamanho) {
    const auto r = QByteArray::fromBase64Encoding(texto, QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != tamanho || r.decoded.toBase64() != texto) return std::nullopt;
    return r.decoded;
}

}  // namespace

// toHex gives two lowercase digits per byte, hence the 16 characters verificaAssinatura demands.
QString idDaChave(const QByteArray& publica) {
    return QString::fromLatin1(sha256(publica).left(8).toHex());
}

bool leChavesPublicas(const QString& texto, std::vector<TChavePublica>& chaves, QString& erro) {
    chaves.clear();
    // split keeps empty parts, so an empty text gives one empty item and a trailing comma adds
    // one; both are refused.
    for (const QString& item : texto.split(u',')) {
        const QString limpo = item.trimmed();
        const auto bytes = base64Estrito(limpo.toLatin1(), crypto_sign_PUBLICKEYBYTES);
        if (limpo.isEmpty() || !bytes || limpo.toLatin1() != limpo.toUtf8()) {
            erro =
                u"A chave pública \"%1\" de ChavesPublicas no Atualizador.ini não é uma chave válida (32 bytes em base64)."_s
                    .arg(limpo.left(60));
            chaves.clear();
            return false;
        }
        chaves.push_back({*bytes, idDaChave(*bytes)});
    }
    return true;
}

TResultadoAssinatura verificaAssinatura(const QByteArray& conteudo, const QByteArray& arquivoSig,
                                        const std::vector<TChavePublica>& confiaveis,
                                        QString& idLido) {
    idLido.clear();
    if (!iniciaSodium() || arquivoSig.size() > kTamanhoMaximoAssinatura) {
        return TResultadoAssinatura::Ilegivel;
    }
    QByteArray linha = arquivoSig;
    // CRLF is tested first, or the CR would stay on the signature field. A second line end is left
    // there and fails the strict base64.
    if (linha.endsWith("\r\n")) {
        linha.chop(2);
    } else if (linha.endsWith('\n')) {
        linha.chop(1);
    }
    const QList<QByteArray> campos = linha.split(' ');
    if (campos.size() != 3 || campos[0] != kPrefixoAssinatura || campos[1].size() != 16) {
        return TResultadoAssinatura::Ilegivel;
    }
    for (const char c : campos[1]) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return TResultadoAssinatura::Ilegivel;
        }
    }
    const auto assinatura = base64Estrito(campos[2], crypto_sign_BYTES);
    if (!assinatura) return TResultadoAssinatura::Ilegivel;
    // Set once the whole line has parsed, so Ilegivel leaves the id empty and the other results
    // carry it.
    idLido = QString::fromLatin1(campos[1]);
    for (const TChavePublica& chave : confiaveis) {
        if (chave.id != idLido) continue;
        // The id selects the key, the signature decides. The first key with that id settles the
        // result. The call takes no key length: chave.bytes must hold 32 bytes, as
        // leChavesPublicas ensures.
        const int r = crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char*>(assinatura->constData()),
            reinterpret_cast<const unsigned char*>(conteudo.constData()),
            static_cast<unsigned long long>(conteudo.size()),
            reinterpret_cast<const unsigned char*>(chave.bytes.constData()));
        return r == 0 ? TResultadoAssinatura::Valida : TResultadoAssinatura::Invalida;
    }
    return TResultadoAssinatura::ChaveDesconhecida;
}

QString textoDaAssinatura(TResultadoAssinatura r, const QString& arquivo, const QString& id) {
    switch (r) {
        case TResultadoAssinatura::Valida:
            return {};
        case TResultadoAssinatura::Ilegivel:
            return u"A assinatura \"%1.sig\" não é uma assinatura válida; o arquivo \"%1\" foi recusado."_s
                .arg(arquivo);
        case TResultadoAssinatura::ChaveDesconhecida:
            return u"O arquivo \"%1\" foi assinado por uma chave desconhecida (%2), que não está em ChavesPublicas do Atualizador.ini; o arquivo foi recusado."_s
                .arg(arquivo, id);
        case TResultadoAssinatura::Invalida:
            return u"A assinatura do arquivo \"%1\" não confere: o arquivo foi alterado depois de assinado pelo fornecedor e foi recusado."_s
                .arg(arquivo);
    }
    return {};
}

TParDeChaves novoParDeChaves() {
    TParDeChaves par;
    // If libsodium cannot start, both halves stay empty.
    if (!iniciaSodium()) return par;
    par.publica.resize(crypto_sign_PUBLICKEYBYTES);
    par.secreta.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(par.publica.data()),
                        reinterpret_cast<unsigned char*>(par.secreta.data()));
    return par;
}

QByteArray publicaDaSecreta(const QByteArray& secreta) {
    if (!iniciaSodium() || secreta.size() != crypto_sign_SECRETKEYBYTES) return {};
    QByteArray publica(crypto_sign_PUBLICKEYBYTES, '\0');
    // A libsodium secret key is the 32-byte seed followed by the public key, so this copies the
    // second half.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(publica.data()),
                                 reinterpret_cast<const unsigned char*>(secreta.constData()));
    return publica;
}

QByteArray arquivoDeAssinatura(const QByteArray& conteudo, const QByteArray& secreta) {
    // Besides the key for the id, this starts libsodium and checks the 64-byte length before
    // signing.
    const QByteArray publica = publicaDaSecreta(secreta);
    if (publica.isEmpty()) return {};
    QByteArray assinatura(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(assinatura.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(conteudo.constData()),
                         static_cast<unsigned long long>(conteudo.size()),
                         reinterpret_cast<const unsigned char*>(secreta.constData()));
    // The line comes to 15 + 1 + 16 + 1 + 88 + 1 = 122 bytes.
    return QByteArray(kPrefixoAssinatura) + ' ' + idDaChave(publica).toLatin1() + ' ' +
           assinatura.toBase64() + '\n';
}
