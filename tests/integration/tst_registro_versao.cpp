// The version records in the company databases, on the real MariaDB server
// of the test run: databases of their own for each test, with the version
// tables of the suite's fixture.
#include <QtTest>

#include "ambiente.h"
#include "banco_teste.h"
#include "common/dm.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"
#include "platform/text.h"

using namespace Qt::StringLiterals;

namespace {

// A name that only works quoted as an identifier.
const QString kBancoA = u"regver_a"_s;
const QString kBancoB = u"regver-b"_s;

}  // namespace

class TstRegistroVersao : public QObject {
    Q_OBJECT

    std::unique_ptr<Ambiente> a;

    TDM& dm() { return *a->modulos->DM; }
    TdmAtualizador& atu() { return *a->modulos->dmAtualizador; }

    void sql(const QString& texto) {
        dm().qryAux.close();
        dm().qryAux.setSql(texto);
        dm().qryAux.execSql();
    }
    QStringList linhas(const QString& texto) {
        dm().qryAux.close();
        dm().qryAux.setSql(texto);
        dm().qryAux.open();
        QStringList l;
        for (dm().qryAux.first(); !dm().qryAux.eof(); dm().qryAux.next()) {
            l << dm().qryAux.field(u"L"_s).toString();
        }
        dm().qryAux.close();
        return l;
    }

    // A company database with the suite's version tables, an old
    // five-digit record and a seven-digit one.
    void criaBanco(const QString& nome) {
        const QString b = u'`' + nome + u'`';
        sql(u"drop database if exists "_s + b);
        sql(u"create database "_s + b);
        sql(u"create table %1.tabver like nortavo_loja.tabver"_s.arg(b));
        sql(u"create table %1.tabverarquivos like nortavo_loja.tabverarquivos"_s.arg(b));
        sql(u"insert into %1.tabver (VER, ATU, BAIXADA, RESUMO, VERFORM, DATAATU) values "
            u"(24120, 1, 1, 'Antiga', '2.41.20', '2020-01-10'), "
            u"(2501000, 1, 1, 'Janeiro', '25.01.000', '2025-01-15')"_s.arg(b));
        sql(u"insert into %1.tabverarquivos (VER, ARQUIVO, BAIXADO, DESTINO, EXECUTADO, TAMANHO) "
            u"values (24120, 'v24120.sql', 'S', 'P', 'S', 7), "
            u"(2501000, 'Nortavo.zip', 'S', 'P', 'S', 9)"_s.arg(b));
    }

    QStringList log() {
        const QByteArray bytes = a->le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu().gArqLog);
        const QString texto = QString::fromStdString(
            plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
        QStringList l;
        for (const QString& linha : texto.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
            l << linha.section(u' ', 2);
        }
        return l;
    }

private slots:
    void init() {
        a = std::make_unique<Ambiente>(mundoDoTeste());
        auto& con = dm().FDConnection;
        con.Params[u"Server"_s] = u"LocalHost"_s;
        con.Params[u"Database"_s] = u"mysql"_s;
        con.setConnected(true);
        criaBanco(kBancoA);
        criaBanco(kBancoB);
        atu().logAtualizacao(u"início"_s, 0);
        atu().cdsBanco.recria();
        atu().cdsBanco.append({kBancoA, 1, QString()});
        atu().cdsBanco.append({kBancoB, 2, QString()});
        // As the manifest lists them: newest first.
        atu().cdsVer.recria();
        atu().cdsVer.append(
            {2503000, u"Março: 'aspas', \\barra e ; ponto e vírgula"_s, u"25.03.000"_s});
        atu().cdsVer.append({2502000, u"Fevereiro"_s, u"25.02.000"_s});
        atu().cdsVerArquivos.recria();
        atu().cdsVerArquivos.append({2503000, u"Nortavo.zip"_s, 1000, u"P"_s});
        atu().cdsVerArquivos.append({2502000, u"v2502000.sql"_s, 10, u"P"_s});
        atu().cdsVerArquivos.append({2503000, u"gsdll32.dll"_s, 300, u"S"_s});
        atu().cdsVerArquivos.append({2502000, u"reports.zip"_s, 5000, u"P"_s});
        atu().cdsVerArquivos.append({2503000, u"v2503000'.sql"_s, 20, u"P"_s});
    }

    void cleanup() {
        for (const QString& b : {kBancoA, kBancoB}) {
            sql(u"drop database if exists `%1`"_s.arg(b));
        }
        a.reset();
    }

