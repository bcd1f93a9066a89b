#pragma once

// The entry points our packer records for a large entry (extra field 0x4E56
// of the central directory): byte offsets of its deflate stream where a
// block starts on a byte boundary and nothing after it looks back before it,
// one every `passo` uncompressed bytes. Each piece between two of them
// inflates on its own, so the pieces of one entry go to several workers.
// Readers that do not know the field ignore it.
//
// Field data, little endian: u8 version (1), u8 flags (0), u32 passo, then
// n x u64 offsets from the first byte of the entry's compressed data, the
// k-th for the uncompressed offset (k + 1) x passo.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipar {

constexpr std::uint16_t kCampoPontosEntrada = 0x4E56;

struct PontosEntrada {
    std::uint32_t passo = 0;
    std::vector<std::uint64_t> deslocamentos;  // empty: inflated as one stream

    // Pieces of the entry: one more than the points.
    std::size_t pedacos() const { return deslocamentos.size() + 1; }
};

// The field's data checked against the entry's sizes; false (and `saida`
// left empty) for a field of another version, with flags, of a ragged size,
// with offsets that do not grow inside the compressed data, or with a point
// beyond the entry's size or missing at its end (a last piece longer than
// passo). Such a field is as good as absent.
bool lePontosEntrada(const unsigned char* dados, std::size_t tamanhoDados,
                     std::uint64_t tamanhoEntrada, std::uint64_t comprimido, PontosEntrada& saida);

// The step for an entry of `tamanho` bytes cut in blocks of `bloco`: the
// block itself, doubled until the points fit beside the other extra fields
// (ZIP64) in the 65535 bytes of the central record's extra field. 0 when
// the entry has no point to record.
std::uint32_t passoDosPontos(std::uint64_t tamanho, std::uint32_t bloco);

// The whole extra field (header ID, size and data) for these points.
std::vector<unsigned char> campoPontosEntrada(std::uint32_t passo,
                                              const std::vector<std::uint64_t>& deslocamentos);

}  // namespace zipar
