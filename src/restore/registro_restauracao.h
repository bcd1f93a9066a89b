#pragma once

// The record of a restore in progress, C:\Nortavo\restauracao_em_andamento.json:
// written whole and flushed before and after every step that changes the
// installation, so that the next start, after a killed window or a power
// cut, knows what was set aside where and either finishes the restore or
// puts everything back.

#include <QString>
#include <QStringList>
#include <vector>

class TModulos;

struct TRegistroRestauracao {
    static constexpr int kFormato = 1;

    enum class Fase {
        Parando,     // the services are being stopped; nothing replaced yet
        Trocando,    // the installation is being replaced, piece by piece
        Conferindo,  // all in place: the restored server starts, the tables open
        Concluindo,  // the restore holds: what it set aside goes
    };

    // One piece replaced or set aside, as Windows paths.
    struct Troca {
        QString alvo;      // the installation's file or folder
        QString guardado;  // where the replaced one is kept; empty: there was none
    };

    Fase fase = Fase::Parando;
    QString arquivo;             // C:\Nortavo\backup\{nome}.zip
    QString pasta;               // the restore's working folder beside it
    QString servicoParado;       // the database service the restore stopped, or empty
    bool backupRodando = false;  // NortavoBackup.exe was running and was ended
    QString servicoRestaurado;   // the service of the backup's server
    QStringList bancos;          // the databases whose tables are checked
    QString servidor57;          // the 5.7 server folder a restore onto 4.1 sets aside
    std::vector<Troca> trocas;

    static QString caminhoWindows();
    // Replaces the record on disk, flushed; empty text, or why it could not.
    QString grava(TModulos& m) const;
    // Reads the record: false when there is none; AErro says why a record
    // that is there cannot be read.
    static bool le(TModulos& m, TRegistroRestauracao& ARegistro, QString& AErro);
    // Empty text, or why the record could not be deleted.
    static QString apaga(TModulos& m);
};
