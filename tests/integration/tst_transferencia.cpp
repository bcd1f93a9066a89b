// The transfer room on its own, linked without the engine: downloads from a
// loopback server of the test's own, and the update manifest read into rows.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "transfer/download.h"
#include "transfer/manifesto.h"
#include "transfer/sha256.h"

using namespace Qt::StringLiterals;

namespace {

// Answers every request with `resposta` and closes the connection at once,
// so the end of the body and the end of the connection arrive together.
class ServidorFixo {
public:
    explicit ServidorFixo(QByteArray resposta) : resposta_(std::move(resposta)) {
        servidor_.listen(QHostAddress::LocalHost);
        QObject::connect(&servidor_, &QTcpServer::newConnection, &servidor_, [this] {
            while (QTcpSocket* s = servidor_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write(resposta_);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const {
        return QUrl(u"http://127.0.0.1:%1/arquivo.bin"_s.arg(servidor_.serverPort()));
    }

private:
    QByteArray resposta_;
    QTcpServer servidor_;
};

QByteArray corpo(qsizetype tamanho) {
    QByteArray b(tamanho, Qt::Uninitialized);
    for (qsizetype i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7919) >> 5);
    return b;
}

QByteArray le(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(ausente)");
}

}  // namespace

class TstTransferencia : public QObject {
    Q_OBJECT

    QTemporaryDir pasta;

private slots:
    // Many reads of the client's block; the last of them meets the closed
    // connection, which must not cost the bytes that came with it.
    void corpoChegaInteiro_data() {
        QTest::addColumn<QByteArray>("cabecalho");
        QTest::addColumn<qsizetype>("enviados");
        QTest::addColumn<bool>("sucesso");
        const QByteArray comTamanho = "HTTP/1.1 200 OK\r\nContent-Length: 5242897\r\n\r\n";
        QTest::newRow("com tamanho") << comTamanho << qsizetype(5242897) << true;
        QTest::newRow("até o fechamento")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << qsizetype(5242897) << true;
        QTest::newRow("fechado antes do tamanho") << comTamanho << qsizetype(5000000) << false;
    }
    void corpoChegaInteiro() {
        QFETCH(QByteArray, cabecalho);
        QFETCH(qsizetype, enviados);
        QFETCH(bool, sucesso);
        const QByteArray dados = corpo(enviados);
        ServidorFixo servidor(cabecalho + dados);
        TClienteHttp cliente;
        const QString destino = pasta.filePath(u"arquivo.bin"_s);
        std::vector<qint64> avisos;
        QElapsedTimer relogio;
        relogio.start();
        const auto r = baixaParaArquivo(cliente, servidor.url(), destino.toStdString(), 5,
                                        {{}, [&](qint64 n) { avisos.push_back(n); }, {}});
        const qint64 decorrido = relogio.elapsed();
        QCOMPARE(r.ok(), sucesso);
        QCOMPARE(le(destino), dados);
        QCOMPARE(r.gravados, enviados);
        // The window hears of the progress at most once per interval, and of the end.
        QVERIFY(!avisos.empty());
        QCOMPARE(avisos.back(), enviados);
        QVERIFY2(static_cast<qint64>(avisos.size()) <= decorrido / kIntervaloAndamentoMs + 2,
                 qPrintable(u"%1 avisos em %2 ms"_s.arg(avisos.size()).arg(decorrido)));
        if (!sucesso) {
            QCOMPARE(r.http.desfecho, TClienteHttp::Desfecho::ConexaoEncerrada);
            QCOMPARE(
                textoDaTransferencia(r, servidor.url(), u"arquivo.bin"_s, 5),
                u"A conexão com o servidor \"127.0.0.1\" foi encerrada antes do fim do arquivo."_s);
        }
    }

    void arquivoSomenteLeituraNaoEhSobrescrito() {
        ServidorFixo servidor("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnovo");
        const QString destino = pasta.filePath(u"antigo.bin"_s);
        QFile f(destino);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("antigo");
        f.close();
        QVERIFY(QFile::setPermissions(destino, QFileDevice::ReadOwner));
        TClienteHttp cliente;
        bool iniciou = false;
        const auto r = baixaParaArquivo(cliente, servidor.url(), destino.toStdString(), 5,
                                        {[&](qint64) { iniciou = true; }, {}, {}});
        QCOMPARE(r.falha, TResultadoDownload::Falha::Criacao);
        QVERIFY(!iniciou);
        QCOMPARE(le(destino), QByteArray("antigo"));
    }

    // A manifest that fails in its second version keeps the rows read before
    // the failure, and the bar has moved as far as the reading went.
    void manifestoGuardaOQueLeuAntesDaFalha() {
        const QString caminho = pasta.filePath(kNomeManifesto);
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(
            "<?xml version=\"1.0\"?><NVTRRUPD><INFO>x</INFO>"
            "<VERSAO><NUMERO>2024010</NUMERO><VERTEXT>2024.01.0-estavel</VERTEXT><RESUMO>a</RESUMO>"
            "<ARQUIVOS><NOME>Vendix.zip</NOME><DESTINO>PW</DESTINO><TAMANHO>10</TAMANHO></ARQUIVOS>"
            "<ARQUIVOS><NOME>script.sql</NOME><DESTINO>S</DESTINO><TAMANHO>3</TAMANHO></ARQUIVOS>"
            "<ARQUIVOS><NOME>Madeirix.zip</NOME><DESTINO>P</DESTINO><TAMANHO>3</TAMANHO></ARQUIVOS>"
            "</VERSAO>"
            "<VERSAO><NUMERO>2024020</NUMERO><VERTEXT>2024.02</VERTEXT><RESUMO>b</RESUMO>"
            "<ARQUIVOS><NOME>Vendix.zip</NOME><DESTINO>P</DESTINO><TAMANHO>12</TAMANHO></ARQUIVOS>"
            "<ARQUIVOS><NOME>Caixa.zip</NOME><DESTINO>P</DESTINO><TAMANHO>muito</TAMANHO></"
            "ARQUIVOS>"
            "</VERSAO>"
            "<VERSAO><NUMERO>2024030</NUMERO></VERSAO></NVTRRUPD>");
        f.close();
        qint64 nos = -1;
        std::vector<int> ordens;
        TLeituraManifesto leitura;
        leitura.versaoBase = 2023120;
        leitura.aoContar = [&](qint64 n) { nos = n; };
        leitura.aoVersao = [&](int o) { ordens.push_back(o); };
        const TManifesto m = leManifesto(caminho, leitura);
        QCOMPARE(m.falha, u"O valor \"muito\" de TAMANHO não é um número inteiro válido."_s);
        QCOMPARE(nos, 4);
        QCOMPARE(ordens, (std::vector<int>{1, 2}));
        QCOMPARE(m.versoes.size(), 2u);
        QCOMPARE(m.versoes[0].vertext, u"2024.01.0-es"_s);
        QCOMPARE(m.arquivos.size(), 2u);
        QCOMPARE(m.arquivos[0].nome, u"Vendix.zip"_s);
        QCOMPARE(m.arquivos[0].destino, u"P"_s);
        QCOMPARE(m.arquivos[0].versao, 2024010);
        QVERIFY(!m.arquivos[0].script);
        QCOMPARE(m.arquivos[1].nome, u"script.sql"_s);
        QVERIFY(m.arquivos[1].script);
    }

    // A download hands its data over in pieces of any size; past the first
    // MiB the hashing runs on a thread of its own, blocks behind. The digest
    // is the one of the whole, wherever the pieces and the blocks fall (Qt's
    // own implementation is the reference).
    void somaEmPedacos_data() {
        QTest::addColumn<qint64>("tamanho");
        QTest::addColumn<qint64>("pedaco");
        const qint64 mib = 1 << 20;
        QTest::newRow("vazio") << qint64(0) << qint64(1);
        QTest::newRow("menos de um bloco") << mib - 1 << qint64(4096);
        QTest::newRow("um bloco exato") << mib << mib;
        QTest::newRow("um bloco e um byte, de um em um") << mib + 1 << qint64(1);
        QTest::newRow("muitos blocos em pedaços tortos") << 13 * mib + 7 << qint64(65537);
        QTest::newRow("um pedaço de muitos blocos") << 9 * mib + 3 << 9 * mib + 3;
    }
    void somaEmPedacos() {
        QFETCH(qint64, tamanho);
        QFETCH(qint64, pedaco);
        QByteArray dados(tamanho, Qt::Uninitialized);
        for (qint64 i = 0; i < tamanho; ++i) dados[i] = char((i * 2654435761u) >> 13);
        TSha256 h;
        for (qint64 feito = 0; feito < tamanho; feito += pedaco)
            h.acrescenta(dados.constData() + feito, std::min(pedaco, tamanho - feito));
        QCOMPARE(h.resultado(), QCryptographicHash::hash(dados, QCryptographicHash::Sha256));
    }

    // Abandoned with blocks still on their way: the thread ends with it.
    void somaAbandonada() {
        auto h = std::make_unique<TSha256>();
        const QByteArray dados(5 << 20, 'x');
        h->acrescenta(dados.constData(), dados.size());
        h.reset();
    }
};

QTEST_GUILESS_MAIN(TstTransferencia)
#include "tst_transferencia.moc"
