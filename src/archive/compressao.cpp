#include "archive/compressao.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

namespace zipar {

namespace {

// Three samples of this size; a piece smaller than a few of them is simply
// deflated.
constexpr std::size_t kAmostra = 4096;
constexpr std::size_t kMinimoParaAmostrar = 8 * kAmostra;
// A sample the fastest level cannot shrink by 2 % is taken for data that
// does not compress: deflate at level 6 gains a fraction of a percent on it.
constexpr std::size_t kGanhoMinimoPorCento = 2;
constexpr std::size_t kGuardadoMaximo = 65535;

}  // namespace

Compressor::Compressor()
    : libdeflate_(libdeflate_alloc_compressor(kNivel)), rapido_(libdeflate_alloc_compressor(1)) {
    if (!libdeflate_ || !rapido_) {
        if (libdeflate_) libdeflate_free_compressor(libdeflate_);
        if (rapido_) libdeflate_free_compressor(rapido_);
        throw std::bad_alloc();
    }
    amostra_.resize(kAmostra);
}

Compressor::~Compressor() {
    libdeflate_free_compressor(libdeflate_);
    libdeflate_free_compressor(rapido_);
}

bool Compressor::compensa(const unsigned char* dados, std::size_t tamanho) {
    if (tamanho < kMinimoParaAmostrar) return true;
    const std::size_t limite = kAmostra * (100 - kGanhoMinimoPorCento) / 100;
    for (const std::size_t inicio :
         {std::size_t(0), tamanho / 2 - kAmostra / 2, tamanho - kAmostra}) {
        // 0 when the output does not fit in `limite` bytes.
        if (libdeflate_deflate_compress(rapido_, dados + inicio, kAmostra, amostra_.data(),
                                        limite) != 0)
            return true;
    }
    return false;
}

bool Compressor::inteiro(const unsigned char* dados, std::size_t tamanho, Bytes& saida) {
    if (tamanho == 0 || !compensa(dados, tamanho)) return false;
    // Only a result smaller than the input is worth keeping.
    saida.resize(tamanho - 1);
    const std::size_t n =
        libdeflate_deflate_compress(libdeflate_, dados, tamanho, saida.data(), saida.size());
    saida.resize(n);
    return n > 0;
}

bool Compressor::bloco(const unsigned char* dados, std::size_t tamanho, bool ultimo, Bytes& saida) {
    if (!compensa(dados, tamanho)) {
        // Stored blocks: each starts on a byte boundary, so the piece joins
        // the next one as it is; only the stream's last one is final.
        saida.clear();
        saida.reserve(tamanho + 5 * (tamanho / kGuardadoMaximo + 1));
        std::size_t feito = 0;
        do {
            const std::size_t n = std::min(kGuardadoMaximo, tamanho - feito);
            saida.push_back(ultimo && feito + n == tamanho ? 1 : 0);
            for (const std::size_t b : {n, n >> 8, ~n, ~n >> 8})
                saida.push_back(static_cast<unsigned char>(b));
            saida.insert(saida.end(), dados + feito, dados + feito + n);
            feito += n;
        } while (feito < tamanho);
        return true;
    }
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
