#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "platform/sha256.h"

// SHA-256 over data that arrives in pieces, so that a download is hashed as
// it is written and never read a second time. Past the first MiB the hashing
// goes on a thread of its own, a block behind the caller: a download then
// receives, writes and hashes side by side instead of one after the other.
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;
    void acrescenta(const char* dados, qint64 tamanho);
    // The 32 bytes of the digest, or an empty array when the system could not
    // compute it (which matches no published digest); the object is spent
    // afterwards.
    QByteArray resultado();

private:
    class Paralelo;
    plat::Sha256 estado_;
    std::vector<char> bloco_;  // filled here, hashed whole
    std::unique_ptr<Paralelo> paralelo_;
    bool semThread_ = false;  // the system gave none
};

QByteArray sha256(const QByteArray& dados);

// A digest as manifests carry it: exactly 64 hexadecimal digits. Anything else
// is no digest at all, never a partial one.
bool ehSha256Hex(const QString& texto);
