#pragma once

// Atualizador.exe /restaurar: a backup of an update put back, databases, programs and Config.ini.

#include <QString>
#include <QStringList>

class TModulos;

// A restore puts the installation back as one backup of the update run holds
// it: `Atualizador.exe /restaurar NOME` restores C:\Nortavo\backup\NOME.zip,
// `Atualizador.exe /restaurar` the newest complete backup.
struct TComandoRestauracao {
    bool pedida = false;  // the command line asks for a restore
    QString nome;         // empty: the newest complete backup
    bool valido = true;   // false when more than one name follows /restaurar
};

// Reads the program's arguments (the program itself first).
TComandoRestauracao leComandoRestauracao(const QStringList& AArgumentos);

// What the main window does when it is shown for a restore: a new update log
// and the program's own name check. False when the program must end.
bool preparaRestauracao(TModulos& m);

// The whole restore, on the user-interface thread, reporting on the main
// window and in the update log: the backup is checked and unpacked beside the
// installation, and only then are the services stopped as the update run
// stops them, every company database, the server's InnoDB files, the report
// folders, Config.ini and the programs put in place, the database server
// started and every restored table opened. A backup that is damaged,
// incomplete or of another installation is refused before anything is
// stopped or replaced. Ends on "Backup restaurado" or on the errors page;
// true only in the first case. Nothing escapes.
bool executaRestauracao(TModulos& m, const TComandoRestauracao& AComando);

// At every normal start, before the leftovers of an update are swept and
// before the verification: a restore cut by a kill or a power cut (its
// record, C:\Nortavo\restauracao_em_andamento.json) is finished when every
// piece of the backup was already in place and its server starts with every
// table opening, and otherwise everything it replaced goes back and the
// server it stopped starts again. True when there was none, or when it had
// replaced nothing yet, and the start goes on; false when the start ends
// on the page that says what was done.
bool retomaRestauracaoInterrompida(TModulos& m);
