#pragma once

#include <QMap>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "common/erro.h"
#include "common/executor_banco.h"
#include "common/sentinela_banco.h"
#include "common/tls_banco.h"

class QSqlError;
class TConfiguracaoAtualizador;

// An error of the database server or of its client library, with the
// server's error number (0 when there is none).
class EErroBanco : public EErro {
public:
    EErroBanco(QString mensagem, int codigo) : EErro(std::move(mensagem)), codigo_(codigo) {}
    int codigo() const { return codigo_; }

private:
    int codigo_;
};

// A connection to a MySQL server with parameters set by name (Server,
// Database, User_Name, Password, Port) before connecting. Reconnects by
// itself after a lost link, except while a script runs on it (a script's
// session settings would not hold on the new link); exact decimals arrive as
// doubles.
//
// Its calls to the server run on a thread of its own while the calling
// thread waits: the wait hook runs about every 50 ms (the window keeps
// painting), and when the server has answered neither the call nor a ping
// on a second connection for [MYSQL] TempoLimiteBanco seconds, the call is
// cut and fails with kErroServidorSemResposta. A server that answers pings
// lets a statement run up to [MYSQL] TempoLimiteInstrucao seconds. Texts of
// errors are Portuguese; an original text that was replaced goes to the
// registration hook.
class TFDConnection {
public:
    using Relogio = std::chrono::steady_clock;

    TFDConnection(const TConfiguracaoAtualizador& configuracao, QString nome);
    ~TFDConnection();
    TFDConnection(const TFDConnection&) = delete;
    TFDConnection& operator=(const TFDConnection&) = delete;

    QMap<QString, QString> Params;

    // Raises EErroBanco with the reason when the connection fails.
    void setConnected(bool conectar);
    bool connected() const;
    // The connection for code that runs Qt SQL itself: on the calling thread,
    // without the wait hook or the watch over a silent server.
    QSqlDatabase banco() const;

    // Seconds a statement may go without an answer, for the connections made
    // from now on, in place of [MYSQL] TempoLimiteInstrucao; 0, the initial
    // value, takes the setting.
    void setTempoLimite(int segundos) { tempoLimite_ = segundos; }
    int tempoLimite() const { return tempoLimite_; }

    // TLS for the connections made from now on to a server on the network
    // (a "localhost" link takes the local socket and none of it); none, the
    // initial value, leaves the client library as it is.
    void setTLS(TTLSBanco tls) { tls_ = std::move(tls); }

    // `valor` as a SQL string literal, escaped by the client library for this
    // connection's character set and SQL mode. For statements that cannot
    // take bound parameters (account statements).
    QString literalTexto(const QString& valor) const;

    // Runs while a call waits for the server (processing the window's events).
    void setAoAguardar(std::function<void()> aoAguardar) { aoAguardar_ = std::move(aoAguardar); }
    // Receives the original text of an error shown in our own words.
    void setAoRegistrar(std::function<void(const QString&)> aoRegistrar) {
        aoRegistrar_ = std::move(aoRegistrar);
    }

    // Runs `corpo` with the connection on the connection's thread and waits
    // for it as described above; `aCadaEspera` also runs on the calling
    // thread during the wait and once after it. `corpo` may call
    // sinalDeVida() whenever the server answers (a script, statement by
    // statement). Raises what `corpo` raises, or EErroBanco when the server
    // stopped answering.
    void executa(const std::function<void(QSqlDatabase&)>& corpo,
                 const std::function<void()>& aCadaEspera = {});
    // On the connection's thread: the server answered.
    void sinalDeVida() { sinal_.store(Relogio::now().time_since_epoch().count()); }
    // On the connection's thread: the running call was cut for a silent
    // server; nothing more may be sent on this link.
    bool cortada() const { return cortada_.load(); }
    // On the connection's thread, after each statement: a connection the
    // client library re-established by itself gets the session's settings
    // again.
    void aposInstrucao(QSqlDatabase& db);
    // On the connection's thread: whether the client library may re-establish
    // a lost link by itself at the next statement. Off while a script runs:
    // the settings a script gives its session (SET FOREIGN_KEY_CHECKS,
    // SQL_MODE, user variables) live only as long as its link.
    void setReconexaoAutomatica(QSqlDatabase& db, bool ligada);
    // On the connection's thread: the character set the driver sends text in
    // (utf8mb4 or utf8).
    const QString& conjuntoDaSessao() const { return conjunto_; }

