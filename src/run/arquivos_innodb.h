#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

// The InnoDB files of a database server's data folder. InnoDB keeps one
// dictionary for the whole server in its shared files, so a table of it goes
// back to an earlier moment only together with them and with every other
// InnoDB tablespace of the server, all taken at the same clean stop.

// Whether a file of the data folder's top level belongs to InnoDB's shared
// picture: the system tablespace (ibdata*), the redo log (ib_logfile*), the
// undo tablespaces (undo*) and the list of cached pages (ib_buffer_pool). The
// temporary tablespace is left out: the server makes it anew at each start.
bool arquivoCompartilhadoInnoDB(const QString& nome);

// Those files of the top level of `pastaDados`, in name order. A folder that
// cannot be listed sets `ec`: a partial list would be no picture at all.
QStringList arquivosCompartilhadosInnoDB(const std::filesystem::path& pastaDados,
                                         std::error_code& ec);

// Database folders of `pastaDados` that hold InnoDB tablespaces (*.ibd), in
// name order; `ec` as above.
QStringList bancosComTabelasInnoDB(const std::filesystem::path& pastaDados, std::error_code& ec);
