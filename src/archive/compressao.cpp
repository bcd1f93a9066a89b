#include "archive/compressao.h"

#include <libdeflate.h>

#include <new>

namespace zipar {

Compressor::Compressor() : libdeflate_(libdeflate_alloc_compressor(kNivel)) {
    if (!libdeflate_) throw std::bad_alloc();
}

Compressor::~Compressor() {
    libdeflate_free_compressor(libdeflate_);
}

bool Compressor::inteiro(const unsigned char* dados, std::size_t tamanho, Bytes& saida) {
    if (tamanho == 0) return false;
    // Only a result smaller than the input is worth keeping.
    saida.resize(tamanho - 1);
    const std::size_t n =
        libdeflate_deflate_compress(libdeflate_, dados, tamanho, saida.data(), saida.size());
    saida.resize(n);
    return n > 0;
}

bool Compressor::bloco(const unsigned char* dados, std::size_t tamanho, bool ultimo, Bytes& saida) {
    // Room for the stored block that ends a non-final piece.
    saida.resize(libdeflate_deflate_compress_bound(libdeflate_, tamanho) + 8);
    const std::size_t n =
        libdeflate_deflate_compress(libdeflate_, dados, tamanho, saida.data(), saida.size());
    if (n == 0) return false;
    saida.resize(n);
    return ultimo || emenda_.tornaContinuavel(saida);
}

std::uint32_t crc32De(std::uint32_t crc, const unsigned char* dados, std::size_t tamanho) {
    return libdeflate_crc32(crc, dados, tamanho);
}

}  // namespace zipar
