// The reports to the vendor at the end of an update: the usage statistics of
// the previous month, the lumber figures for the marketplace, and the update
// history, on the real MariaDB server of the test run. Company names and
// product names carry quotes, backslashes and SQL on purpose.
#include <QDir>
#include <QtTest>

#include "common/dm_utils.h"
#include "engine/dm_atualizador.h"
#include "reporting/dm_monitor.h"
#include "reporting/dm_online.h"
#include "vendedor_teste.h"

namespace {

const QString kVarejo = u"h9_empresa_varejo"_s;
const QString kMadeira = u"h9_empresa_madeira"_s;
const QString kNomeHostil = u"Madeireira D'Ávila; drop table x"_s;
const QString kProdutoHostil = u"Prego 17x21 D'Ávila; drop table x"_s;

}  // namespace

class TstEstatisticas : public QObject {
    Q_OBJECT

    std::unique_ptr<Ambiente> a;
    std::unique_ptr<VendedorDeTeste> v;

    TdmMonitor& monitor() { return *a->modulos->dmMonitor; }
    TdmAtualizador& atu() { return *a->modulos->dmAtualizador; }
    QString online(const QString& resto) {
        return u"`%1`."_s.arg(VendedorDeTeste::kBancoOnline) + resto;
    }
    QString mercado(const QString& resto) {
        return u"`%1`."_s.arg(VendedorDeTeste::kBancoMercado) + resto;
    }
    QString logTexto() {
        const QByteArray bytes = a->le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu().gArqLog);
        return QString::fromStdString(
            plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
    }

    // Two companies in the previous month (November 2024 for the test's
    // clock), with rows just outside the month on both sides.
    void criaVarejo() {
        v->sql(u"drop database if exists `%1`"_s.arg(kVarejo));
        v->sql(u"create database `%1`"_s.arg(kVarejo));
        v->carrega(kVarejo, u"estatisticas_empresa.sql"_s);
        const QString b = u'`' + kVarejo + u"`."_s;
        v->sql(u"insert into "_s + b +
               u"tabdollar (CODIGO, HANDLE, NOMEEMPRESA, NOMEFANTASIA, SEGMENTO_EMPRESA, "
               u"EMPRESA_USU, LIMITE, TAXA, ABERTURA, LOGOBLOB, OBS) values "
               u"(1, 501, 'Madeireira D''Ávila; drop table x', 'Fantasia \\\\ barra', 'Varejo', "
               u"'Uso', 1234.5, 2.5, '2020-02-03', 'xyz', null), "
               u"(2, 502, 'Filial', 'Filial', 'Varejo', 'Uso', 0, 0, null, null, 'nota')"_s);
        const QStringList linhas{
            u"insert into %1tabcontacorrente (ID, CODEMPRESA, BANCO, SALDO) values "
            u"(1, 1, 'Banco 1', 10.5), (2, 2, 'Caixa ''central''', -3)"_s,
            u"insert into %1tabclientes values (1), (2), (3)"_s,
            u"insert into %1tabprodutos (CODPRODUTO, MADEIREIRA_TIPO, TIPO_BATENTE) values "
            u"(1, 2, 0), (2, 2, 1), (3, 1, 0)"_s,
            u"insert into %1tabvendas (NUMVENDA, CODEMPRESA, DATAVENDA, TIPO_NOTA, VENDATIPO) "
            u"values "
            u"(1, 1, '2024-11-05', 1, 0), (2, 1, '2024-11-30', 0, 12), (3, 1, '2024-10-31', 1, 0), "
            u"(4, 1, '2024-12-01', 0, 0), (5, 2, '2024-11-10', 10, 3), (6, 1, '2024-11-01', 0, 2)"_s,
            u"insert into %1tabbolvenda values (1, 1, 1), (2, 3, 1), (3, 2, 0)"_s,
            u"insert into %1tabcompras values (1, 1, '2024-11-20', 4), (2, 2, '2024-11-20', 1)"_s,
        };
        for (const QString& l : linhas) v->sql(l.arg(b));
    }

