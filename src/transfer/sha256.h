#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

struct crypto_hash_sha256_state;

// SHA-256 over data that arrives in pieces, so that a download is hashed as
// it is written and never read a second time.
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;
    void acrescenta(const char* dados, qint64 tamanho);
    // The 32 bytes of the digest; the object is spent afterwards.
    QByteArray resultado();

private:
    std::unique_ptr<crypto_hash_sha256_state> estado_;
};

QByteArray sha256(const QByteArray& dados);

// A digest as manifests carry it: exactly 64 hexadecimal digits. Anything else
// is no digest at all, never a partial one.
bool ehSha256Hex(const QString& texto);
