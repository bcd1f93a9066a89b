// The links to the vendor's online database and to the lumber marketplace,
// on the real MariaDB server of the test run, with the credentials library
// built by the project.
#include <QtTest>

#include "common/dm_utils.h"
#include "common/erros_mysql.h"
#include "engine/dm_atualizador.h"
#include "rele_tcp.h"
#include "reporting/dm_online.h"
#include "vendedor_teste.h"

class TstOnline : public QObject {
    Q_OBJECT

    std::unique_ptr<Ambiente> a;
    std::unique_ptr<VendedorDeTeste> v;

    TdmOnline& online() { return *a->modulos->dmOnline; }

    QString umValor(TFDQuery& q, const QString& texto) {
        q.close();
        q.setSql(texto);
        q.open();
        const QString valor = q.field(u"L"_s).toString();
        q.close();
        return valor;
    }

private slots:
    void init() {
        a = std::make_unique<Ambiente>(mundoDoVendedor());
        auto& con = a->modulos->DM->FDConnection;
        con.Params[u"Server"_s] = u"LocalHost"_s;
        con.Params[u"Database"_s] = u"mysql"_s;
        con.setConnected(true);
        v = std::make_unique<VendedorDeTeste>(*a);
    }
    void cleanup() {
        online().desconectarBancoOnline();
        online().desconectarBancoOnlineMercMad();
        v.reset();
        a.reset();
    }

    // The library's values reach the server; after a disconnect they are
    // the library's again, whatever was put there in between.
    void conectaComOsValoresDaBiblioteca() {
        QCOMPARE(online().conectarBancoOnline(), QString());
        QVERIFY(online().conOnLine.connected());
        QCOMPARE(
            umValor(online().qryOneLine, u"select concat(database(), '|', current_user()) as L"_s),
            VendedorDeTeste::kBancoOnline + u'|' + VendedorDeTeste::kUsuario + u"@%"_s);
        online().desconectarBancoOnline();
        QVERIFY(!online().conOnLine.connected());
        QCOMPARE(online().conOnLine.Params.value(u"Password"_s), VendedorDeTeste::kSenha);

        online().conOnLine.Params[u"Database"_s] = u"mysql"_s;
        online().conOnLine.Params[u"Password"_s] = u"outra"_s;
        online().desconectarBancoOnline();
        QCOMPARE(online().conOnLine.Params.value(u"Database"_s), VendedorDeTeste::kBancoOnline);
        QCOMPARE(online().conOnLine.Params.value(u"Password"_s), VendedorDeTeste::kSenha);

        QCOMPARE(online().conectarBancoOnlineMercMad(), QString());
        QCOMPARE(umValor(online().qryMercadoMad, u"select database() as L"_s),
                 VendedorDeTeste::kBancoMercado);
    }

