// windows.h first: bcrypt.h uses its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "platform/sha256.h"

namespace plat {

// Windows' own digest (CNG).
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
    State() {
        ok = BCRYPT_SUCCESS(
                 ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
             BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    }
    ~State() {
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // One call takes at most 4 GiB - 1 bytes.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (state_->ok && size > 0) {
        const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        state_->ok = BCRYPT_SUCCESS(::BCryptHashData(state_->hash, bytes, piece, 0));
        bytes += piece;
        size -= piece;
    }
}

std::optional<std::array<unsigned char, 32>> Sha256::finish() {
    std::array<unsigned char, 32> digest{};
    const bool ok =
        state_->ok && BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest.data(),
                                                        static_cast<ULONG>(digest.size()), 0));
    state_->ok = false;
    if (!ok) return std::nullopt;
    return digest;
}

}  // namespace plat
