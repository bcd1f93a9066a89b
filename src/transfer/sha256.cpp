#include "transfer/sha256.h"

#include <sodium.h>

TSha256::TSha256() : estado_(std::make_unique<crypto_hash_sha256_state>()) {
    crypto_hash_sha256_init(estado_.get());
}

TSha256::~TSha256() = default;

void TSha256::acrescenta(const char* dados, qint64 tamanho) {
    crypto_hash_sha256_update(estado_.get(), reinterpret_cast<const unsigned char*>(dados),
                              static_cast<unsigned long long>(tamanho));
}

QByteArray TSha256::resultado() {
    QByteArray r(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(estado_.get(), reinterpret_cast<unsigned char*>(r.data()));
    return r;
}

QByteArray sha256(const QByteArray& dados) {
    TSha256 h;
    h.acrescenta(dados.constData(), dados.size());
    return h.resultado();
}

bool ehSha256Hex(const QString& texto) {
    if (texto.size() != 64) return false;
    for (const QChar c : texto) {
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    return true;
}
