#pragma once

// The real MariaDB server of the test run, as the integration tests reach it:
// the machine that holds it, a client as its root, company databases made
// from the fixture, and the database module connected to one of them.
// Header-only: PASTA_MUNDO_TESTE and RAIZ_PROJETO are defined per test.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "ambiente.h"
#include "common/dm.h"

// The mariadb client as root of the test server; false when it fails.
inline bool cliente(const QString& sql, const QString& banco = {}, const QByteArray& entrada = {}) {
    QProcess p;
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--socket=" PASTA_MUNDO_TESTE "/run/mysql.sock"),
                     QStringLiteral("-uroot"), QStringLiteral("-pK71m58T42w93")};
    if (!banco.isEmpty()) args << banco;
    if (!sql.isEmpty()) args << QStringLiteral("-e") << sql;
    p.start(QStringLiteral("mariadb"), args);
    if (!p.waitForStarted(10000)) return false;
    p.write(entrada);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A company database made from the fixture for one test, dropped after it.
class BancoDeTeste {
public:
    explicit BancoDeTeste(QString nome) : nome_(std::move(nome)) {
        QFile fixture(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/empresa.sql"));
        ok_ =
            fixture.open(QIODevice::ReadOnly) &&
            cliente(
                QStringLiteral("drop database if exists `%1`; create database `%1`").arg(nome_)) &&
            cliente({}, nome_, fixture.readAll());
    }
    ~BancoDeTeste() { cliente(QStringLiteral("drop database if exists `%1`").arg(nome_)); }
    BancoDeTeste(const BancoDeTeste&) = delete;
    BancoDeTeste& operator=(const BancoDeTeste&) = delete;
    bool ok() const { return ok_; }

private:
    QString nome_;
    bool ok_ = false;
};

// The machine of the test run, whose service MySQL57 is the server.
inline Ambiente::Opcoes mundoDoTeste() {
    Ambiente::Opcoes o;
    o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
    return o;
}

inline void conecta(TDM& dm, const QString& banco) {
    dm.FDConnection.setConnected(false);
    dm.FDConnection.Params[QStringLiteral("Server")] = QStringLiteral("LocalHost");
    dm.FDConnection.Params[QStringLiteral("Database")] = banco;
    dm.FDConnection.setConnected(true);
}
