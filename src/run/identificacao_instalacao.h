#pragma once

// The id that tells this installation's backups from those of any other,
// a server of the same computer name included: made once, by the first backup
// that needs it, and kept in its own file of the base folder. The file is not
// among what a backup saves or a restore replaces, so a restore never changes
// whose installation this is, while a base folder moved whole to a new disk
// or server takes its id along and still restores its own backups.

#include <QString>

namespace plat {
class Machine;
}

// C:\Nortavo\instalacao.id
QString arquivoIdentificacaoInstalacao();

// This installation's id; empty when it has none yet. When the file is there
// but holds no id, empty with the reason in AErro.
QString leIdentificacaoInstalacao(const plat::Machine& AMaquina, QString& AErro);

// This installation's id, made and written to disk first when it has none
// (or when its file is damaged, which AAviso then tells). Empty with the
// reason in AErro when it cannot be kept.
QString identificacaoInstalacao(const plat::Machine& AMaquina, QString& AAviso, QString& AErro);
