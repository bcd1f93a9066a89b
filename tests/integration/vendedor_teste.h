#pragma once

// The vendor's side on the MariaDB server of the test run: its online
// database and the lumber marketplace as databases of their own, reached
// with an account of their own whose password comes from credix.ini beside
// the credentials library in the base folder, and [MERCADO] of
// Atualizador.ini. Everything is put back as it was when it goes.
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "common/dm.h"
#include "common/modulos.h"
#include "common/script_sql.h"
#include "platform/text.h"

using namespace Qt::StringLiterals;

class VendedorDeTeste {
public:
    static inline const QString kBancoOnline = u"h9_vendedor_online"_s;
    static inline const QString kBancoMercado = u"h9_mercado_madeira"_s;
    static inline const QString kUsuario = u"vendedor_h9"_s;
    // A password that would show in any log it leaked into.
    static inline const QString kSenha = u"Cr3d!x-s3gr3d0"_s;

    explicit VendedorDeTeste(Ambiente& a) : a_(a) {
        iniOriginal_ = a_.le(u"C:\\Nortavo\\Atualizador.ini"_s);
        for (const QString& banco : {kBancoOnline, kBancoMercado}) {
            sql(u"drop database if exists `%1`"_s.arg(banco));
            sql(u"create database `%1`"_s.arg(banco));
        }
        carrega(kBancoOnline, u"vendedor_online.sql"_s);
        carrega(kBancoMercado, u"mercado_madeira.sql"_s);
        QStringList contas{u"drop user if exists '%1'@'%'"_s.arg(kUsuario),
                           u"create user '%1'@'%' identified by '%2'"_s.arg(kUsuario, kSenha)};
        for (const QString& banco : {kBancoOnline, kBancoMercado}) {
            contas << u"grant all privileges on `%1`.* to '%2'@'%'"_s.arg(banco, kUsuario);
        }
        QVERIFY(comoRoot(contas.join(u"; "_s)));
        instalaBiblioteca();
        a_.escreve(
            u"C:\\Nortavo\\Atualizador.ini"_s,
            iniOriginal_ + "\r\n[MERCADO]\r\nServidor=localhost\r\nUsuario=" + kUsuario.toUtf8() +
                "\r\nBanco=" + kBancoMercado.toUtf8() + "\r\nSenha=" + kSenha.toUtf8() + "\r\n");
    }
    ~VendedorDeTeste() {
        a_.escreve(u"C:\\Nortavo\\Atualizador.ini"_s, iniOriginal_);
        removeBiblioteca();
        try {
            for (const QString& banco : {kBancoOnline, kBancoMercado}) {
                sql(u"drop database if exists `%1`"_s.arg(banco));
            }
            comoRoot(u"drop user if exists '%1'@'%'"_s.arg(kUsuario));
        } catch (...) {
        }
    }

    void instalaBiblioteca(const QString& servidor = u"localhost"_s) {
        QFile::remove(a_.host(u"C:\\Nortavo\\credix.dll"_s));
        QVERIFY(QFile::copy(QStringLiteral(PASTA_BIN "/credix.dll"),
                            a_.host(u"C:\\Nortavo\\credix.dll"_s)));
        a_.escreve(
            u"C:\\Nortavo\\credix.ini"_s,
            (u"[credix]\r\nnameDB="_s + kBancoOnline + u"\r\nuserNameDB="_s + kUsuario +
             u"\r\npassDB="_s + kSenha + u"\r\nserverDB="_s + servidor + u"\r\nportDB=3306\r\n"_s)
                .toUtf8());
    }
    void removeBiblioteca() {
        QFile::remove(a_.host(u"C:\\Nortavo\\credix.dll"_s));
        QFile::remove(a_.host(u"C:\\Nortavo\\credix.ini"_s));
    }

    void sql(const QString& texto) {
        auto& q = a_.modulos->DM->qryAux;
        q.close();
        q.setSql(texto);
        q.execSql();
    }
    // Account statements need the server's root account, as the vendor's
    // administrator would run them; the client reaches it over the socket.
    bool comoRoot(const QString& comandos) {
        QProcess cliente;
        cliente.start(
            u"mariadb"_s,
            {u"--no-defaults"_s,
             u"--socket="_s + QStringLiteral(PASTA_MUNDO_TESTE) + u"/run/mysql.sock"_s, u"-uroot"_s,
             u"-p"_s + a_.modulos->configuracao.senhaAplicacao(), u"-e"_s, comandos});
        return cliente.waitForFinished(30000) && cliente.exitStatus() == QProcess::NormalExit &&
               cliente.exitCode() == 0;
    }
    // Rows of a statement, each as its column L.
    QStringList linhas(const QString& texto) {
        auto& q = a_.modulos->DM->qryAux;
        q.close();
        q.setSql(texto);
        q.open();
        QStringList l;
        for (q.first(); !q.eof(); q.next()) l << q.field(u"L"_s).toString();
        q.close();
        return l;
    }
    // Runs a fixture script of the project in a database.
    void carrega(const QString& banco, const QString& fixture) {
        sql(u"use `%1`"_s.arg(banco));
        TFDScript script(a_.modulos->DM->FDConnection);
        script.executaArquivo(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/") + fixture, 65001);
        QCOMPARE(script.falhas(), 0);
        sql(u"use mysql"_s);
    }

private:
    Ambiente& a_;
    QByteArray iniOriginal_;
};

inline Ambiente::Opcoes mundoDoVendedor() {
    Ambiente::Opcoes o;
    o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
    return o;
}

// The update log of this start, without the moments.
inline QStringList linhasDoLog(Ambiente& a, const QString& arquivo) {
    const QByteArray bytes = a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + arquivo);
    const QString texto = QString::fromStdString(
        plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
    QStringList l;
    for (const QString& linha : texto.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        l << linha.section(u' ', 2);
    }
    return l;
}
