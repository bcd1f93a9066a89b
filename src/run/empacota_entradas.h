#pragma once

// The one way the run packs listed entries: into `destino`, its folder made
// first, the progress going to the window's two bars (zipProgressEvent) and
// the window answering meanwhile.
#include <QString>
#include <filesystem>
#include <vector>

#include "archive/compactador.h"
#include "common/falhas_arquivo.h"

class IJanela;
class TdmAtualizador;
namespace plat {
class Machine;
}

TFalha empacotaEntradas(TdmAtualizador& dm, IJanela& janela, const plat::Machine& maquina,
                        const std::vector<zipar::ArquivoPacote>& entradas,
                        const std::filesystem::path& destino, const QString& destinoWindows);
