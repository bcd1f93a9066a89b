#pragma once

// The restore's parts and what they share; private to restauracao*.cpp.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <vector>

#include "restore/comando_restauracao.h"
#include "restore/registro_restauracao.h"
#include "run/descricao_backup.h"

class TModulos;
class TdmAtualizador;
struct TAtualizacao;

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
// replaced one aside (in the same volume when it can) until the restore
// holds, so that a failure halfway, or the next start after a cut, puts
// everything back as it was. Each piece is named in the restore's record
// before it is moved, and the undoing goes by what is on disk: a kept copy
// that exists goes back over whatever is in its place; a place that had
// nothing loses what came into it.
class TTrocaInstalacao {
public:
    // `registra` writes the record with the current list; a non-empty text
    // (the record could not be written) stops the piece before it moves.
    using Registra = std::function<QString()>;

    TTrocaInstalacao(const plat::Machine& maquina, std::filesystem::path pastaAnterior,
                     Registra registra)
        : maquina_(maquina), anterior_(std::move(pastaAnterior)), registra_(std::move(registra)) {}

    // The pieces a record read at the next start names, to be undone.
    void retoma(const std::vector<TRegistroRestauracao::Troca>& ATrocas);

    // Puts `novo` where `alvo` is; empty text when done, otherwise why not.
    QString substitui(const std::filesystem::path& novo, const std::filesystem::path& alvo);
    // Moves `alvo` aside with nothing in its place.
    QString retira(const std::filesystem::path& alvo);
    // Everything back as it was, the last change first, each piece dropped
    // from the record once it is back; stops at the first piece that cannot
    // go back and returns why.
    QStringList desfaz();

    // The list as the record keeps it, Windows paths.
    std::vector<TRegistroRestauracao::Troca> registro() const;
    bool vazia() const { return trocas_.empty(); }

private:
    struct Troca {
        std::filesystem::path alvo;
        std::filesystem::path guardado;  // empty: there was nothing
    };
    QString guarda(const std::filesystem::path& alvo);
    QString nome(const std::filesystem::path& caminho) const;

    const plat::Machine& maquina_;
    std::filesystem::path anterior_;
    Registra registra_;
    std::vector<Troca> trocas_;
};

// The end of a restore, shared by the run and by the next start after a cut.
// Each writes the record before it returns.

// The host folder where the replaced pieces are kept.
std::filesystem::path pastaAnteriorRestauracao(TModulos& m, const TRegistroRestauracao& r);

// The restored server started and every restored table opened; false with
// the lines of what failed.
bool iniciaEConfereRestauracao(TAtualizacao& a, TRegistroRestauracao& r, QStringList& ALinhas);

// Both servers stopped, every piece put back, the server the restore stopped
// started again on it, the working folder and the record gone. False when
// something could not go back: the record stays, so the next start tries
// again, and the lines say what is where.
bool desfazRestauracao(TAtualizacao& a, TRegistroRestauracao& r, TTrocaInstalacao& t,
                       QStringList& ALinhas);

// The restore holds: the backup program running again, the 5.7 server's
// service of an upgrade removed, what was set aside deleted with the working
// folder, the record gone. What the administrator should know of it.
QStringList concluiRestauracao(TAtualizacao& a, TRegistroRestauracao& r);
