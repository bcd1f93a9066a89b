#pragma once

#include <QString>

#include "common/conexao.h"

class TModulos;

// The application database module: the one connection to the local MySQL
// server that every stage uses, and the suite's user-action log.
class TDM {
public:
    explicit TDM(TModulos& modulos);

    TFDConnection FDConnection;
    TFDQuery qryAux;

    int gCodUsuario = 0;
    QString gIpConexao;
    QString gNomeDispositivo;
    QString gOriginalFileName;

    // Writes one row to tablog of the current database; errors of the
    // server are raised to the caller.
    void logDeUsuario(const QString& AFormulario, int ANumOper, const QString& AOperacao,
                      const QString& AAcao, const QString& ADescricao, const QString& AObservacao);
    QString renomeiaUsuarioLog(const QString& ANomeUsu) const;

private:
    TModulos& m_;
};
