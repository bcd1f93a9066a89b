#include "archive/pontos_entrada.h"

namespace zipar {

namespace {

std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t valor = 0;
    for (int i = bytes - 1; i >= 0; --i) valor = (valor << 8) | p[i];
    return valor;
}

}  // namespace

bool lePontosEntrada(const unsigned char* dados, std::size_t tamanhoDados,
                     std::uint64_t tamanhoEntrada, std::uint64_t comprimido, PontosEntrada& saida) {
    saida = {};
    if (tamanhoDados < 6 + 8 || (tamanhoDados - 6) % 8 != 0) return false;
    if (dados[0] != 1 || dados[1] != 0) return false;
    const std::uint64_t passo = le(dados + 2, 4);
    // A piece's length fits the CRC combination's signed 32-bit length on
    // every system.
    if (passo == 0 || passo > 0x7FFFFFFFu) return false;
    const std::size_t n = (tamanhoDados - 6) / 8;
    // (k + 1) x passo <= tamanho for every k, without overflow; and no point
    // is missing at the end, so that the last piece is no longer than passo.
    if (n > tamanhoEntrada / passo || tamanhoEntrada - n * passo > passo) return false;
    PontosEntrada pontos;
    pontos.passo = static_cast<std::uint32_t>(passo);
    pontos.deslocamentos.reserve(n);
    std::uint64_t anterior = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t d = le(dados + 6 + 8 * k, 8);
        // Every piece holds at least one byte; the last one ends the stream.
        if (d <= anterior || d >= comprimido) return false;
        pontos.deslocamentos.push_back(d);
        anterior = d;
    }
    saida = std::move(pontos);
    return true;
}

}  // namespace zipar
