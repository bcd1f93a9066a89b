// The application database module on the real MariaDB server of the test run.
#include <QtTest>

#include "ambiente.h"
#include "banco_teste.h"
#include "common/dm.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

class TstBancoDados : public QObject {
    Q_OBJECT

private slots:
    void conectaComAContaDaAplicacao() {
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        QCOMPARE(dm.FDConnection.Params[u"User_Name"_s], u"nortavo"_s);
        QVERIFY(!dm.FDConnection.connected());
        conecta(dm, u"mysql"_s);
        QVERIFY(dm.FDConnection.connected());
        dm.qryAux.setSql(u"select version() as V"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.field(u"V"_s).toString(), u"5.7.38-log"_s);
    }

    // The administrator reads why in Portuguese: the server's own words for
    // a statement, ours for a refused login and the client library's
    // failures, whose original text goes to the update log. A password never
    // shows in either.
    void falhasEmPortugues_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<QString>("noLog");
        QTest::newRow("senha recusada")
            << u"senha"_s
            << u"Acesso negado para o usuário 'nortavo'@'localhost', a senha informada não confere "
               u"(erro 1045 do MySQL)."_s
            << u"Mensagem original do MySQL (erro 1045): Access denied for user 'nortavo'"_s;
        QTest::newRow("banco inexistente")
            << u"banco"_s
            << u"O banco de dados 'nortavo_nada' não existe no servidor (erro 1049 do MySQL)."_s
            << u"Unknown database 'nortavo_nada'"_s;
        QTest::newRow("servidor inalcançável")
            << u"porta"_s
            << u"Não foi possível conectar ao servidor de banco de dados em '127.0.0.1'"_s
            << u"Can't connect to server on '127.0.0.1'"_s;
        QTest::newRow("instrução recusada, nas palavras do servidor")
            << u"instrução"_s << u"Tabela 'mysql.tabela_nenhuma' não existe"_s << QString();
    }
    void falhasEmPortugues() {
        QFETCH(QString, caso);
        QFETCH(QString, mensagem);
        QFETCH(QString, noLog);
        Ambiente a(mundoDoTeste());
        a.modulos->dmAtualizador->logAtualizacao(u"Início do teste."_s, 0);
        auto& dm = *a.modulos->DM;
        if (caso == u"senha"_s) dm.FDConnection.Params[u"Password"_s] = u"errada"_s;
        if (caso == u"porta"_s) {
            dm.FDConnection.Params[u"Server"_s] = u"127.0.0.1"_s;
            dm.FDConnection.Params[u"Port"_s] = u"1"_s;
        }
        QString texto;
        try {
            if (caso == u"porta"_s) {
                dm.FDConnection.setConnected(true);
            } else {
                conecta(dm, caso == u"banco"_s ? u"nortavo_nada"_s : u"mysql"_s);
            }
            dm.qryAux.setSql(u"select * from tabela_nenhuma"_s);
            dm.qryAux.open();
            QFAIL("deveria falhar");
        } catch (const EErro& e) {
            texto = e.mensagem();
        }
        QVERIFY2(texto.startsWith(mensagem), qPrintable(texto));
        const QString log = QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
        if (!noLog.isEmpty()) QVERIFY2(log.contains(noLog), qPrintable(log));
        QVERIFY(!log.contains(u"errada"_s) && !texto.contains(u"errada"_s));
        QVERIFY(!log.contains(u"K71m58T42w93"_s));
    }

    void logDeUsuarioComValoresIniciais() {
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"nortavo_loja"_s);
        dm.qryAux.setSql(u"delete from tablog"_s);
        dm.qryAux.execSql();
        const QString operacao =
            u"Conversão de imagens da tabela de produtos 123"_s;  // 46 characters
        dm.logDeUsuario(u"frmAtualizador"_s, 42, operacao, u"Alterar"_s, u"Imagem convertida"_s,
                        u"obs"_s);
        QVERIFY(a.janela.mensagens.empty());
        dm.qryAux.setSql(
            u"select CODUSUARIO, NOMEUSUARIO, DATALOG = current_date() as HOJE, FORMULARIO, "
            u"NUMOPER, "
            u"OPERACAO, ACAO, DESCRICAO_OPERACAO, OBSERVACAO from tablog"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.recordCount(), 1);
        QCOMPARE(dm.qryAux.field(u"CODUSUARIO"_s).toInt(), 0);
        QCOMPARE(dm.qryAux.field(u"NOMEUSUARIO"_s).toString(), QString());
        QCOMPARE(dm.qryAux.field(u"HOJE"_s).toInt(), 1);
        QCOMPARE(dm.qryAux.field(u"NUMOPER"_s).toInt(), 42);
        QCOMPARE(dm.qryAux.field(u"OPERACAO"_s).toString(), operacao.left(30));
        QCOMPARE(dm.qryAux.field(u"OBSERVACAO"_s).toString(), u"obs"_s);
    }

    void usuarioAusenteOuRepetidoNaoGrava_data() {
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("ausente") << 5 << u"Usuário não encontrado para Registro no Log."_s;
        QTest::newRow("repetido") << 7 << u"Há mais de um Usuário com o mesmo nome no sistema!"_s;
    }
    void usuarioAusenteOuRepetidoNaoGrava() {
        QFETCH(int, codigo);
        QFETCH(QString, mensagem);
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"nortavo_matriz"_s);
        dm.qryAux.setSql(u"delete from tabsenha where CODIGO = 7"_s);
        dm.qryAux.execSql();
        dm.qryAux.setSql(u"insert into tabsenha (CODIGO, USUARIO) values (7, 'ANA'), (7, 'ANA')"_s);
        dm.qryAux.execSql();
        dm.qryAux.setSql(u"delete from tablog"_s);
        dm.qryAux.execSql();
        dm.gCodUsuario = codigo;
        dm.logDeUsuario(u"f"_s, 1, u"op"_s, u"a"_s, u"d"_s, u"o"_s);
        QCOMPARE(a.janela.mensagens.size(), size_t(1));
        QCOMPARE(a.janela.mensagens[0].texto, mensagem);
        dm.qryAux.setSql(u"select count(*) as N from tablog"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.field(u"N"_s).toInt(), 0);
    }

    void usuarioEncontradoGravaNomeDecorado() {
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"nortavo_loja"_s);
        dm.gCodUsuario = 1;
        dm.gIpConexao = u"10.0.0.5"_s;
        dm.logDeUsuario(u"f"_s, 1, u"op"_s, u"a"_s, u"d"_s, u"o"_s);
        dm.qryAux.setSql(u"select NOMEUSUARIO from tablog where CODUSUARIO = 1"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.field(u"NOMEUSUARIO"_s).toString(), u"ADMIN (10.0.0.5)"_s);
    }

    void erroDoServidorChegaAoChamador() {
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"mysql"_s);  // no tablog here
        QVERIFY_THROWS_EXCEPTION(EErro,
                                 dm.logDeUsuario(u"f"_s, 1, u"op"_s, u"a"_s, u"d"_s, u"o"_s));
    }

    void decimaisChegamComoDouble() {
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"nortavo_loja"_s);
        dm.qryAux.setSql(u"select PRECO from tabprecos"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.field(u"PRECO"_s).typeId(), QMetaType::Double);
        QCOMPARE(dm.qryAux.field(u"PRECO"_s).toDouble(), 12.5);
    }

    void macroDeBancoEhIdentificadorCitado() {
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"mysql"_s);
        dm.qryAux.setSql(u"select VER, VERFORM from !mBanco.tabver order by VER desc limit 1;"_s);
        dm.qryAux.setMacroIdentificador(u"mBanco"_s, u"nortavo_loja"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.field(u"VER"_s).toInt(), 2501000);
        // A name that tries to end the identifier stays one name.
        dm.qryAux.setSql(u"select 1 from !mBanco.tabver"_s);
        dm.qryAux.setMacroIdentificador(u"mBanco"_s,
                                        u"x`.tabver; drop database nortavo_loja; -- "_s);
        QVERIFY_THROWS_EXCEPTION(EErro, dm.qryAux.open());
        dm.qryAux.setSql(u"show databases like 'nortavo_loja'"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.recordCount(), 1);
    }

    void nomeDecoradoDoUsuario_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("dispositivo");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("ambos") << u"10.0.0.5"_s << u"CAIXA1"_s << u"ANA (10.0.0.5 - CAIXA1)"_s;
        QTest::newRow("só endereço") << u"10.0.0.5"_s << QString() << u"ANA (10.0.0.5)"_s;
        QTest::newRow("só dispositivo") << QString() << u"CAIXA1"_s << u"ANA (CAIXA1)"_s;
        QTest::newRow("nenhum") << QString() << QString() << u"ANA"_s;
    }
    void nomeDecoradoDoUsuario() {
        QFETCH(QString, ip);
        QFETCH(QString, dispositivo);
        QFETCH(QString, esperado);
        Ambiente a;
        a.modulos->DM->gIpConexao = ip;
        a.modulos->DM->gNomeDispositivo = dispositivo;
        QCOMPARE(a.modulos->DM->renomeiaUsuarioLog(u"ANA"_s), esperado);
    }
};

QTEST_GUILESS_MAIN(TstBancoDados)
#include "tst_banco_dados.moc"
