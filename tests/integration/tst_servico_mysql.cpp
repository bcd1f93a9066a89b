// executaServicoShell on the real database server, installed as the test
// machine's service MySQL57: the server really stops and comes back, and the
// application connection finds it again by itself.
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "common/dm.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

namespace {

bool servidorResponde(const QString& raiz) {
    QProcess ping;
    ping.start(u"mariadb-admin"_s,
               {u"--no-defaults"_s, u"--socket="_s + raiz + u"/run/mysql.sock"_s,
                u"--connect-timeout=2"_s, u"ping"_s});
    return ping.waitForFinished(10000) && ping.exitCode() == 0;
}

}  // namespace

class TstServicoMysql : public QObject {
    Q_OBJECT

private slots:
    void paraEIniciaOServidor() {
        Ambiente::Opcoes o;
        o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
        o.servicosReais = true;
        o.relogioReal = true;
        Ambiente a(o);
        auto& atu = *a.modulos->dmAtualizador;
        auto& dm = *a.modulos->DM;
        dm.FDConnection.Params[u"Server"_s] = u"LocalHost"_s;
        dm.FDConnection.Params[u"Database"_s] = u"nortavo_loja"_s;
        dm.FDConnection.setConnected(true);
        QVERIFY(servidorResponde(a.raiz()));

        QString erro;
        QVERIFY2(atu.executaServicoShell(0, 30, u"MySQL57"_s, erro), qPrintable(erro));
        QCOMPARE(erro, QString());
        QTRY_COMPARE_WITH_TIMEOUT(a.servicosDaMaquina->state("MySQL57"), int(plat::kServiceStopped),
                                  30000);
        QVERIFY(!servidorResponde(a.raiz()));

        QVERIFY2(atu.executaServicoShell(1, 30, u"mysql57"_s, erro), qPrintable(erro));
        QCOMPARE(a.servicosDaMaquina->state("MySQL57"), int(plat::kServiceRunning));
        QVERIFY(servidorResponde(a.raiz()));
        QVERIFY(a.janela.mensagens.empty());

        // The same connection, re-established by the next statement.
        dm.qryAux.setSql(u"select count(*) as N from tabver"_s);
        dm.qryAux.open();
        QCOMPARE(dm.qryAux.field(u"N"_s).toInt(), 2);
    }

    void servicoQueNaoExisteNaMaquina() {
        Ambiente::Opcoes o;
        o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
        o.servicosReais = true;
        Ambiente a(o);
        QString erro;
        QVERIFY(!a.modulos->dmAtualizador->executaServicoShell(1, 30, u"MySQL"_s, erro));
        QCOMPARE(erro, u"O serviço \"MySQL\" não existe."_s);
    }
};

QTEST_GUILESS_MAIN(TstServicoMysql)
#include "tst_servico_mysql.moc"
