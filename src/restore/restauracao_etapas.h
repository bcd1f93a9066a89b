#pragma once

// The restore's parts and what they share; private to restauracao*.cpp.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <vector>

#include "restore/comando_restauracao.h"
#include "run/descricao_backup.h"

class TModulos;
class TdmAtualizador;

namespace plat {
class Machine;
}

// A backup checked and unpacked beside the installation, ready to go in.
struct TBackupPreparado {
    QString arquivo;     // C:\Nortavo\backup\{nome}.zip
    QString pasta;       // C:\Nortavo\backup\{nome}: where it is unpacked
    QString pastaDados;  // this computer's data folder for it, ending with a backslash
    TDescricaoBackup descricao;

    // Inside `pasta`: the archive's own files, and the unpacked folders.
    QString arquivos() const { return pasta + QStringLiteral("\\arquivo"); }
    QString restaurar() const { return pasta + QStringLiteral("\\restaurar"); }
    QString anterior() const { return pasta + QStringLiteral("\\anterior"); }
};

// Finds the backup (by name, or the newest one made before an update changed
// anything), checks that it is whole and belongs to this installation and unpacks it into its
// folder. Nothing of the installation is touched. False with the reason when the backup is refused;
// its folder is then gone.
bool preparaBackup(TModulos& m, const TComandoRestauracao& AComando, TBackupPreparado& ABackup,
                   QString& AErro);

// Replaces files and folders of the installation one by one, keeping each
// replaced one aside (in the same volume when it can) until the end, so that
// a failure halfway puts everything back as it was.
class TTrocaInstalacao {
public:
    TTrocaInstalacao(const plat::Machine& maquina, std::filesystem::path pastaAnterior)
        : maquina_(maquina), anterior_(std::move(pastaAnterior)) {}

    // Puts `novo` where `alvo` is; empty text when done, otherwise why not.
    QString substitui(const std::filesystem::path& novo, const std::filesystem::path& alvo);
    // Moves `alvo` aside with nothing in its place.
    QString retira(const std::filesystem::path& alvo);
    // Everything back as it was, the last change first; what could not be
    // put back.
    QStringList desfaz();

private:
    struct Troca {
        std::filesystem::path alvo;
        std::filesystem::path guardado;  // empty: there was nothing
        bool colocado = false;           // whether something new went in
    };
    QString guarda(const std::filesystem::path& alvo, Troca& troca);
    QString nome(const std::filesystem::path& caminho) const;

    const plat::Machine& maquina_;
    std::filesystem::path anterior_;
    std::vector<Troca> trocas_;
};
