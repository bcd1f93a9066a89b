#pragma once

#include <QString>

#include "platform/machine.h"

// The database server's data folder from its "datadir" answer, as a Windows
// path of the machine ending with a separator (the backup appends a database
// name to it). Empty when the server gave no folder.
QString pastaDataDoServidor(const plat::Machine& AMaquina, const QString& AValor);
