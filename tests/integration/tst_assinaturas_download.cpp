// The download stage of a signed release, from the update manifest read over
// company databases of the real MariaDB server of the test run to the files
// in dwd, with the vendor's folder (scripts/vendedor.sh, signed by
// nortavo-assina) on a loopback server that can change one byte of one file.
// A file that is not the published one is refused before it is unpacked or
// listed for installing; the next start with the real file goes through.
#include <QtTest>

#include "ambiente.h"
#include "common/dm.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "processo_teste.h"

using namespace Qt::StringLiterals;

namespace {

const QString kBanco = u"assinatura_loja"_s;

}  // namespace

class TstAssinaturasDownload : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    QTemporaryDir chaves;
    QString publica;
    std::unique_ptr<ServidorHttp> servidor;

    // A machine of its own whose database service is the test run's server.
    std::unique_ptr<Ambiente> instalacao(const QString& modo) {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n"_s;
        auto a = std::make_unique<Ambiente>(o);
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        a->escreve(u"C:\\Nortavo\\NorComanda.exe"_s, "programa instalado");
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        QDir().mkpath(a->host(u"C:\\Windows\\System32"_s));
        configura(*a, modo);
        auto& dm = *a->modulos->DM;
        dm.FDConnection.Params[u"Server"_s] = u"LocalHost"_s;
        dm.FDConnection.Params[u"Database"_s] = u"mysql"_s;
        dm.FDConnection.setConnected(true);
        return a;
    }

    void configura(Ambiente& a, const QString& modo) {
        a.escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                  (u"[MYSQL]\r\nSocket="_s + QStringLiteral(PASTA_MUNDO_TESTE) +
                   u"/run/mysql.sock\r\n[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url(modo) +
                   u"\r\nChavesPublicas="_s + publica + u"\r\nExigirAssinatura=1\r\n"_s)
                      .toUtf8());
    }

    // One start up to the end of the download stage.
    static bool baixa(Ambiente& a, QString& erro) {
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.cdsBanco.recria();
        atu.cdsBanco.append({kBanco, 1, u"Comercio"_s});
        erro.clear();
        bool pendente = false;
        if (!atu.baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0)) return false;
        if (!atu.processaXMLNortavo(pendente, erro)) return false;
        if (!pendente) return false;
        return atu.baixaArquivosAtualizacaoNortavo(erro);
    }

    static QStringList copias(Ambiente& a) {
        QStringList l;
        for (const auto& c : a.modulos->dmAtualizador->cdsACopiar.linhas()) l << c.ARQUIVO;
        return l;
    }

    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    static void sql(Ambiente& a, const QString& texto) {
        auto& q = a.modulos->DM->qryAux;
        q.close();
        q.setSql(texto);
        q.execSql();
    }

private slots:
    void initTestCase() {
        const QString chave = chaves.filePath(u"fornecedor"_s);
        const Saida k = roda(QStringLiteral(PASTA_BIN "/nortavo-assina"), {u"chave"_s, chave});
        QVERIFY2(k.ok, qPrintable(k.texto));
        publica = k.texto.trimmed();
        qputenv("NORTAVO_ASSINA", PASTA_BIN "/nortavo-assina");
        const Saida s = roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"),
                                         vendedor.path(), u"--chave"_s, chave});
        QVERIFY2(s.ok, qPrintable(s.texto));
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        auto a = instalacao({});
        sql(*a, u"drop database if exists "_s + kBanco);
        sql(*a, u"create database "_s + kBanco);
        sql(*a, u"create table %1.tabver like nortavo_loja.tabver"_s.arg(kBanco));
        sql(*a, u"create table %1.tabdollar like nortavo_loja.tabdollar"_s.arg(kBanco));
        sql(*a,
            u"insert into %1.tabdollar (HANDLE, SEGMENTO_EMPRESA) values (11111, 'Comercio')"_s.arg(
                kBanco));
        sql(*a,
            u"insert into %1.tabver (VER, ATU, BAIXADA, VERFORM) values "
            u"(2501000, 1, 1, '25.01.000')"_s.arg(kBanco));
    }

    void cleanupTestCase() {
        auto a = instalacao({});
        sql(*a, u"drop database if exists "_s + kBanco);
        a->modulos->DM->FDConnection.setConnected(false);
    }

    void arquivoAdulteradoRecusado_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::newRow("script") << u"nortavo3240000.sql"_s;
        QTest::newRow("arquivo de módulo") << u"NorComanda.zip"_s;
        QTest::newRow("biblioteca") << u"apiMerchant.dll"_s;
        QTest::newRow("pasta de relatórios") << u"reports.zip"_s;
    }
    void arquivoAdulteradoRecusado() {
        QFETCH(QString, arquivo);
        auto a = instalacao(u"adulterar="_s + arquivo);
        QString erro;
        QVERIFY(!baixa(*a, erro));
        const QString motivo =
            u"O arquivo \"%1\" baixado não é o publicado pelo fornecedor: tem o SHA-256 "_s.arg(
                arquivo);
        QVERIFY2(erro.startsWith(motivo), qPrintable(erro));
        QVERIFY(log(*a).contains(motivo));
        // Nothing of it to unpack, run or install.
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\"_s + arquivo));
        QVERIFY(!copias(*a).contains(arquivo));
        if (arquivo == u"NorComanda.zip"_s) {
            QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s));
        }
        if (arquivo == u"reports.zip"_s) QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\reports"_s));
        QCOMPARE(a->le(u"C:\\Nortavo\\NorComanda.exe"_s), QByteArray("programa instalado"));

        configura(*a, {});
        QVERIFY2(baixa(*a, erro), qPrintable(erro + log(*a)));
        QCOMPARE(copias(*a),
                 (QStringList{u"reports.zip"_s, u"apiMerchant.dll"_s, u"NorComanda.zip"_s}));
        QVERIFY(a->existe(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s));
        QVERIFY(a->existe(u"C:\\Nortavo\\dwd\\nortavo3240000.sql"_s));
        QVERIFY(a->le(u"C:\\Nortavo\\Assinaturas.ini"_s).contains("Publicacao=1"));
    }

    // The update manifest itself changed on the way: nothing of it is taken
    // and nothing is downloaded.
    void manifestoAdulteradoRecusado() {
        auto a = instalacao(u"adulterar=nvtrrupd00.xml"_s);
        QString erro;
        QVERIFY(!baixa(*a, erro));
        QVERIFY2(erro.startsWith(u"A assinatura do arquivo \"nvtrrupd00.xml\" não confere"_s),
                 qPrintable(erro));
        QCOMPARE(a->modulos->dmAtualizador->cdsVerArquivos.recordCount(), size_t(0));
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s));
    }
};

QTEST_GUILESS_MAIN(TstAssinaturasDownload)
#include "tst_assinaturas_download.moc"
