// A whole update on real parts that ends with the reports to the vendor: a
// machine whose server holds two company databases (one with two companies,
// the other a lumber yard) and, beside them, the vendor's online database and
// the lumber marketplace (scripts/relatorios_vendedor.sh).
#include <QDate>
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "run/atualizacao.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaRoot = u"K71m58T42w93"_s;
const QString kSenhaVendedor = u"v3nd3d0r-demo"_s;

bool roda(const QString& programa, const QStringList& argumentos, QString* saida = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MAQUINA_BIN"_s, QStringLiteral(PASTA_BIN "/maquina"));
    p.setProcessEnvironment(env);
    p.start(programa, argumentos);
    const bool ok =
        p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString texto =
        QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    if (saida) *saida = texto;
    if (!ok) qWarning("%s", qPrintable(texto));
    return ok;
}

}  // namespace

class TstRelatoriosAtualizacao : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;

    QStringList consulta(const MundoDeTeste& m, const QString& sql) {
        QString saida;
        roda(u"mariadb"_s,
             {u"--no-defaults"_s, u"--socket="_s + m.raiz() + u"/run/mysql.sock"_s, u"-uroot"_s,
              u"-p"_s + kSenhaRoot, u"-N"_s, u"-B"_s, u"-e"_s, sql},
             &saida);
        return saida.split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        QVERIFY(roda(u"bash"_s,
                     {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), vendedor.path()}));
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
    }

    void atualizacaoTerminaComOsRelatorios() {
        MundoDeTeste mundo({u"--url"_s, servidor->url()});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        QVERIFY(roda(u"bash"_s,
                     {QStringLiteral(RAIZ_PROJETO "/scripts/relatorios_vendedor.sh"), u"preparar"_s,
                      mundo.raiz(), QStringLiteral(PASTA_BIN), u"nortavo_matriz"_s}));
        // A second company in the store's database, with a handle of its own.
        QVERIFY(
            mundo.sql(u"insert into tabdollar (CODIGO, HANDLE, SEGMENTO_EMPRESA, RAZAO, "
                      u"NOMEEMPRESA) values (2, 12346, 'Varejo', 'Filial', 'Filial');"
                      u"insert into vendedor_online.tabclientes values (12346, 'Filial', "
                      u"'25.01.000');"_s,
                      u"nortavo_loja"_s));

        Ambiente::Opcoes o;
        o.raizExistente = mundo.raiz();
        o.servicosReais = true;
        o.relogioReal = true;
        Ambiente a(o);
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.tmrVerificandoTimer();
        QCOMPARE(a.janela.paginas.value(u"ntbBottom"_s), u"pageNovaVersao"_s);

        executaAtualizacao(*a.modulos, TOperacoesAtualizacao::doModulo(*a.modulos));
        const QByteArray bytes = a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu.gArqLog);
        const QString log = QString::fromStdString(
            plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
        QVERIFY2(a.janela.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(log));

        // Three history rows with one version and one details text, and every
        // customer's version.
        QCOMPARE(consulta(mundo,
                          u"select HANDLE, VERANT, VERSAO from "
                          u"vendedor_online.tabscohistatualizacao order by HANDLE"_s),
                 (QStringList{u"12345\t25.01.000\t3.25.00.00"_s, u"12346\t25.01.000\t3.25.00.00"_s,
                              u"23456\t25.01.000\t3.25.00.00"_s}));
        QCOMPARE(consulta(mundo,
                          u"select count(distinct DETALHES) from "
                          u"vendedor_online.tabscohistatualizacao"_s),
                 QStringList{u"1"_s});
        QCOMPARE(
            consulta(mundo,
                     u"select HANDLE, SCO_VERSAO from vendedor_online.tabclientes "
                     u"order by HANDLE"_s),
            (QStringList{u"12345\t3.25.00.00"_s, u"12346\t3.25.00.00"_s, u"23456\t3.25.00.00"_s}));

        // One usage row per company, with the previous month's figures
        // counted here from the company databases.
        const QDate hoje = QDate::currentDate();
        const QDate ini = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
        const QDate fim = QDate(hoje.year(), hoje.month(), 1).addDays(-1);
        const QString periodo =
            u"between '%1' and '%2'"_s.arg(ini.toString(Qt::ISODate), fim.toString(Qt::ISODate));
        QStringList esperado;
        for (const auto& [banco, codigo, handle] :
             {std::tuple{u"nortavo_loja"_s, 1, 12345}, std::tuple{u"nortavo_loja"_s, 2, 12346},
              std::tuple{u"nortavo_matriz"_s, 1, 23456}}) {
            const QString v =
                u"%1.tabvendas where CODEMPRESA = %2 and DATAVENDA "_s.arg(banco).arg(codigo) +
                periodo;
            esperado << consulta(
                            mundo,
                            u"select %1, %2, %3, (select count(*) from %4 and "
                            u"VENDATIPO in (0, 12)), (select count(*) from %4 and TIPO_NOTA = 1), "
                            u"(select count(*) from %4 and VENDATIPO = 3)"_s.arg(handle)
                                .arg(ini.month())
                                .arg(ini.year())
                                .arg(v))
                            .value(0);
        }
        QCOMPARE(consulta(mundo,
                          u"select CODCLI, MES, ANO, VENDAS, NFEVENDA, DEVOLUCOES from "
                          u"vendedor_online.tabscocliest order by CODCLI"_s),
                 esperado);
        QVERIFY(esperado.first().endsWith(u"\t2\t1\t1"_s));

        // The lumber yard's figures at the marketplace, the store's segment noted.
        QCOMPARE(consulta(mundo, u"select distinct HANDLE from mercado_madeira.tabestmadgrupo"_s),
                 QStringList{u"23456"_s});
        QVERIFY(!consulta(mundo, u"select 1 from mercado_madeira.tabestmadprod"_s).isEmpty());
        QVERIFY(log.contains(u"Motivo: o segmento não é de madeireira"_s));
        QVERIFY(
            log.contains(u"enviando ao banco online as informações de 3 handle(s) sobre a "
                         u"atualização"_s));
        QVERIFY(!log.contains(kSenhaVendedor));
    }
};

QTEST_GUILESS_MAIN(TstRelatoriosAtualizacao)
#include "tst_relatorios_atualizacao.moc"
