// The download client against a real HTTP server on loopback, which can also
// fail on purpose: a missing file, a dropped connection, a stall, an HTML page.
#include <QTcpServer>
#include <QtTest>

#include "ambiente.h"
#include "common/configuracao_atualizador.h"
#include "common/erro.h"
#include "disco_cheio.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

class TstDownload : public QObject {
    Q_OBJECT

    QTemporaryDir servidorPasta;
    std::unique_ptr<ServidorHttp> servidor;
    QByteArray grande;
    // The size of the real updater manifest.
    const QByteArray pequeno = [] {
        QByteArray x("<?xml version=\"1.0\"?><ATUALIZADOR><Versao>1.0.0.1</Versao></ATUALIZADOR>");
        return x.append(586 - x.size(), ' ');
    }();

    // A machine whose download server is the test's, with `modo` in front of its paths.
    std::unique_ptr<Ambiente> ambiente(const QString& url, int tempoLimite = 2) {
        auto a = std::make_unique<Ambiente>();
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   (u"[ATUALIZADOR]\r\nUrlDownload="_s + url + u"\r\nTempoLimiteDownload="_s +
                    QString::number(tempoLimite) + u"\r\n"_s)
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
        gravaArquivo(servidorPasta.path() + u"/Nortavo/upd/atualizador.xml"_s, pequeno);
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
        QTest::newRow("arquivo ausente")
            << QString() << u"naoexiste.zip"_s << u"\"HTTP/1.1 404 Not Found\""_s;
        QTest::newRow("servidor HTTP/1.0")
            << u"http10"_s << u"naoexiste.zip"_s << u"\"HTTP/1.0 404 Not Found\""_s;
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

    // Exactly the request the vendor's server has always received, and the
    // body asked for as it is.
    void pedidoTemSoOsCabecalhosDoAtualizador() {
        auto a = ambiente(servidor->url(u"eco"_s));
        QString erro;
        QVERIFY2(a->modulos->dmAtualizador->baixarArquivo(u"atualizador.xml"_s, erro, 0),
                 qPrintable(erro));
        QCOMPARE(
            QString::fromLatin1(a->le(u"C:\\Nortavo\\dwd\\atualizador.xml"_s)),
            u"GET /eco/Nortavo/upd/atualizador.xml HTTP/1.1\r\n"
            u"Host: 127.0.0.1:%1\r\n"
            u"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            u"Accept-Encoding: identity\r\n"
            u"User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n"_s.arg(servidor->porta()));
    }

    // A server that compresses when asked would drop the length; a body in
    // chunks without a length arrives whole.
    void corpoSemCompressaoEEmPedacos_data() {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<qint64>("maximo");
        QTest::newRow("servidor que comprime") << u"gzip"_s << qint64(grande.size());
        QTest::newRow("em pedaços, sem tamanho") << u"pedacos"_s << qint64(0);
    }
    void corpoSemCompressaoEEmPedacos() {
        QFETCH(QString, modo);
        QFETCH(qint64, maximo);
        auto a = ambiente(servidor->url(modo));
        QString erro;
        QVERIFY2(a->modulos->dmAtualizador->baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0),
                 qPrintable(erro));
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s), grande);
        QCOMPARE(a->janela.barras[u"pgbProgresso"_s].maximo, maximo);
    }

    // A stale copy that cannot be deleted makes the creation fail, also for
    // root, which the write bit does not stop.
    void copiaAntigaSomenteLeituraLevantaErro() {
        auto a = ambiente(servidor->url());
        const QString antigo = a->host(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s);
        a->escreve(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s, "antigo");
        QVERIFY(QFile::setPermissions(antigo, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QString erro;
        try {
            a->modulos->dmAtualizador->baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0);
            QFAIL("a cópia somente leitura não levantou erro");
        } catch (const EErro& e) {
            QCOMPARE(
                e.mensagem(),
                u"Não foi possível criar o arquivo \"c:\\nortavo\\dwd\\nvtrrupd00.xml\": o arquivo é somente leitura."_s);
        }
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s), QByteArray("antigo"));
    }

    // A disk that fills up: a download is true only with the whole body on disk.
    void discoCheio_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<int>("livres");
        QTest::newRow("manifesto num disco sem espaço") << u"atualizador.xml"_s << 0;
        QTest::newRow("arquivo maior que o espaço livre") << u"nvtrrupd00.xml"_s << 256 * 1024;
    }
    void discoCheio() {
        QFETCH(QString, arquivo);
        QFETCH(int, livres);
        auto a = ambiente(servidor->url());
        DiscoCheio disco(a->host(u"C:\\Nortavo\\dwd"_s), 1024);
        if (!disco.montado()) QSKIP(qPrintable(u"tmpfs não montado: "_s + disco.erro()));
        disco.enche(livres);
        QString erro;
        QVERIFY(!a->modulos->dmAtualizador->baixarArquivo(arquivo, erro, 0));
        QCOMPARE(
            erro,
            u"Não foi possível gravar o arquivo \"c:\\nortavo\\dwd\\%1\": não há espaço suficiente no disco."_s
                .arg(arquivo));
        QVERIFY(
            log(*a).contains(erro + u" (mensagem original: errno 28: No space left on device)"_s));
    }

    // A message box opened during the transfer (a close request answered
    // with "Processo em andamento") holds the program, not the server: it is
    // no stall, whether the body arrived whole meanwhile or waits to be read.
    void caixaAbertaNaoEhServidorParado_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<bool>("dentroDoAviso");
        QTest::newRow("terminou com a caixa aberta") << u"atualizador.xml"_s << false;
        QTest::newRow("chegou com a caixa aberta") << u"nvtrrupd00.xml"_s << false;
        QTest::newRow("terminou durante o aviso") << u"atualizador.xml"_s << true;
        QTest::newRow("esperando ser lido") << u"nvtrrupd00.xml"_s << true;
    }
    void caixaAbertaNaoEhServidorParado() {
        QFETCH(QString, arquivo);
        QFETCH(bool, dentroDoAviso);
        auto a = ambiente(servidor->url(), 1);
        bool aberta = false;
        // The box runs its own event loop for longer than the time-out, either
        // from the window's message processing or from the download's wait.
        const auto caixa = [&] {
            aberta = true;
            QEventLoop laco;
            QTimer::singleShot(3500, &laco, &QEventLoop::quit);
            laco.exec();
        };
        bool armada = false;
        a->janela.aoProcessar = [&] {
            if (std::exchange(armada, true)) return;
            if (dentroDoAviso) {
                caixa();
            } else {
                QTimer::singleShot(0, caixa);
            }
        };
        QString erro;
        QVERIFY2(a->modulos->dmAtualizador->baixarArquivo(arquivo, erro, 0), qPrintable(erro));
        QVERIFY(aberta);
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\"_s + arquivo),
                 arquivo == u"atualizador.xml"_s ? pequeno : grande);
    }

    void tempoLimiteQueNaoCabeEhOPadrao_data() {
        QTest::addColumn<QString>("valor");
        QTest::addColumn<int>("segundos");
        QTest::newRow("válido") << u"90"_s << 90;
        QTest::newRow("o maior que cabe") << u"2147483"_s << 2147483;
        QTest::newRow("milissegundos fora do int") << u"2147484"_s << 60;
        QTest::newRow("fora do int") << u"4294967357"_s << 60;
        QTest::newRow("zero") << u"0"_s << 60;
        QTest::newRow("negativo") << u"-5"_s << 60;
        QTest::newRow("texto") << u"um minuto"_s << 60;
    }
    void tempoLimiteQueNaoCabeEhOPadrao() {
        QFETCH(QString, valor);
        QFETCH(int, segundos);
        Ambiente a;
        a.escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                  (u"[ATUALIZADOR]\r\nTempoLimiteDownload="_s + valor + u"\r\n"_s).toUtf8());
        QCOMPARE(a.modulos->configuracao.tempoLimiteDownload(), segundos);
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
        try {
            a->modulos->dmAtualizador->baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0);
            QFAIL("a pasta ausente não levantou erro");
        } catch (const EErro& e) {
            QCOMPARE(
                e.mensagem(),
                u"Não foi possível criar o arquivo \"c:\\nortavo\\dwd\\nvtrrupd00.xml\": o sistema não pode encontrar o caminho especificado."_s);
        }
    }
};

QTEST_GUILESS_MAIN(TstDownload)
#include "tst_download.moc"
