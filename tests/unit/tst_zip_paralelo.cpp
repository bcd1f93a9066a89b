// The archive room on its own (no core): archives packed by several threads
// are read back by the standard tools, and a failure in a worker thread
// leaves nothing behind.
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <optional>

#include "archive/compactador.h"
#include "archive/descompactador.h"
#include "archive/diretorio_zip.h"
#include "disco_cheio.h"
#include "lido_pelo_libzip.h"
#include "maquina_arquivos.h"
#include "platform/machine.h"

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// Rows of a table file: compressible, but not trivially.
QByteArray linhas(int quantidade) {
    QByteArray dados;
    auto* g = QRandomGenerator::global();
    for (int i = 0; i < quantidade; ++i) {
        dados += QByteArray::number(i) + ';' + QByteArray::number(g->bounded(100000)) +
                 ";cliente " + QByteArray::number(g->bounded(5000)) + ";" +
                 QByteArray::number(g->generateDouble() * 1000, 'f', 2) + '\n';
    }
    return dados;
}

QByteArray aleatorios(qsizetype tamanho) {
    QByteArray dados(tamanho, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(dados.data()), tamanho / 4);
    return dados;
}

zipar::Acompanhamento semJanela() {
    return {[](const std::string&, std::int64_t, std::int64_t) {}, [] {}};
}

TFalha compacta(const Maquina& m, const QString& pasta, const QString& zip, unsigned trabalhadores,
                const zipar::Acompanhamento& acompanhamento = semJanela()) {
    std::vector<zipar::ArquivoPacote> entradas;
    if (TFalha f = zipar::listaArvore(m.maquina, m.c(pasta), entradas); f.ocorreu()) return f;
    return zipar::compactaArquivos(m.maquina, entradas, m.c(zip),
                                   u"C:\\"_s + QString(zip).replace(u'/', u'\\'), acompanhamento,
                                   trabalhadores);
}