    // A lumber yard whose sales fall in the two months before the server's
    // current month (and one in the current month, which is never sent).
    void criaMadeira() {
        v->sql(u"drop database if exists `%1`"_s.arg(kMadeira));
        v->sql(u"create database `%1`"_s.arg(kMadeira));
        v->carrega(kMadeira, u"estatisticas_empresa.sql"_s);
        const QString b = u'`' + kMadeira + u"`."_s;
        const QStringList linhas{
            u"insert into %1tabdollar (CODIGO, HANDLE, NOMEEMPRESA, SEGMENTO_EMPRESA) values "
            u"(1, 777, 'Madeiras Sul', 'Madeireira'), (2, 778, 'Filial', 'Madeireira')"_s,
            u"insert into %1tabgruposproduto values (10, 'Madeira D''Ávila', 1), (20, 'Ferragens', 0)"_s,
            u"insert into %1tabgruposproduto2 values (100, 'Tábuas \\\\ ''x'''), (200, 'Pregos')"_s,
            u"insert into %1tabprodutos (CODPRODUTO, DESCRICAO, CODGRUPO, CODSUBGRUPO, "
            u"MADEIREIRA_TIPO, ESTOQUE) values (1, 'Tábua pinus', 10, 100, 1, 0), "
            u"(2, 'Prego 17x21 D''Ávila; drop table x', 20, 200, 0, 1.5)"_s,
            u"insert into %1tabdetalhamentomedidas (CODPRODUTO, CODEMPRESA, METRAGEM_M3) values "
            u"(1, 1, 2.5), (1, 1, 1.25), (1, 2, 100)"_s,
            u"insert into %1tabvendas (NUMVENDA, CODEMPRESA, DATAVENDA, VENDATIPO) values "
            u"(1, 1, date_format(current_date - interval 1 month, '%Y-%m-10'), 0), "
            u"(2, 1, date_format(current_date - interval 2 month, '%Y-%m-10'), 9), "
            u"(3, 1, date_format(current_date, '%Y-%m-01'), 0), "
            u"(4, 2, date_format(current_date - interval 1 month, '%Y-%m-10'), 0)"_s,
            u"insert into %1tabvendasdetalhe (NUMVENDA, CODPRODUTO, QUANTIDADE, METRAGEM, "
            u"DATADETALHE) "
            u"select v.NUMVENDA, p.CODPRODUTO, case when v.NUMVENDA = 1 then 5 when v.NUMVENDA = 2 "
            u"then 4 else 7 end, case when v.NUMVENDA = 1 then 3 when v.NUMVENDA = 2 then 6 when "
            u"v.NUMVENDA = 3 then 9 else 50 end, v.DATAVENDA from %1tabvendas v join %1tabprodutos p"_s,
        };
        for (const QString& l : linhas) v->sql(l.arg(b));
    }

    // Month and year of the server's month `n` months ago, as "M|YYYY".
    QString mesDoServidor(int n) {
        return v
            ->linhas(
                u"select concat(month(current_date - interval %1 month), '|', "
                u"year(current_date - interval %1 month)) as L"_s.arg(n))
            .value(0);
    }

    // A run at the reports: the versions applied, three handles, two
    // company databases and the details of the run.
    void preparaAtualizacao() {
        v->sql(u"insert into "_s + online(u"tabclientes values (501, 'A', '25.01.000'), "
                                          u"(502, 'B', '25.01.000'), (777, 'C', '25.01.000')"_s));
        atu().cdsVer.recria();
        atu().cdsVer.append({2503000, QString(), u"25.03.000"_s});
        atu().cdsVer.append({2502000, QString(), u"25.02.000"_s});
        atu().cdsXmlUpd.recria();
        for (int handle : {501, 502, 777}) {
            atu().cdsXmlUpd.append({handle, u"25.01.000"_s, QString(), u"SERVIDOR"_s,
                                    QDateTime(QDate(2024, 12, 12), QTime()), QTime(10, 0, 5),
                                    QTime(), QString()});
        }
        atu().cdsBanco.recria();
        atu().cdsBanco.append({kVarejo, 501, u"Varejo"_s});
        atu().cdsBanco.append({kMadeira, 777, u"Madeireira"_s});
        atu().gDetalhes = u". download realizado\r\n"_s;
        atu().gListaPers = QStringList{u". rel'x.fr3 (vendas)\r\n"_s};
        atu().fListArqBkps.clear();
    }

private slots:
    void init() {
        a = std::make_unique<Ambiente>(mundoDoVendedor());
        auto& con = a->modulos->DM->FDConnection;
        con.Params[u"Server"_s] = u"LocalHost"_s;
        con.Params[u"Database"_s] = u"mysql"_s;
        con.setConnected(true);
        v = std::make_unique<VendedorDeTeste>(*a);
        QDir().mkpath(a->host(u"C:\\Nortavo"_s) + u"/backup"_s);
        criaVarejo();
        criaMadeira();
        atu().logAtualizacao(u"início"_s, 0);
    }
    void cleanup() {
        for (const QString& b : {kVarejo, kMadeira}) {
            v->sql(u"drop database if exists `%1`"_s.arg(b));
        }
        v.reset();
        a.reset();
    }

