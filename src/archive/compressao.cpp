/*
 * Deflates one piece per call, either whole with libdeflate or as a block of a longer stream with
 * zlib, and computes CRC-32. A Compressor reuses its libdeflate state and z_stream between calls,
 * so threads must not share one.
 */
#include "archive/compressao.h"

#include <libdeflate.h>

#include <new>

namespace zipar {

Compressor::Compressor() : libdeflate_(libdeflate_alloc_compressor(kNivel)) {
    if (!libdeflate_) throw std::bad_alloc();
}

Compressor::~Compressor() {
    libdeflate_free_compressor(libdeflate_);
    if (zlibPronto_) deflateEnd(&zlib_);
}

bool Compressor::inteiro(const unsigned char* dados, std::size_t tamanho,
                         std::vector<unsigned char>& saida) {
    // Empty input cannot shrink, and `tamanho - 1` would wrap around.
    if (tamanho == 0) return false;
    // Only a result smaller than the input is worth keeping.
    saida.resize(tamanho - 1);
    // Gives 0 when the output does not fit: 100 bytes must become 99 or fewer.
    const std::size_t n =
        libdeflate_deflate_compress(libdeflate_, dados, tamanho, saida.data(), saida.size());
    saida.resize(n);
    return n > 0;
}

int Compressor::bloco(const unsigned char* dicionario, std::size_t tamanhoDicionario,
                      const unsigned char* dados, std::size_t tamanho, bool ultimo,
                      std::vector<unsigned char>& saida) {
    if (!zlibPronto_) {
        // Negative window bits mean raw deflate, without zlib's header and trailer, as ZIP
        // requires.
        const int r = deflateInit2(&zlib_, kNivel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (r != Z_OK) return r;
        zlibPronto_ = true;
    } else if (const int r = deflateReset(&zlib_); r != Z_OK) {
        return r;
    }
    // Set after the reset, which forgets the previous dictionary.
    if (tamanhoDicionario > 0) {
        const int r =
            deflateSetDictionary(&zlib_, dicionario, static_cast<uInt>(tamanhoDicionario));
        if (r != Z_OK) return r;
    }
    saida.resize(deflateBound(&zlib_, static_cast<uLong>(tamanho)) + 16);
    zlib_.next_in = const_cast<unsigned char*>(dados);
    zlib_.avail_in = static_cast<uInt>(tamanho);
    zlib_.next_out = saida.data();
    zlib_.avail_out = static_cast<uInt>(saida.size());
    // A sync flush ends on a byte boundary with an empty stored block, so the
    // next block's output follows directly; only the last one ends the stream.
    const int r = deflate(&zlib_, ultimo ? Z_FINISH : Z_SYNC_FLUSH);
    const bool certo = ultimo ? r == Z_STREAM_END : r == Z_OK;
    // All the input must go in one call; an incomplete result becomes Z_BUF_ERROR, never Z_OK.
    if (!certo || zlib_.avail_in != 0) return r == Z_OK || r == Z_STREAM_END ? Z_BUF_ERROR : r;
    saida.resize(saida.size() - zlib_.avail_out);
    return Z_OK;
}

std::uint32_t crc32De(std::uint32_t crc, const unsigned char* dados, std::size_t tamanho) {
    return libdeflate_crc32(crc, dados, tamanho);
}

}  // namespace zipar
