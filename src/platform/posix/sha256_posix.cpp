#include <openssl/evp.h>

#include "platform/sha256.h"

namespace plat {

// OpenSSL's digest, as the emulated computer's implementation.
struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (state_->ok && size > 0) state_->ok = EVP_DigestUpdate(state_->ctx, data, size) == 1;
}

std::optional<std::array<unsigned char, 32>> Sha256::finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    const bool ok = state_->ok && EVP_DigestFinal_ex(state_->ctx, digest.data(), &size) == 1 &&
                    size == digest.size();
    state_->ok = false;
    if (!ok) return std::nullopt;
    return digest;
}

}  // namespace plat