    // Every way the link can fail gives a reason and a closed connection,
    // never a crash, and the password never shows in the reason.
    void falhasDeConexao_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("trecho");
        QTest::newRow("sem biblioteca") << u"sem biblioteca"_s << u"credix.dll"_s;
        QTest::newRow("biblioteca sem as funções") << u"sem funções"_s << u"nameDB"_s;
        QTest::newRow("senha recusada") << u"senha"_s << u"Acesso negado"_s;
        QTest::newRow("servidor inalcançável") << u"servidor"_s << u"127.0.0.1"_s;
    }
    void falhasDeConexao() {
        QFETCH(QString, caso);
        QFETCH(QString, trecho);
        if (caso == u"sem biblioteca"_s) {
            v->removeBiblioteca();
        } else if (caso == u"sem funções"_s) {
            // The loader hands back a library of the same path while it is
            // still mapped, which instrumented builds may keep after unloading.
            QFile mapas(u"/proc/self/maps"_s);
            if (mapas.open(QIODevice::ReadOnly) && mapas.readAll().contains(QFile::encodeName(
                                                       a->host(u"C:\\Nortavo\\credix.dll"_s)))) {
                QSKIP("a biblioteca anterior continua carregada neste processo");
            }
            // A real library that is not the credentials library.
            QFile::remove(a->host(u"C:\\Nortavo\\credix.dll"_s));
            QVERIFY(QFile::copy(u"/lib/x86_64-linux-gnu/libz.so.1"_s,
                                a->host(u"C:\\Nortavo\\credix.dll"_s)));
        } else if (caso == u"senha"_s) {
            v->sql(u"alter user '%1'@'%' identified by 'trocada'"_s.arg(VendedorDeTeste::kUsuario));
        } else {
            v->instalaBiblioteca(u"127.0.0.1"_s);
            a->escreve(u"C:\\Nortavo\\credix.ini"_s,
                       a->le(u"C:\\Nortavo\\credix.ini"_s).replace("portDB=3306", "portDB=1"));
        }
        const QString erro = online().conectarBancoOnline();
        QVERIFY2(erro.contains(trecho), qPrintable(erro));
        QVERIFY(!erro.contains(VendedorDeTeste::kSenha));
        QVERIFY(!online().conOnLine.connected());
        // The disconnect after a failed connect never raises.
        online().desconectarBancoOnline();
    }

    void marketplaceInalcancavel() {
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   a->le(u"C:\\Nortavo\\Atualizador.ini"_s)
                       .replace("Servidor=localhost", "Servidor=127.0.0.1\r\nPorta=1"));
        const QString erro = online().conectarBancoOnlineMercMad();
        QVERIFY2(!erro.isEmpty(), "conectou a um servidor que não existe");
        QVERIFY(!erro.contains(VendedorDeTeste::kSenha));
        QVERIFY(!online().conMercadoMad.connected());
    }

    // The vendor's databases stall behind the network: a call on either link
    // is cut once TempoLimiteBanco passes without an answer, with a text that
    // says so, so the reports end instead of holding the run; the
    // marketplace's script counts it as its failure, and a new connect gives
    // up with a reason.
    void bancosDoFornecedorTravados() {
        a->modulos->dmAtualizador->logAtualizacao(u"Início do teste."_s, 0);
        ReleTcp rele(QStringLiteral(PASTA_MUNDO_TESTE "/run/mysql.sock"));
        QVERIFY(rele.porta() > 0);
        const QString porta = QString::number(rele.porta());
        v->instalaBiblioteca(u"127.0.0.1"_s);
        a->escreve(
            u"C:\\Nortavo\\credix.ini"_s,
            a->le(u"C:\\Nortavo\\credix.ini"_s).replace("portDB=3306", "portDB=" + porta.toUtf8()));
        auto& utils = *a->modulos->dmUtils;
        const QString ini = u"C:\\Nortavo\\Atualizador.ini"_s;
        utils.setToConfig(u"MYSQL"_s, u"TempoLimiteBanco"_s, u"2"_s, ini);
        utils.setToConfig(u"MERCADO"_s, u"Servidor"_s, u"127.0.0.1"_s, ini);
        utils.setToConfig(u"MERCADO"_s, u"Porta"_s, porta, ini);
        QCOMPARE(online().conectarBancoOnline(), QString());
        QCOMPARE(online().conectarBancoOnlineMercMad(), QString());
        QCOMPARE(umValor(online().qryOneLine, u"select 'antes' as L"_s), u"antes"_s);

        rele.trava();
        QElapsedTimer cronometro;
        cronometro.start();
        try {
            umValor(online().qryOneLine, u"select count(*) as L from tabclientes"_s);
            QFAIL("a consulta deveria ser interrompida");
        } catch (const EErroBanco& e) {
            QCOMPARE(e.codigo(), kErroServidorSemResposta);
        }
        qInfo("consulta: desistiu em %lld ms", cronometro.restart());
        QString retorno;
        QVERIFY(!online().executaScriptMad(
            u"insert into tabestmadprod(HANDLE,NOMEPRODUTO) values (1,'a');"_s, retorno));
        QCOMPARE(
            retorno,
            u"Não foi possível executar os comandos em SQL para Madeireira. Total de erros: 1"_s);
        qInfo("script: desistiu em %lld ms", cronometro.restart());
        online().desconectarBancoOnline();
        const QString erro = online().conectarBancoOnline();
        qInfo("conexão: desistiu em %lld ms", cronometro.elapsed());
        QVERIFY2(erro.contains(u"perdida"_s) || erro.contains(u"parou de responder"_s),
                 qPrintable(erro));
        QVERIFY(!online().conOnLine.connected());
    }

    // The checks of the marketplace's script runner, in their order.
    void scriptsNoMercado_data() {
        QTest::addColumn<bool>("conectar");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("resultado");
        QTest::addColumn<QString>("retorno");
        QTest::addColumn<QStringList>("gravados");
        const QString semConexao =
            u"Não há conexão com o banco de dados online para execução do script"_s;
        QTest::newRow("sem ponto e vírgula, mesmo sem conexão")
            << false << u"select 1"_s << false
            << u"A execução aceita apenas scripts com ponto e vírula"_s << QStringList{};
        QTest::newRow("sem conexão") << false << u"insert into tabestmadprod(HANDLE) values (1);"_s
                                     << false << semConexao << QStringList{};
        QTest::newRow("texto que não se lê")
            << true << u"insert into tabestmadprod(HANDLE,NOMEPRODUTO) values (1,'aberto);"_s
            << false
            << u"Não foi possível executar os comandos em SQL. Confira se estão corretos e tente "
               u"novamente."_s
            << QStringList{};
        QTest::newRow("uma instrução recusada entre boas")
            << true
            << u"insert into tabestmadprod(HANDLE,NOMEPRODUTO) values (1,'a');\n"
               u"insert into tabela_que_nao_existe values (1);\n"
               u"insert into tabestmadprod(HANDLE,NOMEPRODUTO) values (2,'b');"_s
            << false
            << u"Não foi possível executar os comandos em SQL para Madeireira. Total de erros: 1"_s
            << QStringList{u"1|a"_s, u"2|b"_s};
        QTest::newRow("barras invertidas retiradas, aspas dobradas chegam")
            << true
            << u"insert into tabestmadprod(HANDLE,NOMEPRODUTO) values "
               u"(7,'Tábua D''Ávila; drop table x \\\\ fim\\');"_s
            << true << QString() << QStringList{u"7|Tábua D'Ávila; drop table x  fim"_s};
    }
    void scriptsNoMercado() {
        QFETCH(bool, conectar);
        QFETCH(QString, script);
        QFETCH(bool, resultado);
        QFETCH(QString, retorno);
        QFETCH(QStringList, gravados);
        if (conectar) QCOMPARE(online().conectarBancoOnlineMercMad(), QString());
        QString obtido = u"não mudou"_s;
        QCOMPARE(online().executaScriptMad(script, obtido), resultado);
        QCOMPARE(obtido, retorno);
        QCOMPARE(v->linhas(u"select concat(HANDLE, '|', NOMEPRODUTO) as L from `%1`.tabestmadprod "
                           u"order by CODIGO"_s.arg(VendedorDeTeste::kBancoMercado)),
                 gravados);
        QCOMPARE(v->linhas(u"select count(*) as L from information_schema.tables where "
                           u"table_schema = '%1'"_s.arg(VendedorDeTeste::kBancoMercado)),
                 QStringList{u"2"_s});
    }
};

QTEST_GUILESS_MAIN(TstOnline)
#include "tst_online.moc"
