#include "archive/pontos_entrada.h"

namespace zipar {

namespace {

std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t valor = 0;
    for (int i = bytes - 1; i >= 0; --i) valor = (valor << 8) | p[i];
    return valor;
}

// The extra field's 65535 bytes less the largest ZIP64 field (4 + 3 x 8) and
// this field's own header.
constexpr std::uint64_t kDadosMaximos = 65535 - 28 - 4;
constexpr std::uint64_t kCabecalhoDados = 6;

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

std::uint32_t passoDosPontos(std::uint64_t tamanho, std::uint32_t bloco) {
    std::uint64_t passo = bloco;
    for (;;) {
        if (passo == 0 || passo > 0x40000000ull || tamanho <= passo) return 0;
        const std::uint64_t pontos = (tamanho - 1) / passo;
        if (kCabecalhoDados + 8 * pontos <= kDadosMaximos) return static_cast<std::uint32_t>(passo);
        passo *= 2;
    }
}

std::vector<unsigned char> campoPontosEntrada(std::uint32_t passo,
                                              const std::vector<std::uint64_t>& deslocamentos) {
    std::vector<unsigned char> v;
    const auto poe = [&](std::uint64_t x, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
    };
    poe(kCampoPontosEntrada, 2);
    poe(kCabecalhoDados + 8 * deslocamentos.size(), 2);
    poe(1, 1);  // version
    poe(0, 1);  // flags
    poe(passo, 4);
    for (const std::uint64_t d : deslocamentos) poe(d, 8);
    return v;
}

}  // namespace zipar
