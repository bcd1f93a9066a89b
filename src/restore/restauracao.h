#pragma once

// Atualizador.exe /restaurar: a backup of an update put back, databases, programs and Config.ini.

#include <QString>
#include <QStringList>

#include "restore/comando_restauracao.h"

class TModulos;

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
