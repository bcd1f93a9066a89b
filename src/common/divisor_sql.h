#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// One statement of a script, as the server receives it, and the line of the
// script where it begins (counted from 1).
struct TInstrucaoSql {
    QString texto;
    int linha = 0;
    // A ";" outside quoted text and comments (in a DELIMITER block, or in a
    // version comment): the server may read more than one statement in it.
    bool varias = false;
};

// A script cut into statements. When the text cannot be understood (a quote
// or a comment left open, a DELIMITER without a delimiter), `erro` says what
// and where, and the statements found are not meant to be run: running the
// part before the fault would leave the database half changed by a script
// the vendor never meant to send that way.
struct TScriptDividido {
    QList<TInstrucaoSql> instrucoes;
    QString erro;
    int linhaErro = 0;
    bool ok() const { return erro.isEmpty(); }
};

// Cuts a MySQL script into statements the way the mysql command-line client
// does: the delimiter (";" until a DELIMITER line changes it) ends a statement
// only outside quoted text ('...', "...", with doubled quotes and backslash
// escapes), backquoted identifiers and comments; "--" (followed by a blank),
// "#" and "/* */" comments are dropped; version comments ("/*!", "/*!50003",
// "/*M!") and optimizer hints ("/*+") are kept whole for the server, their
// text read as SQL (quotes and comments inside them as outside); a final
// statement without a delimiter counts; empty statements are skipped; a UTF-8
// byte order mark at the start and CR LF line ends are accepted.
TScriptDividido divideScriptSql(QStringView script);
