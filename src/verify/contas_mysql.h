#pragma once

#include <QString>
#include <QStringList>

class TFDConnection;
class TdmAtualizador;

// How the verification got into the local database server.
enum class TAcessoMysql {
    Aplicacao,              // the application account: nothing to repair
    RootSemSenha,           // the administrator without password: the accounts are repaired
    RootComSenhaAplicacao,  // a repair stopped halfway before: it is made again
    Nenhum,
};

// Connects to "LocalHost", database "mysql", trying in order the application
// account, the administrator without password and the administrator with the
// application password (which an interrupted repair leaves behind). AErros
// gets the server's message of each failed attempt, in order.
TAcessoMysql conectaMysqlLocal(TFDConnection& AConexao, const QString& ASenhaAplicacao,
                               QStringList& AErros);

// Gives the administrator the application password, removes the anonymous
// accounts and grants the application and support accounts, on the open
// connection. A statement whose account does not exist is logged and passed
// over. Any other refusal stops the repair: false, with the lines of the
// failure display in AFalha. Neither the log nor AFalha holds a statement or
// a password. Once the administrator's password is set, the connection's
// parameters carry it.
bool reparaContasMysql(TdmAtualizador& AAtualizador, TFDConnection& AConexao,
                       const QString& ASenhaAplicacao, const QString& ASenhaSuporte,
                       QStringList& AFalha);
