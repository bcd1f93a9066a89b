#pragma once

// The packages the run fetches outside the update manifest, each only when
// the run will use it: the decision is the run's own, so that the background
// download fetches exactly what the run would.

#include <QString>

class TModulos;
class TdmAtualizador;

// The server the verification connected to is of the 4.1 series (or, when it
// cannot be asked, no 5.7 server is installed): the run upgrades it, with the
// package "MySQL57.zip". `AVersao` is what the server reported, empty when
// it could not be asked.
bool atualizaraMySQL57(TModulos& m, QString& AVersao);

// The installation is at a version shipped with the postal-code tables of
// before 2019 and the replacement was not concluded yet: the run replaces
// them, with the package "tabceps2019.zip".
bool trocaraTabelasCEP(const TdmAtualizador& atu);

inline const QString kPacoteMySQL57 = QStringLiteral("MySQL57.zip");
inline const QString kPacoteTabelasCEP = QStringLiteral("tabceps2019.zip");
