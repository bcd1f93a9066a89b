#pragma once

// Deflate of the packer's pieces, all by libdeflate (faster than zlib at the
// same level and as tight): a whole entry at once, or one block of a large
// entry. A block is a stream of its own, joined to the next one on a byte
// boundary (archive/emenda_deflate.h), so that each block is an entry point a
// reader may inflate without the blocks before it.
// Data that does not compress (photos, archives, encrypted files) is stored
// without deflating it at all: a quick sample at three places of the piece
// decides, since deflate would spend as long on it as on a table and save
// next to nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/bytes.h"
#include "archive/emenda_deflate.h"

struct libdeflate_compressor;

namespace zipar {

constexpr int kNivel = 6;

class Compressor {
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Deflated `dados` in `saida`; false when deflate would not make it
    // smaller, or the samples say it would not (the entry is then stored).
    bool inteiro(const unsigned char* dados, std::size_t tamanho, Bytes& saida);
    // One block of an entry's stream (deflated, or in stored blocks when it
    // does not compress); `ultimo` ends the stream. False only when
    // libdeflate's output could not be joined (never for a sound one).
    bool bloco(const unsigned char* dados, std::size_t tamanho, bool ultimo, Bytes& saida);

private:
    bool compensa(const unsigned char* dados, std::size_t tamanho);

    libdeflate_compressor* libdeflate_;
    libdeflate_compressor* rapido_;  // for the samples
    Bytes amostra_;
    EmendaDeflate emenda_;
};

std::uint32_t crc32De(std::uint32_t crc, const unsigned char* dados, std::size_t tamanho);

}  // namespace zipar
