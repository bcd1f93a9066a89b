// A signed release fetched over https from nginx on loopback, from the update
// manifest read over a company database of the real MariaDB server of the
// test run to the files in dwd. The server's certificate is checked against
// the system's store and the CA file ArquivoCA names; a certificate that does
// not hold, or a CA file that cannot be used, stops the download before any
// request is sent (over https or plain http), and the next start with a
// sound setting goes through.
#include <QtTest>

#include "ambiente.h"
#include "common/dm.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "processo_teste.h"
#include "servidor_https.h"

using namespace Qt::StringLiterals;
using Certificado = ServidorHttps::Certificado;

namespace {

const QString kBanco = u"https_loja"_s;
const QString kArquivoCA = u"C:\\Nortavo\\certificados\\ca-teste.pem"_s;

}  // namespace

class TstDownloadHttps : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    QTemporaryDir chaves;
    QString publica;
    std::unique_ptr<ServidorHttps> servidor;

    std::unique_ptr<Ambiente> instalacao() {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n"_s;
        auto a = std::make_unique<Ambiente>(o);
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        a->escreve(u"C:\\Nortavo\\NorComanda.exe"_s, "programa instalado");
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        QDir().mkpath(a->host(u"C:\\Windows\\System32"_s));
        QFile ca(servidor->arquivoCA());
        if (ca.open(QIODevice::ReadOnly)) a->escreve(kArquivoCA, ca.readAll());
        configura(*a, servidor->url(Certificado::Valido), kArquivoCA);
        auto& dm = *a->modulos->DM;
        dm.FDConnection.Params[u"Server"_s] = u"LocalHost"_s;
        dm.FDConnection.Params[u"Database"_s] = u"mysql"_s;
        dm.FDConnection.setConnected(true);
        return a;
    }

    void configura(Ambiente& a, const QString& url, const QString& arquivoCA,
                   const QString& exigir = u"1"_s) {
        a.escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                  (u"[MYSQL]\r\nSocket="_s + QStringLiteral(PASTA_MUNDO_TESTE) +
                   u"/run/mysql.sock\r\n[ATUALIZADOR]\r\nUrlDownload="_s + url +
                   u"\r\nArquivoCA="_s + arquivoCA + u"\r\nChavesPublicas="_s + publica +
                   u"\r\nExigirAssinatura="_s + exigir + u"\r\n"_s)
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

    // Refused before anything was asked for: nothing downloaded, the
    // installation as it was, and no request, over https or plain http, on
    // any port of the server (its plain http port included).
    void confereIntocada(Ambiente& a, const QStringList& pedidosAntes) {
        // The file a download creates before it connects stays empty.
        const QDir dwd(a.host(u"C:\\Nortavo\\dwd"_s));
        for (const QFileInfo& f : dwd.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            QVERIFY2(f.isFile() && f.size() == 0, qPrintable(f.fileName()));
        }
        QCOMPARE(a.le(u"C:\\Nortavo\\NorComanda.exe"_s), QByteArray("programa instalado"));
        QCOMPARE(a.modulos->dmAtualizador->cdsVerArquivos.recordCount(), size_t(0));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Assinaturas.ini"_s));
        const QStringList novos = servidor->pedidos().mid(pedidosAntes.size());
        QVERIFY2(novos.filter(u"GET /"_s).isEmpty(), qPrintable(novos.join(u'\n')));
    }

    // The next start, with the sound server and CA file, goes through.
    void proximaPassa(Ambiente& a) {
        configura(a, servidor->url(Certificado::Valido), kArquivoCA);
        QString erro;
        QVERIFY2(baixa(a, erro), qPrintable(erro + log(a)));
        QCOMPARE(copias(a),
                 (QStringList{u"reports.zip"_s, u"apiMerchant.dll"_s, u"NorComanda.zip"_s}));
        QVERIFY(a.existe(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s));
        QVERIFY(a.le(u"C:\\Nortavo\\Assinaturas.ini"_s).contains("Publicacao=1"));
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
        servidor = std::make_unique<ServidorHttps>(vendedor.path());
        QVERIFY2(servidor->ok(), qPrintable(servidor->erro()));
        auto a = instalacao();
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
        if (!servidor || !servidor->ok()) return;
        auto a = instalacao();
        sql(*a, u"drop database if exists "_s + kBanco);
        a->modulos->DM->FDConnection.setConnected(false);
    }

    // Every file of the release, its signature included, came over TLS from
    // the server whose certificate the test CA issued.
    void versaoAssinadaPorHttps() {
        auto a = instalacao();
        const qsizetype antes = servidor->pedidos().size();
        proximaPassa(*a);
        const QStringList pedidos = servidor->pedidos().mid(antes);
        for (const QString& arquivo :
             {u"nvtrrupd00.xml "_s, u"nvtrrupd00.xml.sig "_s, u"NorComanda.zip "_s}) {
            QVERIFY2(
                pedidos.filter(u"GET /Nortavo/upd/"_s + arquivo + u"HTTP/1.1\" 200"_s).size() == 1,
                qPrintable(pedidos.join(u'\n')));
        }
        QVERIFY(log(*a).contains(u"A assinatura do arquivo \"nvtrrupd00.xml\" confere"_s));
        // A plain http request to the TLS port would be seen: the refusals
        // below prove something when they find none.
        TClienteHttp simples;
        simples.get(
            QUrl(servidor->urlSimples(Certificado::Autoassinado) + u"/sonda"_s), 10,
            [](const TClienteHttp::Cabecalho&) {}, [](const char*, qint64) { return true; });
        QVERIFY2(servidor->pedidos().last().contains(u"\"GET /sonda HTTP/1.1\" 400"_s),
                 qPrintable(servidor->pedidos().join(u'\n')));
    }

    void certificadoRecusado_data() {
        QTest::addColumn<Certificado>("certificado");
        QTest::addColumn<bool>("comArquivoCA");
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<QString>("motivo");
        const QString recusado = u"O certificado do servidor \"127.0.0.1\" não é confiável: "_s;
        const QString autoridade =
            u"o certificado foi emitido por uma autoridade certificadora que não é confiável neste computador"_s;
        QTest::newRow("autoassinado")
            << Certificado::Autoassinado << true << recusado
            << u"o certificado é autoassinado, não foi emitido por uma autoridade certificadora confiável"_s;
        QTest::newRow("para outro nome")
            << Certificado::OutroNome << true << recusado
            << u"o certificado foi emitido para \"outro.nortavo.com.br\", não para \"127.0.0.1\""_s;
        QTest::newRow("expirado") << Certificado::Expirado << true << recusado
                                  << u"o certificado expirou em "_s;
        QTest::newRow("de outra autoridade")
            << Certificado::OutraAutoridade << true << recusado << autoridade;
        // The test CA is in no system store: without ArquivoCA the sound
        // certificate is from an unknown authority too.
        QTest::newRow("sem ArquivoCA") << Certificado::Valido << false << recusado << autoridade;
        // A server that does not speak TLS on the port is not asked in plain http.
        QTest::newRow("servidor sem TLS")
            << Certificado::Nenhum << true << u"Falha de rede ao acessar \"https://127.0.0.1:"_s
            << u"/Nortavo/upd/nvtrrupd00.xml\": não foi possível estabelecer uma conexão segura (TLS) com o servidor \"127.0.0.1\"."_s;
    }
    void certificadoRecusado() {
        QFETCH(Certificado, certificado);
        QFETCH(bool, comArquivoCA);
        QFETCH(QString, inicio);
        QFETCH(QString, motivo);
        auto a = instalacao();
        configura(*a, servidor->url(certificado), comArquivoCA ? kArquivoCA : QString());
        const QStringList antes = servidor->pedidos();
        QString erro;
        QVERIFY(!baixa(*a, erro));
        const QString fim = certificado == Certificado::Nenhum
                                ? QString()
                                : u". O arquivo \"nvtrrupd00.xml\" não foi pedido a ele."_s;
        QVERIFY2(erro.startsWith(inicio) && erro.contains(motivo) && erro.endsWith(fim),
                 qPrintable(erro));
        QVERIFY(log(*a).contains(erro));
        confereIntocada(*a, antes);
        proximaPassa(*a);
    }

    // The signature's server refuses its certificate: on a computer that
    // neither requires signatures nor has seen one, that is no vendor that
    // publishes none, and the manifest is not taken unverified.
    void assinaturaDeServidorRecusado() {
        auto a = instalacao();
        configura(*a, servidor->url(Certificado::Valido), kArquivoCA, u"0"_s);
        auto& atu = *a->modulos->dmAtualizador;
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.cdsBanco.recria();
        atu.cdsBanco.append({kBanco, 1, u"Comercio"_s});
        QString erro;
        QVERIFY2(atu.baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0), qPrintable(erro));
        configura(*a, servidor->url(Certificado::Autoassinado), kArquivoCA, u"0"_s);
        bool pendente = true;
        QVERIFY(!atu.processaXMLNortavo(pendente, erro));
        QVERIFY(!pendente);
        QVERIFY2(
            erro.startsWith(
                u"O certificado do servidor \"127.0.0.1\" não é confiável: o certificado é autoassinado"_s) &&
                erro.endsWith(u"O arquivo \"nvtrrupd00.xml.sig\" não foi pedido a ele."_s),
            qPrintable(erro));
        QVERIFY(!log(*a).contains(u"não foram verificados"_s));
        QCOMPARE(atu.cdsVerArquivos.recordCount(), size_t(0));
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s));
    }

    // A CA file that cannot be used refuses every https download: the
    // administrator who set it learns it, instead of a quiet fallback to
    // the system's store alone.
    void arquivoCAInutilizavel_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<bool>("maisOBom");
        QTest::addColumn<QString>("motivo");
        const QString nenhum =
            u"O arquivo de certificados \"%1\" não contém nenhum certificado no formato PEM"_s.arg(
                kArquivoCA);
        QTest::newRow("ausente") << QByteArray() << false
                                 << u"O arquivo de certificados \"%1\" não existe"_s.arg(
                                        kArquivoCA);
        QTest::newRow("vazio") << QByteArray("") << false << nenhum;
        QTest::newRow("sem certificado")
            << QByteArray("isto n\xc3\xa3o \xc3\xa9 um certificado\r\n") << false << nenhum;
        // A sound certificate after the broken one: the whole file is refused.
        QTest::newRow("um certificado ilegível")
            << QByteArray("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n") << true
            << u"O arquivo de certificados \"%1\" contém 1 certificado(s) ilegível(is)"_s.arg(
                   kArquivoCA);
    }
    void arquivoCAInutilizavel() {
        QFETCH(QByteArray, conteudo);
        QFETCH(bool, maisOBom);
        QFETCH(QString, motivo);
        auto a = instalacao();
        QFile::remove(a->host(kArquivoCA));
        if (!conteudo.isNull()) {
            QFile ca(servidor->arquivoCA());
            QVERIFY(ca.open(QIODevice::ReadOnly));
            a->escreve(kArquivoCA, maisOBom ? conteudo + ca.readAll() : conteudo);
        }
        const QStringList antes = servidor->pedidos();
        QString erro;
        QVERIFY(!baixa(*a, erro));
        QCOMPARE(
            erro,
            motivo +
                u" (ArquivoCA do Atualizador.ini). Nenhum download por https será feito até que o arquivo seja corrigido."_s);
        QVERIFY(log(*a).contains(erro));
        confereIntocada(*a, antes);

        QFile ca(servidor->arquivoCA());
        QVERIFY(ca.open(QIODevice::ReadOnly));
        a->escreve(kArquivoCA, ca.readAll());
        proximaPassa(*a);
    }
};

QTEST_GUILESS_MAIN(TstDownloadHttps)
#include "tst_download_https.moc"
