#include "archive/emenda_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zipar {

namespace {

constexpr unsigned kMaxBits = 15;
constexpr std::uint32_t kLiteral = 1u << 8;
constexpr std::uint32_t kComprimento = 2u << 8;  // a length, then a distance
constexpr std::uint32_t kFimDeBloco = 3u << 8;
constexpr std::uint32_t kSubtabela = 4u << 8;  // longer codes: look again further on
constexpr std::uint32_t kTipo = 7u << 8;
constexpr unsigned kSimbolo = 11;  // code-length codes keep their symbol here
constexpr unsigned kInicioSubtabela = 11;
// Bits of the first lookup. The tables are rebuilt for every block, so they
// stay small: codes longer than this (rare by their nature) take a second
// lookup in a subtable of the entry.
constexpr unsigned kBitsPrimeiros = 10;

enum class Alfabeto { literais, distancias, comprimentos };

// At least 57 bits of input from bit `pos`, zeros past the end: the longest
// step of the walk (a length and its distance with their extra bits) is 48.
inline std::uint64_t espia(const unsigned char* dados, std::size_t tamanho, std::size_t pos) {
    const std::size_t byte = pos >> 3;
    std::uint64_t v = 0;
    if (byte + 8 <= tamanho) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, dados + byte, 8);
        } else {
            for (unsigned i = 0; i < 8; ++i) v |= std::uint64_t(dados[byte + i]) << (8 * i);
        }
    } else {
        for (std::size_t i = 0; byte + i < tamanho; ++i)
            v |= std::uint64_t(dados[byte + i]) << (8 * i);
    }
    return v >> (pos & 7);
}

unsigned extraComprimento(unsigned simbolo) {  // 257..285
    if (simbolo < 265 || simbolo == 285) return 0;
    return (simbolo - 261) / 4;
}

unsigned extraDistancia(unsigned simbolo) {  // 0..29
    return simbolo < 4 ? 0 : simbolo / 2 - 1;
}

unsigned inverte(unsigned codigo, unsigned bits) {
    unsigned r = 0;
    for (unsigned i = 0; i < bits; ++i, codigo >>= 1) r = (r << 1) | (codigo & 1);
    return r;
}

// Canonical Huffman table of an alphabet; an incomplete code leaves its
// unused entries 0, an over-subscribed one is refused. `bits` is the width of
// the first lookup.
bool constroi(const std::uint8_t* comprimentos, unsigned quantos, Alfabeto alfabeto,
              std::vector<std::uint32_t>& saida, unsigned& bits) {
    std::array<unsigned, kMaxBits + 1> contagem{};
    for (unsigned s = 0; s < quantos; ++s) ++contagem[comprimentos[s]];
    contagem[0] = 0;
    unsigned maximo = 0;
    int sobra = 1;
    for (unsigned l = 1; l <= kMaxBits; ++l) {
        sobra = 2 * sobra - static_cast<int>(contagem[l]);
        if (sobra < 0) return false;
        if (contagem[l]) maximo = l;
    }
    bits = std::min(maximo, kBitsPrimeiros);
    const unsigned bitsSub = maximo - bits;
    saida.assign(std::size_t(1) << bits, 0);
    std::array<unsigned, kMaxBits + 2> proximo{};
    for (unsigned l = 1; l <= kMaxBits; ++l) proximo[l + 1] = (proximo[l] + contagem[l]) << 1;
    for (unsigned s = 0; s < quantos; ++s) {
        const unsigned l = comprimentos[s];
        if (l == 0) continue;
        const unsigned codigo = proximo[l]++;
        std::uint32_t entrada = 0;
        switch (alfabeto) {
            case Alfabeto::literais:
                if (s < 256)
                    entrada = kLiteral | l;
                else if (s == 256)
                    entrada = kFimDeBloco | l;
                else if (s <= 285)
                    entrada = kComprimento | (l + extraComprimento(s));
                break;
            case Alfabeto::distancias:
                if (s < 30) entrada = kComprimento | (l + extraDistancia(s));
                break;
            case Alfabeto::comprimentos:
                entrada = kLiteral | l | (s << kSimbolo);
                break;
        }
        if (l <= bits) {
            for (std::size_t i = inverte(codigo, l); i < (std::size_t(1) << bits);
                 i += std::size_t(1) << l)
                saida[i] = entrada;
            continue;
        }
        // The first `bits` bits of the code choose the subtable, the rest
        // the entries in it.
        // By index, not by reference: growing the table for a new subtable
        // moves it.
        const unsigned resto = l - bits;
        const std::size_t primeira = inverte(codigo >> resto, bits);
        if (saida[primeira] == 0) {
            saida[primeira] =
                kSubtabela | bitsSub | static_cast<std::uint32_t>(saida.size() << kInicioSubtabela);
            saida.resize(saida.size() + (std::size_t(1) << bitsSub), 0);
        }
        const std::size_t inicio = saida[primeira] >> kInicioSubtabela;
        for (std::size_t i = inverte(codigo & ((1u << resto) - 1), resto);
             i < (std::size_t(1) << bitsSub); i += std::size_t(1) << resto)
            saida[inicio + i] = entrada;
    }
    return true;
}

