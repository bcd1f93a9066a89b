#pragma once

#include <QMap>
#include <QString>

// The online database's connection values handed out by the credentials
// library at `ACaminhoBiblioteca` (a host path): Database, User_Name,
// Password, Server and Port. Raises EErro, naming the library or the
// function, when the library cannot be loaded or lacks one of them.
QMap<QString, QString> leCredenciaisOnline(const QString& ACaminhoBiblioteca);
