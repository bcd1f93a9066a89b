#pragma once

#include <QString>

// Error numbers of our own for the failures the client library cannot name.
inline constexpr int kErroServidorSemResposta = 9001;  // frozen or unreachable server
inline constexpr int kErroSemConexao = 9002;           // statement on a closed connection

// The text an administrator reads for an error of the database server or of
// its client library, in Portuguese. The server answers statements in
// Portuguese by itself (lc_messages); what it says before a session exists
// (a refused login) and what the client library says (a socket that cannot
// be reached, a lost link) are given here from the error number, with the
// names the original text quotes. Any other text is returned as it is.
QString textoDoErroMysql(int ACodigo, const QString& AOriginal);
