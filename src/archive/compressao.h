#pragma once

// Deflate of the packer's pieces: a whole entry at once (libdeflate, faster
// than zlib at the same level and as tight), or one block of a large entry
// that continues the stream of the blocks before it (zlib, primed with the
// previous 32 KiB, ended on a byte boundary so the blocks join as they are).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace zipar {

constexpr int kNivel = 6;
constexpr std::size_t kDicionario = 32 * 1024;

class Compressor {
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Deflated `dados` in `saida`; false when deflate would not make it
    // smaller (the entry is then stored).
    bool inteiro(const unsigned char* dados, std::size_t tamanho,
                 std::vector<unsigned char>& saida);
    // One block of a stream: `dicionario` is the input just before it (empty
    // for the first block); `ultimo` ends the stream. Returns a zlib code.
    int bloco(const unsigned char* dicionario, std::size_t tamanhoDicionario,
              const unsigned char* dados, std::size_t tamanho, bool ultimo,
              std::vector<unsigned char>& saida);

private:
    libdeflate_compressor* libdeflate_;
    z_stream zlib_{};
    bool zlibPronto_ = false;
};

std::uint32_t crc32De(std::uint32_t crc, const unsigned char* dados, std::size_t tamanho);

}  // namespace zipar