    // How the session reads a text of several statements sent at once.
    struct TLeituraEmLote {
        bool aceita = false;       // the session takes several statements in one text
        bool barraEscapa = false;  // a backslash escapes in quoted text (no NO_BACKSLASH_ESCAPES)
    };
    // On the connection's thread, between two calls: as the session reads
    // now. Only a local link takes several: over a network a link can drop
    // while the server goes on with the text, past what was answered.
    TLeituraEmLote leituraEmLote(const QSqlDatabase& db) const;
    // On the connection's thread, after the client re-established a link lost
    // in the middle of a text of several statements, or of a script: ends the
    // old session, which the server may still be running that text on (a
    // statement that outlasted the time limit), so nothing after the lost
    // answer runs behind the caller's back. A server started again since then
    // has no such session, and its id may be another client's: it is left
    // alone.
    void encerraSessaoPerdida(QSqlDatabase& db);
    // On the connection's thread: sends `texto`, `quantas` statements joined
    // by ";", in one round trip and reads their answers in order, calling
    // `respondeu` after each. The server runs nothing after a statement it
    // refused: returns how many it ran, and when that is less than
    // `quantas`, `erro` holds why the next one failed.
    qsizetype executaLote(QSqlDatabase& db, const QByteArray& texto, qsizetype quantas,
                          const std::function<void()>& respondeu, QSqlError& erro);

    // The error as the administrator reads it; the client's or server's own
    // text, when replaced, goes to the registration hook.
    EErroBanco erroDoBanco(const QSqlError& erro) const;

private:
    void abre();
    void fecha();
    void configuraSessao(QSqlDatabase& db);

    const TConfiguracaoAtualizador& configuracao_;
    QString nome_;
    int tempoLimite_ = 0;
    TTLSBanco tls_;
    std::function<void()> aoAguardar_;
    std::function<void(const QString&)> aoRegistrar_;

    // Limits and second login taken when connecting.
    std::chrono::seconds limiteSemResposta_{60};
    std::chrono::milliseconds ateVigiar_{5000};
    int limiteInstrucao_ = 0;
    TEnderecoBanco endereco_;
    Relogio::duration duracaoUltimaChamada_{};

    std::atomic<void*> handle_{nullptr};  // the client library's connection, to cut a call
    unsigned long sessao_ = 0;            // the server's id of the session configured
    Relogio::time_point sessaoDesde_{};   // when that session was configured
    QString conjunto_;
    std::atomic<Relogio::rep> sinal_{0};
    std::atomic<bool> cortada_{false};

    // Last: the threads end before the members they use.
    TSentinelaBanco sentinela_;
    TExecutorBanco executor_;
};

// A query reused across statements: close, set the text, bind the :vpN
// parameters and the !macros, then open (rows kept) or execute.
class TFDQuery {
public:
    explicit TFDQuery(TFDConnection& conexao)
        : conexao_([&conexao]() -> TFDConnection& { return conexao; }) {}
    // Bound by a lookup at use, for a query whose connection is created after it.
    explicit TFDQuery(std::function<TFDConnection&()> conexao) : conexao_(std::move(conexao)) {}

    void close();
    void setSql(const QString& texto);
    void addSql(const QString& linha);
    void setParam(const QString& nome, const QVariant& valor);
    // A macro holding a database or table name: quoted as an identifier.
    void setMacroIdentificador(const QString& nome, const QString& identificador);

    // Both raise EErroBanco with the server's message.
    void open();
    void execSql();

    bool active() const { return ativa_; }
    bool eof() const { return linha_ >= linhas_.size(); }
    void next() { ++linha_; }
    void first() { linha_ = 0; }
    qsizetype recordCount() const { return linhas_.size(); }
    QVariant field(const QString& nome) const;
    // The current row with its columns' types (empty at the end).
    QSqlRecord record() const { return eof() ? QSqlRecord() : linhas_[linha_]; }
    qsizetype rowsAffected() const { return afetadas_; }

private:
    QString textoFinal() const;
    void executa(bool guardaLinhas);

    std::function<TFDConnection&()> conexao_;
    QString sql_;
    QMap<QString, QVariant> params_;
    QMap<QString, QString> macros_;
    QList<QSqlRecord> linhas_;
    qsizetype linha_ = 0;
    qsizetype afetadas_ = 0;
    bool ativa_ = false;
};

// `name` as a MySQL identifier: backquoted, inner backquotes doubled.
QString identificadorSql(const QString& nome);
