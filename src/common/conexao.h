#pragma once

#include <QMap>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include "common/erro.h"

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
// itself after a lost link; exact decimals arrive as doubles.
class TFDConnection {
public:
    TFDConnection(const TConfiguracaoAtualizador& configuracao, QString nome);
    ~TFDConnection();
    TFDConnection(const TFDConnection&) = delete;
    TFDConnection& operator=(const TFDConnection&) = delete;

    QMap<QString, QString> Params;

    // Raises EErroBanco with the server's message when the connection fails.
    void setConnected(bool conectar);
    bool connected() const;
    QSqlDatabase banco() const;

    // Seconds a statement may go unanswered before it fails, for the
    // connections made from now on (and their automatic reconnections);
    // 0, the initial value, waits without limit.
    void setTempoLimite(int segundos) { tempoLimite_ = segundos; }
    int tempoLimite() const { return tempoLimite_; }

    // `valor` as a SQL string literal, escaped by the client library for this
    // connection's character set and SQL mode. For statements that cannot
    // take bound parameters (account statements).
    QString literalTexto(const QString& valor) const;

private:
    const TConfiguracaoAtualizador& configuracao_;
    QString nome_;
    int tempoLimite_ = 0;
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
