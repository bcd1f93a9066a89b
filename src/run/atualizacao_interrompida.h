#pragma once

// An update run that did not conclude (a killed window, a power cut, a
// failure), as the next start of the program finds it through the run's
// record (TdmAtualizador::gAndamento, engine/andamento_atualizacao.h).

#include <QString>
#include <QStringList>

class TModulos;
class TAndamentoAtualizacao;

// At every start, once the working folders exist: reads the record of a run
// that did not conclude, removes what such a run half-wrote (the backup's
// working folder and temporary archives, by what the record says of the
// backup stage; folders of the same shape made by hand stay), the unpacking's "*.atualizando"
// files, the record's own temporary files) and, when its deployment was cut,
// carries the customers' report layouts back from the dated old report folder.
// Each removal is logged; nothing is logged when nothing is found.
void recolheAtualizacaoInterrompida(TModulos& m);

// First step of the verification, on what the record says:
// - nothing changed yet: the services the run stopped run again and the
//   record goes;
// - the update already in place: its clean-up is finished and the record goes;
// - a step cut halfway that cannot be done again, a step that failed the
//   same way on the last two runs, a record that cannot be read or was
//   written by a newer program, or one whose backup is not in the backup
//   folder: false, with the lines of the errors page, which name a backup
//   that is there and the command that restores it;
// - otherwise the record stays and the verification offers to continue.
bool trataAtualizacaoInterrompida(TModulos& m, QStringList& AFalha);

// Once the company databases are listed, and again before a continued run
// changes anything: the record is trusted only when every database it names
// is on the server and every database's newest tabver row is where the
// record says the run left it (a database put back by hand is at the version
// before the update although the record says its rows were written). False
// with the lines of the errors page otherwise, which name a backup that is
// there; the record stays, except when no database is at any version it
// speaks of: it is then not of this installation and is kept aside.
bool confereAndamentoNoServidor(TModulos& m, QStringList& AFalha);

// The lines of the errors page for a record that cannot be used: the reason,
// then the backup to restore: the record's own when its archive is there,
// otherwise the newest archive of the version before the update that no
// continued run made, and the reason says the record's is gone.
QStringList linhasComBackupExistente(TModulos& m, const TAndamentoAtualizacao& ARegistro,
                                     const QString& AMotivo);

// A continued run applies exactly the versions its record names, whatever the
// vendor published since: other versions leave cdsVer and cdsVerArquivos.
// False with the lines of the errors page when the manifest no longer lists
// one of them.
bool restringeVersoesRetomadas(TModulos& m, QStringList& AFalha);

// Starts again the services and the backup program that the record says the
// run stopped, the database server first; each outcome is only logged and no
// box is shown.
void reiniciaParadasRegistradas(TModulos& m, const TAndamentoAtualizacao& AAndamento);

// The clean-up of a run, shared by its last stage and by the start after a
// run cut there: dwd and backup\exeanteriores emptied (false with the reason
// at the first that cannot be), the latter removed.
bool limpaPastasDeTrabalho(TModulos& m, QString& AExceptionMessage);
// The "*_ant.exe" files and "*_ant" folders of the base folder removed; a
// failed deletion is left for the next run.
void removeCopiasAnteriores(TModulos& m);

// Lines of the errors page for a run that cannot be continued: what happened,
// then the backup made before the update and how to restore it.
QStringList linhasDeRestauracao(const QString& AMotivo, const QString& ABackup);
