#pragma once

// SHA-256 of data that arrives in pieces, by the system's own implementation,
// which uses the processor's SHA instructions where it has them: a download
// is hashed as it arrives without the hash setting the pace (a portable
// implementation hashes slower than a local network delivers).

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace plat {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest, or nothing when the system could not compute it (never a
    // digest of something else); the object is spent afterwards.
    std::optional<std::array<unsigned char, 32>> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plat
