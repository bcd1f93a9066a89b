#pragma once

#include <QString>
#include <atomic>
#include <functional>

#include "common/conexao.h"

// A statement of a script that the server refused.
struct TErroScriptSql {
    QString mensagem;   // the server's message
    QString instrucao;  // the statement as it was sent
    int linha = 0;      // line of the script where the statement begins
    int codigo = 0;     // the server's error number (0 when it gave none)
};

// Runs MySQL scripts on a connection, statement by statement, each sent as
// it is (never prepared). A statement the server refuses goes to OnError and
// the script goes on with the next one. Cut by divideScriptSql, so DELIMITER
// blocks, comments and quoted text are read as the mysql client reads them.
// The whole script is handed to the connection's thread at once; the events
// (OnError, OnProgresso) reach the calling thread while the script runs.
// Neighbouring statements that only change rows (insert, update, delete,
// replace) travel to the server together in one text, so a script of many
// small statements does not wait a round trip for each; their answers are
// still read one by one, and a refused one is reported and the script goes
// on with the statement after it.
// A script runs on one link from its first statement to its last: a link
// lost in the middle is never re-established inside it (the session settings
// the script made would be gone), and the script ends there with an error.
class TFDScript {
public:
    explicit TFDScript(TFDConnection& conexao)
        : conexao_([&conexao]() -> TFDConnection& { return conexao; }) {}
    // Bound by a lookup at use, for a runner whose connection is created after it.
    explicit TFDScript(std::function<TFDConnection&()> conexao) : conexao_(std::move(conexao)) {}
    TFDScript(std::function<TFDConnection&()> conexao,
              std::function<void(const TErroScriptSql&)> aoErro)
        : OnError(std::move(aoErro)), conexao_(std::move(conexao)) {}

    // Error event: one call per refused statement.
    std::function<void(const TErroScriptSql&)> OnError;
    // Called once for every statement run, so a caller can keep its window
    // alive (the connection's wait hook already runs while the script does).
    std::function<void()> OnProgresso;
    // After the last statement, on the script's own link, the server writes
    // every table to its files (FLUSH TABLES); a script whose end must be
    // recorded only once its changes are on the files sets it.
    bool GravaTabelasAoFim = false;

    // Runs the script. Raises EErro, before anything is run, when the text
    // cannot be cut into statements or there is no link to the server, and,
    // part-way, when the link to the server is lost or the server stopped
    // answering, or, at the end, when the tables were to be written and the
    // server did not confirm it.
    void executaScript(const QString& ATexto);
    // Reads a script file (a host path) and runs it; a file that cannot be
    // read raises EErro. UTF-8 (with or without a byte order mark) is read as
    // such; any other text is taken to be in the code page given, as scripts
    // written with the Windows tools of the vendor are.
    void executaArquivo(const QString& ACaminhoHost, int ACodePage);

    // Counts of the last run.
    int executadas() const { return executadas_; }
    int falhas() const { return falhas_; }
    // Whether the last run sent any of its statements to the server: a
    // script that failed before that changed nothing.
    bool enviouInstrucoes() const { return enviou_; }

    // The text of a script file: UTF-8 when it is valid UTF-8, otherwise the code page.
    static QString decodificaScript(const QByteArray& ABytes, int ACodePage);

private:
    std::function<TFDConnection&()> conexao_;
    int executadas_ = 0;
    int falhas_ = 0;
    std::atomic<bool> enviou_{false};
};
