#pragma once

// The archives: ZIP packing and unpacking with progress, and their failure texts; portable,
// built and tested on its own.
//
// Packing of a folder into a ZIP archive with every core: the files are read
// and deflated by worker threads (a large file in blocks, as pigz does) and
// the archive is written in order by the calling thread, which also reports
// the progress, so the window is only ever touched from there.
#include <QString>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/falhas_arquivo.h"
#include "platform/machine.h"

namespace zipar {

struct ArquivoPacote {
    std::filesystem::path caminho;
    std::string nome;  // relative, with '/'; a folder ends with '/'
    bool pasta = false;
    std::int64_t tamanho = 0;
    std::time_t modificado = 0;
    unsigned modo = 0;  // st_mode, kept in the entry's external attributes
};

// What the calling thread hears while the archive is written: the position
// reached in an entry (0 when it starts, its size when it ends), and a call
// now and then while it waits for the workers.
struct Acompanhamento {
    std::function<void(const std::string& nome, std::int64_t tamanho, std::int64_t posicao)>
        progresso;
    std::function<void()> espera;
};

// Every file and empty folder below `raiz`, in path order. A folder that
// cannot be listed or an entry that vanishes meanwhile ends the walk with the
// text of the failure: an archive missing part of the folder is no backup.
TFalha listaArvore(const plat::Machine& maquina, const std::filesystem::path& raiz,
                   std::vector<ArquivoPacote>& saida);

// Writes `entradas` to the archive `destino` (`destinoWindows` names it in
// the texts). The archive is written beside and replaces `destino` only when
// complete: a failure leaves neither. `trabalhadores` 0 uses every core.
TFalha compactaArquivos(const plat::Machine& maquina, const std::vector<ArquivoPacote>& entradas,
                        const std::filesystem::path& destino, const QString& destinoWindows,
                        const Acompanhamento& acompanhamento, unsigned trabalhadores = 0);

}  // namespace zipar
