#pragma once

// Unpacking of a ZIP archive with every core: worker threads inflate the
// entries side by side, each into a file of its own beside its target; the
// calling thread checks the targets, reports the progress and moves each
// file into place in archive order, once complete and its CRC matched. A
// damaged archive or a full disk never leaves a live file half-written.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/falhas_arquivo.h"
#include "platform/machine.h"

namespace zipar {

struct AcompanhamentoExtracao {
    // Once the archive is read: the sum of the entries' sizes and their
    // number, before anything is written.
    std::function<void(std::int64_t total, std::int64_t entradas)> aoAbrir;
    std::function<void(const QString& nome, std::int64_t tamanho, std::int64_t posicao)> progresso;
    std::function<void()> espera;
};

// `origemWindows` and `destinoWindows` name the archive and the folder in
// the texts. `trabalhadores` 0 uses every core.
TFalha descompactaArquivo(const plat::Machine& maquina, const std::filesystem::path& origem,
                          const QString& origemWindows, const std::filesystem::path& destino,
                          const QString& destinoWindows,
                          const AcompanhamentoExtracao& acompanhamento, unsigned trabalhadores = 0);

// The number of entries of an archive; empty when it cannot be opened as one.
std::optional<std::int64_t> contaEntradas(const std::filesystem::path& arquivo);

}  // namespace zipar