    // One row per company with the figures of the previous calendar month,
    // and the company and current-account tables field by field, every
    // text arriving as it is.
    void estatisticaDeUsoDoMesAnterior() {
        QString log;
        QCOMPARE(monitor().sendEstatisticaUsotoFTP(501, kVarejo, log), QString());
        const QString versao =
            a->modulos->dmUtils->getFromConfig(u"DIV"_s, u"VER"_s, u"C:\\Nortavo\\Config.ini"_s);
        QCOMPARE(
            v->linhas(u"select concat_ws('|', CODCLI, ARQUIVOXML, RAZAO, FANT, VER, SEG, "
                      u"EMPUSO, MES, ANO, DATAINI, DATAFIM, CLIENTES, PRODUTOS, NFEVENDA, "
                      u"VENDAS, COMPRAS, DESPESAS, BOLETOS, CFEVENDA, CONSIGNACOES, DEVOLUCOES, "
                      u"PRODMAD1, PRODMAD20, PRODMAD21, MULTIEMPRESA, "
                      u"DATAINSERT is not null) as L from "_s +
                      online(u"tabscocliest order by CODIGO"_s)),
            (QStringList{
                u"501|Nome do PC: SERVIDOR|%1|Fantasia \\ barra|%2|Varejo|Uso|11|2024|"
                u"2024-11-01|2024-11-30|3|3|1|2|1|0|1|0|1|0|1|1|1|2|1"_s.arg(kNomeHostil, versao),
                u"502|Nome do PC: SERVIDOR|Filial|Filial|%1|Varejo|Uso|11|2024|"
                u"2024-11-01|2024-11-30|3|3|0|0|0|1|0|1|0|1|1|1|1|2|1"_s.arg(versao),
            }));
        QCOMPARE(
            v->linhas(u"select concat(HANDLE, '|', CAMPO, '=', VALOR) as L from "_s +
                      online(u"tabscodollar where DATADEENVIO = current_date order by CODIGO"_s)),
            (QStringList{
                u"501|CODIGO=1"_s,
                u"501|HANDLE=501"_s,
                u"501|NOMEEMPRESA="_s + kNomeHostil,
                u"501|NOMEFANTASIA=Fantasia \\ barra"_s,
                u"501|SEGMENTO_EMPRESA=Varejo"_s,
                u"501|EMPRESA_USU=Uso"_s,
                u"501|LIMITE=1234.5"_s,
                u"501|TAXA=2,5"_s,
                u"501|ABERTURA=2020-02-03"_s,
                u"501|LOGOBLOB=blobfield"_s,
                u"501|OBS="_s,
                u"502|CODIGO=2"_s,
                u"502|HANDLE=502"_s,
                u"502|NOMEEMPRESA=Filial"_s,
                u"502|NOMEFANTASIA=Filial"_s,
                u"502|SEGMENTO_EMPRESA=Varejo"_s,
                u"502|EMPRESA_USU=Uso"_s,
                u"502|LIMITE=0"_s,
                u"502|TAXA=0"_s,
                u"502|ABERTURA="_s,
                u"502|LOGOBLOB=blobfield"_s,
                u"502|OBS=nota"_s,
            }));
        QCOMPARE(v->linhas(u"select concat(HANDLE, '|', CAMPO, '=', VALOR) as L from "_s +
                           online(u"tabscocontacorrente order by CODIGO"_s)),
                 (QStringList{u"501|ID=1"_s, u"501|CODEMPRESA=1"_s, u"501|BANCO=Banco 1"_s,
                              u"501|SALDO=10.5"_s, u"501|ID=2"_s, u"501|CODEMPRESA=2"_s,
                              u"501|BANCO=Caixa 'central'"_s, u"501|SALDO=-3"_s}));
        // Nothing the names carried ran as SQL.
        QCOMPARE(v->linhas(u"select count(*) as L from information_schema.tables where "
                           u"table_schema = '%1'"_s.arg(VendedorDeTeste::kBancoOnline)),
                 QStringList{u"5"_s});
        QVERIFY(log.startsWith(
            u"Inicio coleta de informações para 2 Estatisticas de Uso entre 01/11/2024 e 30/11/2024"_s));
        for (
            const QString& trecho :
            {u": Inserção no banco online da estatística de uso do handle 502"_s,
             u": Envio do XML da Estatistica para o banco online do handle 501"_s,
             u": Inicio coleta de informações para tabdollar"_s,
             u": Envio das Estatisticas da tabdollar para o banco online do handle 502"_s,
             u": Envio das Estatisticas da tabcontacorrente para o banco online do handle 501"_s}) {
            QVERIFY2(log.contains(trecho), qPrintable(trecho));
        }
        QVERIFY(!online(u""_s).isEmpty() && !log.contains(VendedorDeTeste::kSenha));
        QVERIFY(!a->modulos->dmOnline->conOnLine.connected());
    }

