#pragma once

// Reports to the vendor: the update history, the usage and lumber statistics, over the online
// links.

#include <QString>

#include "common/conexao.h"

class TModulos;

// Monthly figures of the company databases for the vendor: the usage
// statistics to the online database and, for lumber yards, the figures of
// the lumber marketplace. Each reads a company database through conBackup.
class TdmMonitor {
public:
    explicit TdmMonitor(TModulos& modulos);

    TFDConnection conBackup;

    // The previous calendar month of one company database. Empty on success,
    // otherwise a short reason; ALog tells the update log what was done.
    // Errors of the local database and inserts the vendor refuses escape.
    QString sendEstatisticaUsotoFTP(int AHandle, const QString& ADataBase, QString& ALog);
    // The lumber figures of company 1 of a database of that segment. Empty
    // on full success, otherwise the reasons, each preceded by a blank.
    // Errors outside the guarded steps escape.
    QString sendEstatisticaMad(int AHandle, const QString& ADataBase, QString& ALog);

private:
    // Points conBackup at a database of the local server with the
    // application's account; raises EErroBanco.
    void conectaBancoLocal(const QString& ADataBase);
    // "\r\n", the moment, ": " and the text.
    QString linhaLog(const QString& ATexto) const;
    void logMonitor(const QString& ABanco, const QString& ADescricao, const QString& AResultado,
                    const QString& AExcecao);
    // The inserts of one local table into a key-value table of the vendor.
    void enviaCampoValor(const QString& ATabelaLocal, const QString& AOrdem,
                         const QString& ATabelaVendedor, int AHandleFixo, QString& ALog);

    TModulos& m_;
};
