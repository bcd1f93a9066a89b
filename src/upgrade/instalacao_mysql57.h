#pragma once

// Old installations brought up to date: the server upgrade to MySQL 5.7, the postal-code tables,
// obsolete files.
//
// The server upgrade's own parts, private to its files (instalar_mysql57.cpp,
// instalacao_mysql57.cpp): what the stage has changed on the machine so far,
// the checks made before the first change, and the undoing of a failed
// upgrade, so that the next start finds the old server as it was.

#include <QString>
#include <QStringList>

class TModulos;

struct TPassosMySQL57 {
    QString base;      // the base folder
    QString servidor;  // where the new server goes: {F}\MySQL Server 5.7
    QString pacote;    // the unpacked package: {base}\dwd\MySQL57

    bool servicoExistia = false;  // a service "MySQL57" was there before the stage
    bool servidorMovido = false;  // the package's server folder is now `servidor`
    bool dllRenomeada = false;    // the old libmySQL.dll is now libmySQL_mysql41.dll
    bool dllTrocada = false;      // the package's libmySQL.dll was (being) copied
    bool inicializado = false;    // the package's batch file was launched

    QString dll() const { return base + QStringLiteral("\\libmySQL.dll"); }
    QString dll41() const { return base + QStringLiteral("\\libmySQL_mysql41.dll"); }
    QString requisitos() const { return base + QStringLiteral("\\requisitos"); }
    bool alterouMaquina() const { return servidorMovido || dllRenomeada || dllTrocada; }
};

// What can be known before anything is downloaded: the company databases in
// the data folder the verification found, and no leftovers of an earlier
// attempt where the stage moves or renames. The text of the first condition
// that fails, empty when all hold.
QString condicaoAntesDaInstalacaoMySQL57(TModulos& m, const TPassosMySQL57& p);

// The unpacked package holds every entry the stage uses; the text naming the
// first one missing, empty when all are there.
QString condicaoDoPacoteMySQL57(TModulos& m, const TPassosMySQL57& p);

// Puts back what the stage changed (the new service removed, the server
// folder deleted, the client library restored) and starts the old server's
// service "MySQL" again. The lines for the errors page: what was done, and
// each thing that could not be undone with what the administrator must do.
QStringList desfazInstalacaoMySQL57(TModulos& m, const TPassosMySQL57& p);
