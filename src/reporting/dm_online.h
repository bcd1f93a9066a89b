#pragma once

#include <QString>

#include "common/conexao.h"
#include "common/script_sql.h"

class TModulos;

// The links to the vendor's online database and to the lumber marketplace
// database: a connection, its queries and a script runner for each. The
// online database's connection values come from credix.dll in the base
// folder before every connect and after every disconnect.
class TdmOnline {
public:
    explicit TdmOnline(TModulos& modulos);

    TFDConnection conOnLine;
    TFDQuery qryOneLine;
    TFDQuery qryTwoLine;
    TFDScript fdsSQL;
    TFDConnection conMercadoMad;
    TFDQuery qryMercadoMad;
    TFDScript fdsSQLMercadoMad;

    // Empty when connected, otherwise the reason; never raises and leaves
    // the connection closed on failure.
    QString conectarBancoOnline();
    // Clears the queries, disconnects and loads the library's values again.
    // A library that is missing or lacks a function leaves the values empty
    // (the next connect says why) instead of raising.
    void desconectarBancoOnline();
    QString conectarBancoOnlineMercMad();
    void desconectarBancoOnlineMercMad();

    // Runs a script on the marketplace; false with the reason in ARetorno
    // when it has no ";", the marketplace is not connected, the script
    // cannot be read, or a statement is refused.
    bool executaScriptMad(const QString& AScript, QString& ARetorno);
    // The same on the online database, without removing backslashes and
    // without counting refused statements.
    bool executaScript(const QString& AScript, QString& ARetorno);

private:
    // Fills the five parameters of conOnLine from credix.dll; raises EErro
    // when the library or one of its functions cannot be found.
    void carregaParametrosOnline();
    bool executaNoRunner(TFDScript& AScript, const TFDConnection& AConexao, const QString& ATexto,
                         bool AContaFalhas, const QString& AFalhaExecucao, QString& ARetorno);

    TModulos& m_;
};
