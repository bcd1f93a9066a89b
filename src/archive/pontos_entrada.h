#pragma once

// The entry points of a large entry, recorded in its central directory extra
// field 0x4E56 so that a reader may inflate its pieces side by side. Data,
// little endian: u8 version 1, u8 flags 0, u32 `passo` (uncompressed bytes
// between two points, a multiple of the packer's block), then one u64 per
// point: the offset, from the entry's first compressed byte, of the point at
// uncompressed offset (k+1) x passo. Readers that do not know it ignore it.
#include <cstdint>
#include <vector>

namespace zipar {

constexpr std::uint16_t kIdPontosEntrada = 0x4E56;

// The step for an entry of `tamanho` bytes cut in blocks of `bloco`: the
// block itself, doubled until the points fit beside the other extra fields
// (ZIP64) in the 65535 bytes of the central record's extra field. 0 when
// the entry has no point to record.
std::uint32_t passoDosPontos(std::uint64_t tamanho, std::uint32_t bloco);

// The whole extra field (header ID, size and data) for these points.
std::vector<unsigned char> campoPontosEntrada(std::uint32_t passo,
                                              const std::vector<std::uint64_t>& deslocamentos);

}  // namespace zipar
