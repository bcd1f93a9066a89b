#include "archive/pontos_entrada.h"

namespace zipar {

namespace {

// The extra field's 65535 bytes less the largest ZIP64 field (4 + 3 x 8) and
// this field's own header.
constexpr std::uint64_t kDadosMaximos = 65535 - 28 - 4;
constexpr std::uint64_t kCabecalhoDados = 6;

}  // namespace

std::uint32_t passoDosPontos(std::uint64_t tamanho, std::uint32_t bloco) {
    std::uint64_t passo = bloco;
    for (;;) {
        if (passo == 0 || passo > 0x80000000ull || tamanho <= passo) return 0;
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
    poe(kIdPontosEntrada, 2);
    poe(kCabecalhoDados + 8 * deslocamentos.size(), 2);
    poe(1, 1);  // version
    poe(0, 1);  // flags
    poe(passo, 4);
    for (const std::uint64_t d : deslocamentos) poe(d, 8);
    return v;
}

}  // namespace zipar
