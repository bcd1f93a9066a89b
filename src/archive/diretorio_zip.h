#pragma once

// Where the data of each entry of a ZIP archive lies: the central directory
// read again for what libzip does not give (the offset of each local header),
// so that worker threads can read the entries side by side with pread.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/pontos_entrada.h"
#include "platform/positional_file.h"

namespace zipar {

struct PosicaoEntrada {
    std::uint64_t cabecalhoLocal = 0;
    std::uint64_t comprimido = 0;
    std::uint64_t tamanho = 0;
    std::uint32_t crc = 0;
    std::uint16_t metodo = 0;
    std::uint16_t flags = 0;
    PontosEntrada pontos;  // where its stream may be entered, when recorded
};

// The entries in central-directory order (libzip's indices); false when the
// archive's end records cannot be read.
bool lePosicoes(plat::FileHandle fd, std::vector<PosicaoEntrada>& saida);

// Offset of the entry's data, from its local header; false when the header is
// not where the central directory says.
bool inicioDosDados(plat::FileHandle fd, const PosicaoEntrada& entrada, std::uint64_t& inicio);

}  // namespace zipar
