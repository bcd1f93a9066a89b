#pragma once

// Steps of the file deployment shared by its files (copia_arquivos*.cpp,
// instalacao_arquivo.cpp, relatorios_personalizados.cpp,
// executaveis_anteriores.cpp, arquivos_pendentes.cpp).

#include <QString>
#include <functional>
#include <optional>

#include "common/falhas_arquivo.h"
#include "run/troca_arquivo.h"

class TdmAtualizador;
class TModulos;

// A file name without its folder and its last extension ("NorComanda.zip"
// gives "NorComanda"; a name without a point stays whole).
QString nomeSemExtensao(const QString& ACaminho);
// The last component of a Windows path.
QString nomeDoArquivo(const QString& ACaminho);

// Carries the customers' layouts of the old report folder (AAntigo, its
// dated name) into the new reports folder and lists them in gListaPers; the
// old folder goes only when every layout was carried over.
void migraRelatoriosPersonalizados(TdmAtualizador& AAtu, TModulos& AModulos,
                                   const QString& AAntigo);

// Puts back the executable that moveExecutavelAnterior put away, when its
// replacement could not take its place; true when it is in place again.
bool devolveExecutavelAnterior(TModulos& AModulos, const QString& ACaminho);
// Where moveExecutavelAnterior left the previous copy of ACaminho.
QString executavelAnteriorGuardado(TModulos& AModulos, const QString& ACaminho);

// Deletes the executables of the base folder that belong to no module of the
// copy list and are not kept by name; never raises.
void excluiAplicativosEstranhos(TdmAtualizador& AAtu, TModulos& AModulos);

// One file put in place, or why not.
struct TResultadoInstalacao {
    bool instalado = false;
    TMotivo motivo;
    // The previous copy, when it had stepped aside and could not come back.
    QString anteriorFora;
};

// Puts the file AOrigem at ADestino, which stays as it was unless the whole
// new file takes its place: the new file is first copied beside the target,
// so a full disk or a failed copy never leaves a truncated file; only then
// the installed file steps aside (a program into backup\exeanteriores, any
// other file under a temporary name that goes once the new one is in) and
// the new one takes its name. ASubstitui false keeps an existing target,
// which counts as installed. AOrigem is left where it is. Each step reaches
// the disk before the next, and AAoPasso hears of it (run/troca_arquivo.h).
TResultadoInstalacao instalaArquivo(TdmAtualizador& AAtu, TModulos& AModulos,
                                    const QString& AOrigem, const QString& ADestino,
                                    bool ASubstitui, const TAoPassoTroca& AAoPasso = {});

// The libraries that also go to the old Windows system folder, by the copy
// list's name; null for any other name.
struct TBibliotecaSistema {
    const char16_t* nome;
    bool tambemNoDestino;  // also copied to where the download stage listed it
};
const TBibliotecaSistema* bibliotecaSistema(const QString& AArquivo);

// Why a folder could not be renamed from ADe to APara.
TMotivo motivoDaPasta(TModulos& AModulos, const QString& ADe, const QString& APara);

// The folder archives other than reports: the new folder AOrigem takes the
// place of ADestino, and the cause comes back when it could not (the
// installed folder is then as it was). The bank layouts keep the old folder
// aside as boletobancario_ant; an installed sound folder keeps the sounds
// the new one does not carry, each new sound installed as a file, and a
// sound that could not be installed is handed to `semInstalar`.
std::optional<TMotivo> instalaPastaBoleto(TdmAtualizador& AAtu, TModulos& AModulos,
                                          const QString& AOrigem, const QString& ADestino);
using TSomNaoInstalado = std::function<void(const QString& AOrigem, const QString& ADestino,
                                            const TResultadoInstalacao& AResultado)>;
std::optional<TMotivo> instalaPastaBeep(TdmAtualizador& AAtu, TModulos& AModulos,
                                        const QString& AOrigem, const QString& ADestino,
                                        const TSomNaoInstalado& semInstalar);
// "reports" of the base folder replaced by AOrigem, the customers' layouts
// carried over; for a later start, when the deployment could not do it.
std::optional<TMotivo> instalaPastaReports(TdmAtualizador& AAtu, TModulos& AModulos,
                                           const QString& AOrigem);
// "reports" followed by the digits of the date and the time as the machine
// writes them, so each run's old folder has a name of its own.
QString nomeReportsAntigo(TModulos& AModulos);