QStringList sobras(const QString& pasta) {
    return QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

class TstZipParalelo : public QObject {
    Q_OBJECT

private slots:
    // A table file of many blocks (CRC-32 combined, blocks joined), a photo
    // that does not compress, and small files: unzip and libzip read the
    // same bytes, and so does our own unpacking, whatever the threads.
    void arquivoDeVariosBlocosLidoPorTodos_data() {
        QTest::addColumn<unsigned>("trabalhadores");
        QTest::newRow("1 thread") << 1u;
        QTest::newRow("2 threads") << 2u;
        QTest::newRow("5 threads") << 5u;
    }
    void arquivoDeVariosBlocosLidoPorTodos() {
        QFETCH(unsigned, trabalhadores);
        Maquina m;
        QMap<QString, QByteArray> esperado;
        const QByteArray tabela = linhas(330000) + aleatorios(300000) + linhas(20000);
        QVERIFY(tabela.size() > (8 << 20));
        esperado[u"empresa/tabvendas.MYD"_s] = tabela;
        esperado[u"empresa/tabvendas.frm"_s] = QByteArray(8600, '\x01');
        esperado[u"empresa/vazia.MYI"_s] = QByteArray();
        esperado[u"fotos/produto.jpg"_s] = QByteArray("\xff\xd8\xff\xe0", 4) + aleatorios(700000);
        esperado[u"ação.txt"_s] = "acentos no nome";
        for (auto it = esperado.cbegin(); it != esperado.cend(); ++it)
            escreve(m.host(u"dados/"_s + it.key()), it.value());
        QDir().mkpath(m.host(u"dados/vazia"_s));

        std::int64_t ultimaPosicao = -1;
        zipar::Acompanhamento acompanhamento = semJanela();
        acompanhamento.progresso = [&](const std::string& nome, std::int64_t tamanho,
                                       std::int64_t posicao) {
            if (nome == "empresa/tabvendas.MYD") {
                QVERIFY(posicao >= ultimaPosicao && posicao <= tamanho);
                ultimaPosicao = posicao;
            }
        };
        const TFalha falha = compacta(m, u"dados"_s, u"dados.zip"_s, trabalhadores, acompanhamento);
        QVERIFY2(!falha.ocorreu(), qPrintable(falha.texto));
        QCOMPARE(ultimaPosicao, tabela.size());

        QProcess unzip;
        unzip.start(u"unzip"_s, {u"-t"_s, m.host(u"dados.zip"_s)});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAllStandardOutput().constData());

        QMap<QString, int> metodos;
        auto lido = lidoPeloLibzip(m.host(u"dados.zip"_s), &metodos);
        QCOMPARE(lido.take(u"vazia/"_s), QByteArray());
        QCOMPARE(lido, esperado);
        QCOMPARE(metodos[u"fotos/produto.jpg"_s], ZIP_CM_STORE);
        QCOMPARE(metodos[u"empresa/tabvendas.MYD"_s], ZIP_CM_DEFLATE);

        // The large entry's entry points are recorded and read back whole, so
        // that the unpacking below goes through its pieces, not around them.
        int erro = 0;
        const plat::FileHandle fd =
            plat::openForReading(std::filesystem::path(m.host(u"dados.zip"_s).toStdString()), erro);
        QVERIFY(fd != plat::kNoFile);
        std::vector<zipar::PosicaoEntrada> posicoes;
        const bool lidas = zipar::lePosicoes(fd, posicoes);
        plat::closeFile(fd);
        QVERIFY(lidas);
        std::size_t pedacosDaTabela = 0;
        for (const auto& p : posicoes)
            if (p.tamanho == static_cast<std::uint64_t>(tabela.size()))
                pedacosDaTabela = p.pontos.pedacos();
        QCOMPARE(pedacosDaTabela, static_cast<std::size_t>((tabela.size() - 1) / (1 << 20) + 1));

        const TFalha volta =
            zipar::descompactaArquivo(m.maquina, m.c(u"dados.zip"_s), u"C:\\dados.zip"_s,
                                      m.c(u"volta"_s), u"C:\\volta"_s, {}, trabalhadores);
        QVERIFY2(!volta.ocorreu(), qPrintable(volta.texto));
        for (auto it = esperado.cbegin(); it != esperado.cend(); ++it)
            QCOMPARE(le(m.host(u"volta/"_s + it.key())), it.value());
        QVERIFY(QFileInfo(m.host(u"volta/vazia"_s)).isDir());
    }

    // A file cut short while its blocks are being read: the archive is not
    // made, and nothing of it is left beside the target.
    void arquivoEncurtadoDuranteACompactacao() {
        Maquina m;
        escreve(m.host(u"dados/a.txt"_s), "a");
        escreve(m.host(u"dados/tabela.MYD"_s), linhas(400000));
        QDir().mkpath(m.host(u"saida"_s));
        zipar::Acompanhamento acompanhamento = semJanela();
        acompanhamento.progresso = [&](const std::string& nome, std::int64_t, std::int64_t) {
            if (nome == "a.txt") QFile::resize(m.host(u"dados/tabela.MYD"_s), 3 << 20);
        };
        const TFalha falha = compacta(m, u"dados"_s, u"saida/dados.zip"_s, 2, acompanhamento);
        QCOMPARE(
            falha.texto,
            u"Não foi possível ler o arquivo \"C:\\dados\\tabela.MYD\": o arquivo foi alterado durante a compactação."_s);
        QCOMPARE(sobras(m.host(u"saida"_s)), QStringList());
    }

    // The disk fills while large blocks go straight to the file: the workers
    // stop, the text names the cause, and the disk holds nothing of it.
    void discoCheioNoMeioDosBlocos() {
        Maquina m;
        escreve(m.host(u"dados/fotos.bin"_s), aleatorios(6 << 20));
        escreve(m.host(u"dados/tabela.MYD"_s), linhas(200000));
        DiscoCheio disco(m.host(u"backup"_s), 2048);
        if (!disco.montado()) QSKIP(qPrintable(u"tmpfs não montado: "_s + disco.erro()));
        const TFalha falha = compacta(m, u"dados"_s, u"backup/dados.zip"_s, 2);
        QCOMPARE(
            falha.texto,
            u"Falha ao gravar o arquivo \"C:\\backup\\dados.zip\": não há espaço suficiente no disco."_s);
        QCOMPARE(disco.conteudo(), QStringList());
    }

    // A damaged entry among many unpacked side by side: the entries before
    // it are in place, none after it, and no half-written file remains, nor
    // a folder made for the entries after it.
    void entradaDanificadaParaAsSeguintes() {
        Maquina m;
        for (int i = 0; i < 40; ++i) {
            escreve(m.host(u"dados/%1.txt"_s.arg(i, 2, 10, QLatin1Char('0'))),
                    QByteArray("conteudo ") + QByteArray::number(i) + QByteArray(5000, 'x'));
        }
        escreve(m.host(u"dados/zz/fotos/1.jpg"_s), aleatorios(5000));
        QVERIFY(!compacta(m, u"dados"_s, u"dados.zip"_s, 2).ocorreu());
        QByteArray zip = le(m.host(u"dados.zip"_s));
        // Entry 20's data: after its local header and name.
        const qsizetype onde = zip.indexOf("20.txt") + 6 + 10;
        zip[onde] = static_cast<char>(zip[onde] ^ 0x5a);
        escreve(m.host(u"dados.zip"_s), zip);
        const TFalha falha =
            zipar::descompactaArquivo(m.maquina, m.c(u"dados.zip"_s), u"C:\\dados.zip"_s,
                                      m.c(u"volta"_s), u"C:\\volta"_s, {}, 4);
        QVERIFY2(falha.texto.startsWith(u"O arquivo \"C:\\dados.zip\" está corrompido: "_s),
                 qPrintable(falha.texto));
        QStringList esperado;
        for (int i = 0; i < 20; ++i) esperado << u"%1.txt"_s.arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(sobras(m.host(u"volta"_s)), esperado);
    }
};

QTEST_GUILESS_MAIN(TstZipParalelo)
#include "tst_zip_paralelo.moc"