// The entry for the input bits `v`: one lookup, two for a long code.
inline std::uint32_t procura(const std::uint32_t* t, std::uint64_t mascara, unsigned bits,
                             std::uint64_t v) {
    std::uint32_t e = t[v & mascara];
    if ((e & kTipo) == kSubtabela)
        e = t[(e >> kInicioSubtabela) + ((v >> bits) & ((1u << (e & 0xFF)) - 1))];
    return e;
}

}  // namespace

void EmendaDeflate::fixos() {
    std::array<std::uint8_t, 288> l{};
    for (unsigned s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    constroi(l.data(), 288, Alfabeto::literais, literais_, bitsLiterais_);
    std::array<std::uint8_t, 32> d;
    d.fill(5);
    constroi(d.data(), 32, Alfabeto::distancias, distancias_, bitsDistancias_);
}

bool EmendaDeflate::cabecalhoDinamico(const unsigned char* dados, std::size_t tamanho,
                                      std::size_t& pos) {
    const std::size_t limite = tamanho * 8;
    std::uint64_t v = espia(dados, tamanho, pos);
    const unsigned hlit = (v & 31) + 257;
    const unsigned hdist = ((v >> 5) & 31) + 1;
    const unsigned hclen = ((v >> 10) & 15) + 4;
    pos += 14;
    if (hlit > 286 || hdist > 30) return false;
    static constexpr std::array<std::uint8_t, 19> kOrdem = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> lc{};
    v = espia(dados, tamanho, pos);
    for (unsigned i = 0; i < hclen; ++i) lc[kOrdem[i]] = (v >> (3 * i)) & 7;
    pos += 3 * hclen;
    std::vector<std::uint32_t> t;
    unsigned bits = 0;
    if (!constroi(lc.data(), 19, Alfabeto::comprimentos, t, bits) || bits == 0) return false;

    std::array<std::uint8_t, 286 + 30> l{};
    for (unsigned i = 0; i < hlit + hdist;) {
        if (pos > limite) return false;
        v = espia(dados, tamanho, pos);
        const std::uint32_t e = t[v & ((1u << bits) - 1)];
        if (e == 0) return false;
        const unsigned c = e & 0xFF;
        const unsigned s = e >> kSimbolo;
        v >>= c;
        pos += c;
        unsigned repete = 1;
        std::uint8_t valor = static_cast<std::uint8_t>(s);
        if (s == 16) {
            if (i == 0) return false;
            valor = l[i - 1];
            repete = 3 + (v & 3);
            pos += 2;
        } else if (s == 17) {
            valor = 0;
            repete = 3 + (v & 7);
            pos += 3;
        } else if (s == 18) {
            valor = 0;
            repete = 11 + (v & 127);
            pos += 7;
        }
        if (i + repete > hlit + hdist) return false;
        for (; repete > 0; --repete) l[i++] = valor;
    }
    if (l[256] == 0) return false;  // no end-of-block code
    return constroi(l.data(), hlit, Alfabeto::literais, literais_, bitsLiterais_) &&
           constroi(l.data() + hlit, hdist, Alfabeto::distancias, distancias_, bitsDistancias_);
}

bool EmendaDeflate::percorreCodigos(const unsigned char* dados, std::size_t tamanho,
                                    std::size_t& pos) {
    const std::uint32_t* lit = literais_.data();
    const std::uint32_t* dist = distancias_.data();
    const unsigned bitsLit = bitsLiterais_, bitsDist = bitsDistancias_;
    const std::uint64_t mLit = (std::uint64_t(1) << bitsLit) - 1;
    const std::uint64_t mDist = (std::uint64_t(1) << bitsDist) - 1;
    // The next input bits in a register, refilled a whole word at a time
    // off the path of the decoding itself: a symbol costs one lookup.
    std::size_t byte = pos >> 3;
    std::uint64_t bits = 0;
    unsigned quantos = 0;
    const auto recarrega = [&]() -> bool {
        if (byte + 8 <= tamanho) {
            std::uint64_t v;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&v, dados + byte, 8);
            } else {
                v = 0;
                for (unsigned i = 0; i < 8; ++i) v |= std::uint64_t(dados[byte + i]) << (8 * i);
            }
            bits |= v << quantos;
            byte += (63 - quantos) >> 3;
            quantos |= 56;
            return true;
        }
        // The last bytes, then zeros: a stream that runs on past its end
        // is refused a little later.
        if (byte > tamanho + 8) return false;
        while (quantos <= 56) {
            const std::uint64_t b = byte < tamanho ? dados[byte] : 0;
            bits |= b << quantos;
            ++byte;
            quantos += 8;
        }
        return true;
    };
    if (!recarrega()) return false;
    bits >>= pos & 7;
    quantos -= pos & 7;
    for (;;) {
        if (quantos < 48 && !recarrega()) return false;
        const std::uint32_t e = procura(lit, mLit, bitsLit, bits);
        const unsigned c = e & 0xFF;
        const std::uint32_t tipo = e & kTipo;
        bits >>= c;
        quantos -= c;
        if (tipo == kLiteral) continue;
        if (tipo == kFimDeBloco) break;
        if (tipo != kComprimento) return false;
        const std::uint32_t d = procura(dist, mDist, bitsDist, bits);
        if (d == 0) return false;
        bits >>= d & 0xFF;
        quantos -= d & 0xFF;
    }
    pos = byte * 8 - quantos;
    return true;
}

