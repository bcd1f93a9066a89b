// The download client against a real HTTP server on loopback, which can also
// fail on purpose: a missing file, a dropped connection, a stall, an HTML page.
#include <QTcpServer>
#include <QtTest>

#include "ambiente.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

class TstDownload : public QObject {
    Q_OBJECT

    QTemporaryDir servidorPasta;
    std::unique_ptr<ServidorHttp> servidor;
    QByteArray grande;

    // A machine whose download server is the test's, with `modo` in front of its paths.
    std::unique_ptr<Ambiente> ambiente(const QString& url) {
        auto a = std::make_unique<Ambiente>();
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   (u"[ATUALIZADOR]\r\nUrlDownload="_s + url + u"\r\nTempoLimiteDownload=2\r\n"_s)
                       .toUtf8());
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        a->modulos->dmAtualizador->logAtualizacao(u"início"_s, 0);
        return a;
    }

    QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

private slots:
    void initTestCase() {
        grande.resize(3 * 1024 * 1024 + 17);
        for (qsizetype i = 0; i < grande.size(); ++i)
            grande[i] = static_cast<char>((i * 7919) >> 5);
        gravaArquivo(servidorPasta.path() + u"/Nortavo/upd/nvtrrupd00.xml"_s, grande);
        gravaArquivo(servidorPasta.path() + u"/nortdownloads/MySQL57.zip"_s, "pacote");
        servidor = std::make_unique<ServidorHttp>(servidorPasta.path());
        QVERIFY(servidor->porta() > 0);
    }

    void baixaSubstituindoOArquivoAntigo() {
        auto a = ambiente(servidor->url());
        a->escreve(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s, QByteArray(5 * 1024 * 1024, 'x'));
        QString erro = u"intocado"_s;
        QVERIFY(a->modulos->dmAtualizador->baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0));
        QCOMPARE(erro, u"intocado"_s);
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s), grande);
        QCOMPARE(a->janela.barras[u"pgbProgresso"_s].maximo, grande.size());
        QCOMPARE(a->janela.visiveis[u"lblProgressoTaxa"_s], false);
        QCOMPARE(a->janela.textos[u"lblProgresso"_s], u"Download: nvtrrupd00.xml"_s);
        const QString l = log(*a);
        QVERIFY(l.contains(u"Iniciando o download do arquivo \"nvtrrupd00.xml\"."_s));
        QVERIFY(l.contains(u"Acessando o arquivo pelo endereço: \""_s + servidor->url() +
                           u"/Nortavo/upd/nvtrrupd00.xml\" para fazer o download."_s));
    }

    void origemDiferenteDeZeroUsaNortdownloads() {
        auto a = ambiente(servidor->url() + u'/');
        QString erro;
        QVERIFY2(a->modulos->dmAtualizador->baixarArquivo(u"MySQL57.zip"_s, erro, 2),
                 qPrintable(erro));
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\MySQL57.zip"_s), QByteArray("pacote"));
    }

    void falhas_data() {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("texto");
        QTest::newRow("arquivo ausente") << QString() << u"naoexiste.zip"_s << u"HTTP/1.1 404"_s;
        QTest::newRow("conexão cortada")
            << u"cortar"_s << u"nvtrrupd00.xml"_s << u"encerrada antes do fim do arquivo"_s;
        QTest::newRow("servidor parado")
            << u"parar"_s << u"nvtrrupd00.xml"_s
            << u"parou de enviar o arquivo \"nvtrrupd00.xml\" por 2 segundos"_s;
        QTest::newRow("nome com pasta")
            << QString() << u"../Config.ini"_s << u"é inválido para download"_s;
    }
    void falhas() {
        QFETCH(QString, modo);
        QFETCH(QString, arquivo);
        QFETCH(QString, texto);
        auto a = ambiente(servidor->url(modo));
        QString erro;
        QElapsedTimer relogio;
        relogio.start();
        QVERIFY(!a->modulos->dmAtualizador->baixarArquivo(arquivo, erro, 0));
        QVERIFY2(erro.contains(texto), qPrintable(erro));
        QVERIFY(log(*a).contains(erro));
        QVERIFY(relogio.elapsed() < 20000);
        QCOMPARE(a->janela.visiveis.value(u"lblProgressoTaxa"_s, false), false);
        QVERIFY(!a->existe(u"C:\\Nortavo\\Config.ini"_s));
    }

    void paginaHtmlComSucessoEhGuardada() {
        auto a = ambiente(servidor->url(u"html"_s));
        QString erro;
        QVERIFY(a->modulos->dmAtualizador->baixarArquivo(u"atualizador.xml"_s, erro, 0));
        QVERIFY(a->le(u"C:\\Nortavo\\dwd\\atualizador.xml"_s).startsWith("<html>"));
    }

    void servidorInalcancavel() {
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost));
        const quint16 porta = livre.serverPort();
        livre.close();
        auto a = ambiente(u"http://127.0.0.1:%1"_s.arg(porta));
        QString erro;
        QVERIFY(!a->modulos->dmAtualizador->baixarArquivo(u"atualizador.xml"_s, erro, 0));
        QCOMPARE(erro, u"O servidor \"127.0.0.1\" recusou a conexão."_s);
    }

    void pastaAusenteLevantaErro() {
        auto a = ambiente(servidor->url());
        QDir(a->host(u"C:\\Nortavo\\dwd"_s)).removeRecursively();
        QString erro;
        QVERIFY_THROWS_EXCEPTION(
            EErro, a->modulos->dmAtualizador->baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0));
    }
};

QTEST_GUILESS_MAIN(TstDownload)
#include "tst_download.moc"
