#pragma once

// What the workers inflating the pieces of one entry share: the temporary
// file they write at their pieces' offsets, each piece's CRC-32 for the check
// of the whole, and how the pieces went. The last piece to end concludes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/falhas_arquivo.h"
#include "platform/positional_file.h"

namespace zipar {

struct EstadoPedacos {
    explicit EstadoPedacos(std::size_t pedacos) : crcs(pedacos), restantes(pedacos) {}
    ~EstadoPedacos() {
        fecha();
        if (arquivo != plat::kNoFile) plat::closeFile(arquivo);
    }
    void fecha() {
        if (leitura != plat::kNoFile) plat::closeFile(leitura);
        leitura = plat::kNoFile;
    }
    EstadoPedacos(const EstadoPedacos&) = delete;
    EstadoPedacos& operator=(const EstadoPedacos&) = delete;

    std::mutex mutex;  // the opening, and `falha`
    // The system writes one file one call at a time (the file's own lock,
    // on which waiting threads spin in the kernel); waiting here instead
    // sleeps, and leaves the cores to the workers that are inflating.
    std::mutex escrita;
    bool aberto = false;
    plat::FileHandle arquivo = plat::kNoFile;  // the temporary file
    // The same file read at each piece's place before it is written (see
    // extracao_pedacos.cpp); kNoFile when it could not be opened so.
    plat::FileHandle leitura = plat::kNoFile;
    std::uint64_t inicio = 0;  // of the entry's data in the archive
    TFalha falha;              // the disk's, which ends the entry

    std::vector<std::uint32_t> crcs;  // each written by its own piece
    std::atomic<std::size_t> restantes;
    // A piece did not inflate as recorded: the entry goes through the serial
    // path, whose CRC decides. The pieces still to start then skip their work.
    std::atomic<bool> desvio{false};
};

}  // namespace zipar