    void estatisticaDeUsoNaoEnviada_data() {
        QTest::addColumn<int>("handle");
        QTest::addColumn<bool>("semBiblioteca");
        QTest::addColumn<QString>("resultado");
        QTest::addColumn<QString>("log");
        QTest::newRow("handle 0") << 0 << false << u"Handle do Cliente esta 0"_s
                                  << u"Handle do Cliente esta 0 para busca da estatística de uso"_s;
        QTest::newRow("sem credix.dll")
            << 501 << true
            << u"Não conectou ao banco online. Motivo: A biblioteca de credenciais credix.dll não "
               u"foi encontrada na pasta do sistema."_s
            << u"Não conectou ao banco online para busca da estatística de uso. Motivo: A "
               u"biblioteca de credenciais credix.dll não foi encontrada na pasta do sistema."_s;
    }
    void estatisticaDeUsoNaoEnviada() {
        QFETCH(int, handle);
        QFETCH(bool, semBiblioteca);
        QFETCH(QString, resultado);
        QFETCH(QString, log);
        if (semBiblioteca) v->removeBiblioteca();
        QString obtido;
        QCOMPARE(monitor().sendEstatisticaUsotoFTP(handle, kVarejo, obtido), resultado);
        QCOMPARE(obtido, log);
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + online(u"tabscocliest"_s)),
                 QStringList{u"0"_s});
    }

    // A first upload sends every month with sales of the last twelve, oldest
    // first; the next one finds the previous month there and sends nothing.
    void estatisticaDeMadeireira() {
        QString log;
        QCOMPARE(monitor().sendEstatisticaMad(777, kMadeira, log), QString());
        const QString m1 = mesDoServidor(1);
        const QString m2 = mesDoServidor(2);
        QCOMPARE(
            v->linhas(
                u"select concat_ws('|', HANDLE, CODGRUPO, GRUPO, CODSUBGRUPO, SUBGRUPO, "
                u"cast(MEDIA_VENDA as double), cast(ESTOQUE_M3 as double), cast(VALOR_MES as double), MES, ANO) as L from "_s +
                mercado(u"tabestmadgrupo order by CODIGO"_s)),
            (QStringList{u"777|10|Madeira D'Ávila|100|Tábuas  'x'|2|3.75|6|"_s + m2,
                         u"777|10|Madeira D'Ávila|100|Tábuas  'x'|1|3.75|3|"_s + m1}));
        QCOMPARE(v->linhas(
                     u"select concat_ws('|', HANDLE, CODPRODUTO, NOMEPRODUTO, cast(MEDIAMENSAL as "
                     u"double), "
                     u"cast(ESTOQUE as double), cast(VALOR_MES as double), MES, ANO) as L from "_s +
                     mercado(u"tabestmadprod order by CODIGO"_s)),
                 (QStringList{u"777|2|%1|4|1.5|4|%2"_s.arg(kProdutoHostil, m2),
                              u"777|2|%1|12|1.5|12|%2"_s.arg(kProdutoHostil, m1)}));
        QVERIFY(log.contains(u": seleção da estatística de cubico dos últimos 12 meses"_s));
        const QString mesAno1 =
            u"do mês %1 no ano %2"_s.arg(m1.section(u'|', 0, 0), m1.section(u'|', 1, 1));
        QVERIFY(log.contains(u": envio de estatísticas dos grupos de madeireira "_s + mesAno1));
        QVERIFY(log.contains(u": envio de estatísticas dos produtos de madeireira "_s + mesAno1));
        QVERIFY(!a->modulos->dmOnline->conMercadoMad.connected());

        QCOMPARE(monitor().sendEstatisticaMad(777, kMadeira, log), QString());
        QVERIFY2(!log.contains(u"envio de estatísticas"_s), qPrintable(log));
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + mercado(u"tabestmadgrupo"_s)),
                 QStringList{u"2"_s});
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + mercado(u"tabestmadprod"_s)),
                 QStringList{u"2"_s});
    }

    void madeireiraForaDoSegmento() {
        QString log;
        const QString motivo =
            u"Falha na coleta de informações para tabestmadgrupo. Motivo: o segmento não é de "
            u"madeireira"_s;
        QCOMPARE(monitor().sendEstatisticaMad(501, kVarejo, log), u' ' + motivo);
        QVERIFY(log.endsWith(u": "_s + motivo));
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + mercado(u"tabestmadgrupo"_s)),
                 QStringList{u"0"_s});
    }
    // Three handles, one refused by the vendor: the other two get their
    // history row and version, and every company its statistics.
    void historicoEEstatisticasDaAtualizacao() {
        preparaAtualizacao();
        v->sql(
            u"create trigger "_s + online(u"recusa before insert on "_s) +
            online(u"tabscohistatualizacao for each row begin if new.HANDLE = 502 then "
                   u"signal sqlstate '45000' set message_text = 'Handle recusado'; end if; end"_s));
        atu().finalizaEstUpd();
        atu().envioEstatisticas();

        const QString detalhes =
            u". download realizado\r\n\r\n. lista de personalizados:\r\n\r\n. rel'x.fr3 (vendas)\r\n"_s;
        QCOMPARE(
            v->linhas(u"select concat_ws('|', HANDLE, VERANT, VERSAO, NOMEPC, DATAUPD, "
                      u"HORAINI, HORAFIM is not null, DETALHES) as L from "_s +
                      online(u"tabscohistatualizacao order by CODIGO"_s)),
            (QStringList{
                u"501|25.01.000|25.03.000|SERVIDOR|2024-12-12 00:00:00|10:00:05|1|"_s + detalhes,
                u"777|25.01.000|25.03.000|SERVIDOR|2024-12-12 00:00:00|10:00:05|1|"_s + detalhes}));
        QCOMPARE(v->linhas(u"select concat(HANDLE, '|', SCO_VERSAO) as L from "_s +
                           online(u"tabclientes order by HANDLE"_s)),
                 (QStringList{u"501|25.03.000"_s, u"502|25.01.000"_s, u"777|25.03.000"_s}));
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + online(u"tabscocliest"_s)),
                 QStringList{u"4"_s});
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + mercado(u"tabestmadprod"_s)),
                 QStringList{u"2"_s});
        QVERIFY(!atu().cdsXmlUpd.active());
        QVERIFY(atu().gDetalhes.endsWith(u". envio de estatísticas realizado\r\n"_s));

        const QStringList log = linhasDoLog(*a, atu().gArqLog);
        for (
            const QString& linha : {
                u"informando sobre versão, hora e detalhes da atualização do Handle 502 nas estatísticas"_s,
                u"enviando ao banco online as informações de 3 handle(s) sobre a atualização"_s,
                u"envio das informações de atualização ao Banco Online do handle 501 com sucesso"_s,
                u"versão da atualização no Banco Online do handle 501 inserida com sucesso"_s,
                u"falha no envio das informações de atualização ao Banco Online do handle 502. "
                u"Motivo: Handle recusado"_s,
                u"envio das informações de atualização ao Banco Online do handle 777 com sucesso"_s,
                u"enviando estatísticas de uso ao FTP"_s,
            }) {
            QVERIFY2(log.contains(linha), qPrintable(linha));
        }
        QVERIFY(!log.contains(
            u"versão da atualização no Banco Online do handle 502 inserida com sucesso"_s));
        const QString texto = logTexto();
        QVERIFY(texto.contains(u"Motivo: o segmento não é de madeireira"_s));
        QVERIFY(texto.contains(u"envio de estatísticas dos produtos de madeireira"_s));
        QVERIFY(!texto.contains(VendedorDeTeste::kSenha));
    }

    // What cannot be sent is logged with its reason; the rest still goes.
    void relatoriosQueFalham_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QStringList>("linhas");
        QTest::addColumn<int>("historicos");
        QTest::addColumn<int>("estatisticas");
        const QString semLib =
            u"A biblioteca de credenciais credix.dll não foi encontrada na pasta do sistema."_s;
        QTest::newRow("sem credix.dll")
            << u"biblioteca"_s
            << QStringList{u"não foi possível o envio das informações de atualização ao banco online. Motivo: "_s + semLib,
                           u"Não conectou ao banco online para busca da estatística de uso. Motivo: "_s + semLib}
            << 0 << 0;
        QTest::newRow("banco do vendedor inalcançável")
            << u"servidor"_s
            << QStringList{u"não foi possível o envio das informações de atualização ao banco online. Motivo: "_s}
            << 0 << 0;
        QTest::newRow("estatística que falha")
            << u"tabela"_s << QStringList{u"falha no envio de estatísticas de uso ao FTP"_s} << 3
            << 2;
    }
    void relatoriosQueFalham() {
        QFETCH(QString, caso);
        QFETCH(QStringList, linhas);
        QFETCH(int, historicos);
        QFETCH(int, estatisticas);
        preparaAtualizacao();
        if (caso == u"biblioteca"_s) {
            v->removeBiblioteca();
        } else if (caso == u"servidor"_s) {
            v->instalaBiblioteca(u"127.0.0.1"_s);
            a->escreve(u"C:\\Nortavo\\credix.ini"_s,
                       a->le(u"C:\\Nortavo\\credix.ini"_s).replace("portDB=3306", "portDB=1"));
        } else {
            v->sql(u"drop table `%1`.tabnota"_s.arg(kVarejo));
        }
        atu().finalizaEstUpd();
        atu().envioEstatisticas();

        const QStringList log = linhasDoLog(*a, atu().gArqLog);
        const QString texto = logTexto();
        for (const QString& linha : linhas) {
            QVERIFY2(texto.contains(linha), qPrintable(linha));
        }
        if (caso == u"tabela"_s) {
            // The reason follows the failure line.
            const qsizetype i = log.indexOf(linhas.first());
            QVERIFY(i >= 0 && i + 1 < log.size());
            QVERIFY2(log[i + 1].contains(u"tabnota"_s), qPrintable(log[i + 1]));
        }
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + online(u"tabscohistatualizacao"_s)),
                 QStringList{QString::number(historicos)});
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + online(u"tabscocliest"_s)),
                 QStringList{QString::number(estatisticas)});
        // The marketplace is reached without the vendor's library.
        QCOMPARE(v->linhas(u"select count(*) as L from "_s + mercado(u"tabestmadgrupo"_s)),
                 QStringList{u"2"_s});
        QVERIFY(atu().gDetalhes.endsWith(u". envio de estatísticas realizado\r\n"_s));
        QVERIFY(!texto.contains(VendedorDeTeste::kSenha));
    }
};

QTEST_GUILESS_MAIN(TstEstatisticas)
#include "tst_estatisticas.moc"