    // Each company database gets one row per applied version, in version
    // order and dated today, and one row per listed file; only the old
    // five-digit records are converted.
    void registraVersoesEmCadaBanco() {
        atu().atualizaTabVerNortavo();

        for (const QString& banco : {kBancoA, kBancoB}) {
            const QString b = u'`' + banco + u'`';
            QCOMPARE(
                linhas(u"select concat_ws('|', VER, ATU, BAIXADA, RESUMO, VERFORM, "
                       u"DATAATU = current_date()) as L from %1.tabver order by CODIGO"_s.arg(b)),
                (QStringList{
                    u"2412000|1|1|Antiga|2.41.20.00|0"_s,
                    u"2501000|1|1|Janeiro|25.01.000|0"_s,
                    u"2502000|1|1|Fevereiro|25.02.000|1"_s,
                    u"2503000|1|1|Março: 'aspas', \\barra e ; ponto e vírgula|25.03.000|1"_s,
                }));
            QCOMPARE(linhas(u"select concat_ws('|', VER, ARQUIVO, BAIXADO, DESTINO, EXECUTADO, "
                            u"TAMANHO) as L from %1.tabverarquivos order by CODIGO"_s.arg(b)),
                     (QStringList{
                         u"2412000|v24120.sql|S|P|S|7"_s,
                         u"2501000|Nortavo.zip|S|P|S|9"_s,
                         u"2502000|v2502000.sql|S|P|S|10"_s,
                         u"2502000|reports.zip|S|P|S|5000"_s,
                         u"2503000|Nortavo.zip|S|P|S|1000"_s,
                         u"2503000|gsdll32.dll|S|S|S|300"_s,
                         u"2503000|v2503000'.sql|S|P|S|20"_s,
                     }));
        }
        QCOMPARE(log().mid(1),
                 (QStringList{
                     u"atualizando informações de versão no banco de dados regver_a na tabver"_s,
                     u"atualizando informações de versão no banco de dados regver-b na tabver"_s}));
        QCOMPARE(
            a->janela.historicoTextos[u"lblProgresso"_s],
            (QStringList{u"Atualizando informações de versão no banco de dados regver_a..."_s,
                         u"Atualizando informações de versão no banco de dados regver-b..."_s}));
        QCOMPARE(a->janela.barras[u"pgbProgresso"_s].maximo, 2);
        QCOMPARE(a->janela.posicoes, (std::vector<qint64>{1, 2}));
        QVERIFY(!atu().qryAux.active());
    }

    // A continued run: the database whose records the cut run wrote keeps
    // them as they are; the one where it was cut gets each row once.
    void continuacaoNaoDuplicaRegistros() {
        atu().atualizaTabVerNortavo();
        sql(u"delete from `regver-b`.tabver where VER = 2503000"_s);
        sql(u"delete from `regver-b`.tabverarquivos where VER = 2503000"_s);
        QTemporaryDir pasta;
        const QString registro = pasta.filePath(u"atualizacao_em_andamento.json"_s);
        using Estado = TAndamentoAtualizacao::Estado;
        atu().gAndamento.inicia(registro, 2501000, u"25.01.000"_s,
                                {{2502000, u"25.02.000"_s}, {2503000, u"25.03.000"_s}});
        atu().gAndamento.marcaRegistroVersao(kBancoA, Estado::Concluido);
        atu().gAndamento.marcaRegistroVersao(kBancoB, Estado::Iniciado);

        atu().atualizaTabVerNortavo();

        for (const QString& banco : {kBancoA, kBancoB}) {
            const QString b = u'`' + banco + u'`';
            QCOMPARE(
                linhas(u"select group_concat(VER order by CODIGO) as L from %1.tabver"_s.arg(b)),
                QStringList{u"2412000,2501000,2502000,2503000"_s});
            QCOMPARE(linhas(u"select count(*) as L from %1.tabverarquivos"_s.arg(b)),
                     QStringList{u"7"_s});
            QCOMPARE(atu().gAndamento.registroVersao(banco), Estado::Concluido);
        }
        QVERIFY(log().contains(
            u"As informações de versão do banco de dados regver_a já foram gravadas (atualização interrompida)."_s));
        atu().gAndamento.remove();
    }

    // A database that refuses its records raises the server's reason, named
    // after the database, once the other databases have their records.
    void bancoQueRecusaNaoDeixaOsOutrosSemRegistro() {
        sql(u"alter table regver_a.tabverarquivos drop column EXECUTADO"_s);
        try {
            atu().atualizaTabVerNortavo();
            QFAIL("a gravação deveria falhar");
        } catch (const EErro& e) {
            QVERIFY2(
                e.mensagem().startsWith(
                    u"Falha ao gravar as informações de versão no banco de dados regver_a: "_s),
                qPrintable(e.mensagem()));
            QVERIFY2(e.mensagem().contains(u"EXECUTADO"_s), qPrintable(e.mensagem()));
            QVERIFY(log().contains(e.mensagem()));
        }
        QCOMPARE(linhas(u"select max(VER) as L from `regver-b`.tabver"_s),
                 QStringList{u"2503000"_s});
        QCOMPARE(linhas(u"select count(*) as L from `regver-b`.tabverarquivos"_s),
                 QStringList{u"7"_s});
        // The refused database keeps what it took before the refusal.
        QCOMPARE(linhas(u"select max(VER) as L from regver_a.tabver"_s), QStringList{u"2503000"_s});
        QCOMPARE(linhas(u"select count(*) as L from regver_a.tabverarquivos"_s),
                 QStringList{u"2"_s});
    }
};

QTEST_GUILESS_MAIN(TstRegistroVersao)
#include "tst_registro_versao.moc"
