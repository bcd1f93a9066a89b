/*
 * Finds the end record in the last bytes of an archive, follows it to the central directory, and
 * turns each directory record into a PosicaoEntrada holding sizes, CRC, method and local header
 * offset. A second step, run per entry, reads the local header at that offset to find where the
 * data starts. Reads name their own offset and the functions keep no state between calls, so the
 * only order needed is lePosicoes before inicioDosDados.
 */
#include "archive/diretorio_zip.h"

#include <algorithm>
#include <cerrno>

namespace zipar {

namespace {

// Built byte by byte, low byte first, so the result depends neither on the machine's byte order
// nor on the alignment of `p`.
std::uint32_t u16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t u32(const unsigned char* p) {
    return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16);
}
std::uint64_t u64(const unsigned char* p) {
    return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

bool leTudo(plat::FileHandle fd, unsigned char* destino, std::size_t tamanho,
            std::uint64_t deslocamento) {
    return plat::readAll(fd, destino, tamanho, deslocamento) == 0;
}

}  // namespace

bool lePosicoes(plat::FileHandle fd, std::vector<PosicaoEntrada>& saida) {
    int erro = 0;
    const std::int64_t tamanho = plat::sizeOf(fd, erro);
    if (tamanho < 22) return false;
    const auto tamanhoArquivo = static_cast<std::uint64_t>(tamanho);
    // Room for the 22-byte end record, the longest comment its 16-bit length allows, and the
    // 20-byte ZIP64 locator before it.
    const std::size_t cauda =
        static_cast<std::size_t>(std::min<std::uint64_t>(tamanhoArquivo, 22 + 0xFFFF + 20));
    std::vector<unsigned char> fim(cauda);
    if (!leTudo(fd, fim.data(), cauda, tamanhoArquivo - cauda)) return false;
    // Searched backwards from the last place a whole record fits: with a tail of 100 bytes the
    // first offset tried is 78. When nothing matches, the last decrement wraps to the value tested
    // below.
    std::size_t eocd = cauda - 22 + 1;
    while (eocd-- > 0)
        if (u32(&fim[eocd]) == 0x06054b50) break;
    if (eocd == static_cast<std::size_t>(-1)) return false;
    std::uint64_t total = u16(&fim[eocd + 10]);
    std::uint64_t tamanhoCentral = u32(&fim[eocd + 12]);
    std::uint64_t inicioCentral = u32(&fim[eocd + 16]);
    if (eocd >= 20 && u32(&fim[eocd - 20]) == 0x07064b50) {
        unsigned char registro[56];
        if (!leTudo(fd, registro, sizeof registro, u64(&fim[eocd - 20 + 8])) ||
            u32(registro) != 0x06064b50)
            return false;
        total = u64(registro + 32);
        tamanhoCentral = u64(registro + 40);
        inicioCentral = u64(registro + 48);
    }
    if (inicioCentral + tamanhoCentral > tamanhoArquivo) return false;
    std::vector<unsigned char> central(static_cast<std::size_t>(tamanhoCentral));
    if (!leTudo(fd, central.data(), central.size(), inicioCentral)) return false;
    saida.clear();
    // `total` comes from the archive, so the reservation is capped; a larger true count just grows
    // the vector.
    saida.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, 1 << 20)));
    std::size_t p = 0;
    for (std::uint64_t i = 0; i < total; ++i) {
        if (p + 46 > central.size() || u32(&central[p]) != 0x02014b50) return false;
        const unsigned char* r = &central[p];
        PosicaoEntrada e;
        e.flags = static_cast<std::uint16_t>(u16(r + 8));
        e.metodo = static_cast<std::uint16_t>(u16(r + 10));
        e.crc = u32(r + 16);
        e.comprimido = u32(r + 20);
        e.tamanho = u32(r + 24);
        const std::size_t nome = u16(r + 28), extra = u16(r + 30), comentario = u16(r + 32);
        e.cabecalhoLocal = u32(r + 42);
        // The extra field scan below relies on this bound.
        if (p + 46 + nome + extra + comentario > central.size()) return false;
        // ZIP64: only the fields that overflowed are in the extra field, in order.
        // Our entry points need the sizes, so they are read in a second pass.
        const unsigned char* pontos = nullptr;
        std::size_t tamanhoPontos = 0;
        for (std::size_t x = p + 46 + nome; x + 4 <= p + 46 + nome + extra;) {
            const std::uint32_t id = u16(&central[x]), n = u16(&central[x + 2]);
            if (x + 4 + n > p + 46 + nome + extra) break;
            if (id == 0x0001) {
                std::size_t q = x + 4;
                const auto campo = [&](std::uint64_t& valor) {
                    if (valor == 0xFFFFFFFFu && q + 8 <= x + 4 + n) {
                        valor = u64(&central[q]);
                        q += 8;
                    }
                };
                campo(e.tamanho);
                campo(e.comprimido);
                campo(e.cabecalhoLocal);
            } else if (id == kCampoPontosEntrada && !pontos) {
                pontos = &central[x + 4];
                tamanhoPontos = n;
            }
            x += 4 + n;
        }
        // Done after the whole scan, since the ZIP64 field that corrects the sizes may follow the
        // entry points.
        if (pontos && e.metodo == 8) {
            lePontosEntrada(pontos, tamanhoPontos, e.tamanho, e.comprimido, e.pontos);
        }
        saida.push_back(std::move(e));
        p += 46 + nome + extra + comentario;
    }
    return true;
}

// The name and extra lengths are taken from the local header because its extra field may differ in
// length from the central one.
bool inicioDosDados(plat::FileHandle fd, const PosicaoEntrada& entrada, std::uint64_t& inicio) {
    unsigned char local[30];
    if (!leTudo(fd, local, sizeof local, entrada.cabecalhoLocal) || u32(local) != 0x04034b50)
        return false;
    inicio = entrada.cabecalhoLocal + 30 + u16(local + 26) + u16(local + 28);
    return true;
}

}  // namespace zipar