bool EmendaDeflate::localizaFinal(const unsigned char* dados, std::size_t tamanho,
                                  std::size_t& bitFinal, std::size_t& bitFim) {
    const std::size_t limite = tamanho * 8;
    std::size_t pos = 0;
    for (;;) {
        if (pos + 3 > limite) return false;
        const std::uint64_t v = espia(dados, tamanho, pos);
        const bool final = v & 1;
        const unsigned tipo = (v >> 1) & 3;
        const std::size_t inicio = pos;
        pos += 3;
        if (tipo == 0) {
            pos = (pos + 7) & ~std::size_t(7);
            if (pos + 32 > limite) return false;
            const std::size_t b = pos >> 3;
            const unsigned len = dados[b] | (dados[b + 1] << 8);
            const unsigned nlen = dados[b + 2] | (dados[b + 3] << 8);
            if ((len ^ 0xFFFF) != nlen) return false;
            pos += 32 + std::size_t(len) * 8;
            if (pos > limite) return false;
        } else {
            if (tipo == 1) {
                fixos();
            } else if (tipo != 2 || !cabecalhoDinamico(dados, tamanho, pos)) {
                return false;
            }
            if (!percorreCodigos(dados, tamanho, pos) || pos > limite) return false;
        }
        if (final) {
            bitFinal = inicio;
            bitFim = pos;
            return true;
        }
    }
}

bool EmendaDeflate::tornaContinuavel(Bytes& fluxo) {
    std::size_t bitFinal = 0, bitFim = 0;
    if (!localizaFinal(fluxo.data(), fluxo.size(), bitFinal, bitFim)) return false;
    if ((bitFim + 7) / 8 != fluxo.size()) return false;  // bytes after the stream's end
    fluxo[bitFinal >> 3] &= static_cast<unsigned char>(~(1u << (bitFinal & 7)));
    const unsigned usados = bitFim & 7;  // bits of the last byte in use; 0: all of them
    if (usados) fluxo.back() &= static_cast<unsigned char>((1u << usados) - 1);
    // An empty non-final stored block: its three header bits (all zero) in
    // the padding when they fit there, else in one more byte; then it ends
    // on the byte boundary with LEN 0 and NLEN 0xFFFF.
    if (usados == 0 || 8 - usados < 3) fluxo.push_back(0);
    for (const unsigned char b : {0x00, 0x00, 0xFF, 0xFF}) fluxo.push_back(b);
    return true;
}

}  // namespace zipar
