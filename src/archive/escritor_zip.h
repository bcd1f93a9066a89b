#pragma once

// Writes a standard ZIP archive (PKWARE APPNOTE) front to back: local header,
// data, and at the end the central directory, with ZIP64 records wherever a
// size, an offset or the number of entries outgrows the classic fields.
// Sizes and CRC-32 may be known only after the data: the local header is then
// completed in place, so no data descriptor is needed by any reader.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/positional_file.h"

namespace zipar {

constexpr std::uint16_t kMetodoGuardado = 0;
constexpr std::uint16_t kMetodoDeflate = 8;

struct CabecalhoZip {
    std::string nome;  // relative, with '/'; a folder ends with '/'
    std::uint16_t metodo = kMetodoDeflate;
    std::time_t modificado = 0;
    std::uint32_t modoUnix = 0;  // st_mode: kept in the external attributes
    // Uncompressed size as the file system gave it: decides whether the
    // local header carries ZIP64 sizes.
    std::uint64_t tamanhoPrevisto = 0;
};

class EscritorZip {
public:
    // `fd` stays owned by the caller. Every call returns 0 or an errno.
    explicit EscritorZip(plat::FileHandle fd);
    int iniciaEntrada(const CabecalhoZip& cabecalho);
    int escreveDados(const void* dados, std::size_t tamanho);
    // `extraCentral`: whole extra fields (ID, size, data) for the entry's
    // central record only, after its ZIP64 field.
    int concluiEntrada(std::uint32_t crc, std::uint64_t comprimido, std::uint64_t tamanho,
                       std::vector<unsigned char> extraCentral = {});
    // The central directory and the end records; everything is on disk after it.
    int conclui();

private:
    struct Registro {
        CabecalhoZip cabecalho;
        std::uint16_t hora = 0, data = 0;
        std::uint32_t crc = 0;
        std::uint64_t comprimido = 0, tamanho = 0, deslocamento = 0;
        bool zip64Local = false;
        std::vector<unsigned char> extraCentral;
    };
    int grava(const void* dados, std::size_t tamanho);
    int despeja();
    int corrige(std::uint64_t deslocamento, const std::vector<unsigned char>& bytes);

    plat::FileHandle fd_;
    std::uint64_t posicao_ = 0;       // bytes of the archive so far
    std::uint64_t inicioBuffer_ = 0;  // archive offset of buffer_[0]
    std::vector<unsigned char> buffer_;
    std::vector<Registro> registros_;
};

}  // namespace zipar
