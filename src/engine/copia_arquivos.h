#pragma once

// Steps of the file deployment shared by its files (copia_arquivos*.cpp,
// relatorios_personalizados.cpp, executaveis_anteriores.cpp).

#include <QString>

class TdmAtualizador;
class TModulos;

// A file name without its folder and its last extension ("NorComanda.zip"
// gives "NorComanda"; a name without a point stays whole).
QString nomeSemExtensao(const QString& ACaminho);

// Carries the customers' layouts of the old report folder (AAntigo, its
// dated name) into the new reports folder and lists them in gListaPers; the
// old folder goes only when every layout was carried over.
void migraRelatoriosPersonalizados(TdmAtualizador& AAtu, TModulos& AModulos,
                                   const QString& AAntigo);

// Puts back the executable that moveExecutavelAnterior put away, when its
// replacement could not be copied; true when it is in place again.
bool devolveExecutavelAnterior(TModulos& AModulos, const QString& ACaminho);

// Deletes the executables of the base folder that belong to no module of the
// copy list and are not kept by name; never raises.
void excluiAplicativosEstranhos(TdmAtualizador& AAtu, TModulos& AModulos);
