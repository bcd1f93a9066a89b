// Large files are packed in independent blocks, joined into one deflate
// stream, with their entry points in the central directory: the archive
// stays one that unzip, 7-Zip and libzip read, no larger than zip -6 makes,
// and every recorded piece inflates on its own to its bytes.
#include <libdeflate.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "archive/compactador.h"
#include "archive/emenda_deflate.h"
#include "archive/pontos_entrada.h"
#include "lido_pelo_libzip.h"
#include "maquina_arquivos.h"
#include "platform/machine.h"

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// Rows of a table file, drawn from a pool larger than deflate's window.
QByteArray linhas(qsizetype tamanho, quint32 semente) {
    QRandomGenerator g(semente);
    QList<QByteArray> reserva;
    for (int i = 0; i < 4000; ++i) {
        reserva << QByteArray::number(i) + ";cliente " + QByteArray::number(g.bounded(5000)) + ";" +
                       QByteArray::number(g.generateDouble() * 1000, 'f', 2) +
                       ";PARAFUSO SEXTAVADO;CURITIBA\n";
    }
    QByteArray dados;
    dados.reserve(tamanho + 100);
    while (dados.size() < tamanho) dados += reserva[g.bounded(qsizetype(reserva.size()))];
    dados.truncate(tamanho);
    return dados;
}

QByteArray aleatorios(qsizetype tamanho, quint32 semente) {
    QByteArray dados(tamanho, Qt::Uninitialized);
    QRandomGenerator g(semente);
    for (qsizetype i = 0; i < tamanho; ++i) dados[i] = static_cast<char>(g.generate());
    return dados;
}

QByteArray inflaPedaco(const QByteArray& pedaco, qsizetype tamanho, bool& certo) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    QByteArray saida(tamanho, Qt::Uninitialized);
    std::size_t lidos = 0, escritos = 0;
    // The whole input must be the stream: nothing may be left after it.
    certo =
        libdeflate_deflate_decompress_ex(d, pedaco.constData(), pedaco.size(), saida.data(),
                                         saida.size(), &lidos, &escritos) == LIBDEFLATE_SUCCESS &&
        lidos == std::size_t(pedaco.size()) && escritos == std::size_t(tamanho);
    libdeflate_free_decompressor(d);
    return saida;
}

std::uint64_t le16(const QByteArray& b, qsizetype i) {
    return quint8(b[i]) | (quint8(b[i + 1]) << 8);
}
std::uint64_t le32(const QByteArray& b, qsizetype i) {
    return le16(b, i) | (le16(b, i + 2) << 16);
}
std::uint64_t le64(const QByteArray& b, qsizetype i) {
    return le32(b, i) | (le32(b, i + 4) << 32);
}

// One entry as its central record describes it, read by hand: the archive's
// own bytes, not another library's view of them.
struct Registro {
    QByteArray dadosComprimidos;
    QByteArray campoPontos;  // the data of field 0x4E56; empty when absent
    bool pontosNoLocal = false;
};

QMap<QString, Registro> registros(const QByteArray& zip) {
    QMap<QString, Registro> saida;
    const qsizetype fim = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (fim < 0) return saida;
    qsizetype p = static_cast<qsizetype>(le32(zip, fim + 16));
    const std::uint64_t total = le16(zip, fim + 10);
    for (std::uint64_t n = 0; n < total && le32(zip, p) == 0x02014b50; ++n) {
        const qsizetype nome = le16(zip, p + 28), extra = le16(zip, p + 30),
                        comentario = le16(zip, p + 32);
        Registro r;
        const QByteArray campos = zip.mid(p + 46 + nome, extra);
        for (qsizetype q = 0; q + 4 <= campos.size();) {
            const auto id = le16(campos, q);
            const auto tamanho = static_cast<qsizetype>(le16(campos, q + 2));
            if (id == zipar::kCampoPontosEntrada) r.campoPontos = campos.mid(q + 4, tamanho);
            q += 4 + tamanho;
        }
        const qsizetype local = static_cast<qsizetype>(le32(zip, p + 42));
        const qsizetype extraLocal = le16(zip, local + 28);
        r.pontosNoLocal =
            zip.mid(local + 30 + le16(zip, local + 26), extraLocal).contains("\x56\x4e");
        const qsizetype dados = local + 30 + le16(zip, local + 26) + extraLocal;
        r.dadosComprimidos = zip.mid(dados, static_cast<qsizetype>(le32(zip, p + 20)));
        saida.insert(QString::fromUtf8(zip.mid(p + 46, nome)), r);
        p += 46 + nome + extra + comentario;
    }
    return saida;
}

QString roda(const QString& programa, const QStringList& argumentos, const QString& pasta = {}) {
    if (QStandardPaths::findExecutable(programa).isEmpty())
        return programa + u" não está instalado (scripts/install-deps.sh)"_s;
    QProcess p;
    if (!pasta.isEmpty()) p.setWorkingDirectory(pasta);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    if (!p.waitForFinished(120000)) return programa + u" não terminou"_s;
    return p.exitCode() == 0 ? QString() : programa + u": "_s + QString::fromLocal8Bit(p.readAll());
}

}  // namespace

class TstZipPontosEntrada : public QObject {
    Q_OBJECT

private slots:
    void arquivoGrandeLidoPorTodosEPorPedacos_data() {
        QTest::addColumn<QByteArray>("tabela");
        QTest::addColumn<bool>("comprimivel");
        QTest::newRow("linhas com um trecho aleatório")
            << linhas(3 << 20, 1) + aleatorios(1500000, 2) + linhas(2200000, 3) << true;
        QTest::newRow("linhas, múltiplo exato do bloco") << linhas(6 << 20, 4) << true;
        // A block that begins like a photo and goes on like a table is deflated.
        QTest::newRow("aleatórios e depois linhas")
            << aleatorios(1300000, 12) + linhas(4000000, 13) << true;
        // Stored blocks inside the stream: no entry point may fall inside one.
        QTest::newRow("aleatórios, um byte além de 5 MiB") << aleatorios((5 << 20) + 1, 5) << false;
    }
    void arquivoGrandeLidoPorTodosEPorPedacos() {
        QFETCH(QByteArray, tabela);
        QFETCH(bool, comprimivel);
        Maquina m;
        QMap<QString, QByteArray> esperado;
        esperado[u"empresa/tabvendas.MYD"_s] = tabela;
        esperado[u"empresa/tabvendas.frm"_s] = linhas(9000, 6);
        // A program: code that does not compress, then resources that do.
        esperado[u"programas/Modulo01.exe"_s] = "MZ" + aleatorios(600000, 14) + linhas(1000000, 15);
        for (auto it = esperado.cbegin(); it != esperado.cend(); ++it)
            escreve(m.host(u"dados/"_s + it.key()), it.value());

        std::vector<zipar::ArquivoPacote> entradas;
        QVERIFY(!zipar::listaArvore(m.maquina, m.c(u"dados"_s), entradas).ocorreu());
        const TFalha falha = zipar::compactaArquivos(m.maquina, entradas, m.c(u"nosso.zip"_s),
                                                     u"C:\\nosso.zip"_s, {}, 3);
        QVERIFY2(!falha.ocorreu(), qPrintable(falha.texto));
        const QString nosso = m.host(u"nosso.zip"_s);

        QCOMPARE(roda(u"unzip"_s, {u"-tq"_s, nosso}), QString());
        QCOMPARE(roda(u"7zz"_s, {u"t"_s, nosso}), QString());
        QCOMPARE(lidoPeloLibzip(nosso), esperado);
        QCOMPARE(roda(u"zip"_s, {u"-qr6D"_s, m.host(u"deles.zip"_s), u"."_s}, m.host(u"dados"_s)),
                 QString());
        // zipcmp: the same entries, sizes and CRCs, the contents checked.
        QCOMPARE(roda(u"zipcmp"_s, {u"-qt"_s, nosso, m.host(u"deles.zip"_s)}), QString());
        // Not larger than zip -6 for data that compresses; for data that
        // does not, zip stores it and the stream's stored blocks cost a few
        // bytes in 64 KiB.
        const qint64 nossoTamanho = QFileInfo(nosso).size();
        const qint64 delesTamanho = QFileInfo(m.host(u"deles.zip"_s)).size();
        if (comprimivel)
            QVERIFY2(nossoTamanho <= delesTamanho,
                     qPrintable(u"%1 > %2"_s.arg(nossoTamanho).arg(delesTamanho)));
        else
            QVERIFY(nossoTamanho <= delesTamanho + delesTamanho / 1000);

        const auto lidos = registros(le(nosso));
        QVERIFY(lidos.value(u"empresa/tabvendas.frm"_s).campoPontos.isEmpty());
        const Registro r = lidos.value(u"empresa/tabvendas.MYD"_s);
        QVERIFY(!r.pontosNoLocal);
        const QByteArray& campo = r.campoPontos;
        QVERIFY(campo.size() >= 6 + 8);
        QCOMPARE((campo.size() - 6) % 8, 0);
        QCOMPARE(quint8(campo[0]), quint8(1));  // version
        QCOMPARE(quint8(campo[1]), quint8(0));  // flags
        const auto passo = static_cast<qsizetype>(le32(campo, 2));
        const qsizetype n = (campo.size() - 6) / 8;
        QVERIFY(passo > 0);
        QCOMPARE(n, (tabela.size() - 1) / passo);  // a point at every step inside the file

        // Piece k runs from point k-1 (or the data's start) to point k (or
        // its end): each inflates alone, the last one ends the stream.
        qsizetype inicio = 0;
        for (qsizetype k = 0; k <= n; ++k) {
            const qsizetype fim =
                k < n ? static_cast<qsizetype>(le64(campo, 6 + 8 * k)) : r.dadosComprimidos.size();
            QVERIFY2(fim > inicio && fim <= r.dadosComprimidos.size(),
                     qPrintable(u"ponto %1"_s.arg(k)));
            QByteArray pedaco = r.dadosComprimidos.mid(inicio, fim - inicio);
            if (k < n) pedaco += QByteArray("\x03\x00", 2);  // an empty final block
            const qsizetype tamanho = k < n ? passo : tabela.size() - n * passo;
            bool certo = false;
            const QByteArray inflado = inflaPedaco(pedaco, tamanho, certo);
            QVERIFY2(certo, qPrintable(u"pedaço %1"_s.arg(k)));
            QVERIFY2(inflado == tabela.mid(k * passo, tamanho), qPrintable(u"pedaço %1"_s.arg(k)));
            inicio = fim;
        }
    }

    // Streams of every kind of block libdeflate makes (stored, fixed and
    // dynamic Huffman, long and short matches), cut in pieces and joined:
    // the whole inflates to the data, and each piece with an empty final
    // block appended inflates to its own part. Both ways the stored block
    // may be placed (in the padding, or in one more byte) are met.
    void pedacosEmendadosDeTodoTipo() {
        const QList<QPair<const char*, QByteArray>> dados = {
            {"um byte", QByteArray("x")},
            {"texto", linhas(700000, 7)},
            {"aleatórios", aleatorios(200000, 8)},
            {"zeros", QByteArray(300000, '\0')},
            {"misto", linhas(90000, 9) + aleatorios(70000, 10) + QByteArray(50000, 'a')},
        };
        QSet<qsizetype> acrescimos;
        zipar::EmendaDeflate emenda;
        for (const int nivel : {0, 1, 6, 12}) {
            libdeflate_compressor* c = libdeflate_alloc_compressor(nivel);
            for (const auto& [nome, conteudo] : dados) {
                const QString caso = u"%1, nível %2"_s.arg(QString::fromUtf8(nome)).arg(nivel);
                QByteArray unido, original;
                for (int parte = 0; parte < 4; ++parte) {
                    // Parts of different sizes, so the pieces end on different bits.
                    const QByteArray pedacoOriginal =
                        conteudo.mid(0, conteudo.size() - parte * 7) + QByteArray::number(parte);
                    zipar::Bytes saida(libdeflate_deflate_compress_bound(c, pedacoOriginal.size()));
                    saida.resize(libdeflate_deflate_compress(c, pedacoOriginal.constData(),
                                                             pedacoOriginal.size(), saida.data(),
                                                             saida.size()));
                    QVERIFY(!saida.empty());
                    const bool ultimo = parte == 3;
                    const auto antes = static_cast<qsizetype>(saida.size());
                    if (!ultimo) {
                        QVERIFY2(emenda.tornaContinuavel(saida), qPrintable(caso));
                        acrescimos.insert(static_cast<qsizetype>(saida.size()) - antes);
                        QByteArray sozinho(reinterpret_cast<const char*>(saida.data()),
                                           static_cast<qsizetype>(saida.size()));
                        bool certo = false;
                        const QByteArray inflado = inflaPedaco(sozinho + QByteArray("\x03\x00", 2),
                                                               pedacoOriginal.size(), certo);
                        QVERIFY2(certo && inflado == pedacoOriginal, qPrintable(caso));
                    }
                    unido.append(reinterpret_cast<const char*>(saida.data()),
                                 static_cast<qsizetype>(saida.size()));
                    original += pedacoOriginal;
                }
                bool certo = false;
                const QByteArray inflado = inflaPedaco(unido, original.size(), certo);
                QVERIFY2(certo && inflado == original, qPrintable(caso));
            }
            libdeflate_free_compressor(c);
        }
        QCOMPARE(acrescimos, (QSet<qsizetype>{4, 5}));
    }

    // What is not one whole stream is refused and left as it was: a stream
    // cut anywhere, or with bytes after its end.
    void fluxoIncompletoRecusado() {
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        const QByteArray conteudo = linhas(200000, 11);
        zipar::Bytes inteiro(libdeflate_deflate_compress_bound(c, conteudo.size()));
        inteiro.resize(libdeflate_deflate_compress(c, conteudo.constData(), conteudo.size(),
                                                   inteiro.data(), inteiro.size()));
        libdeflate_free_compressor(c);
        zipar::EmendaDeflate emenda;
        for (const std::size_t corte : {std::size_t(0), std::size_t(1), std::size_t(2),
                                        inteiro.size() / 3, inteiro.size() - 1}) {
            zipar::Bytes cortado(inteiro.begin(), inteiro.begin() + corte);
            const zipar::Bytes copia = cortado;
            QVERIFY2(!emenda.tornaContinuavel(cortado), qPrintable(QString::number(corte)));
            QVERIFY(cortado == copia);
        }
        zipar::Bytes comSobra = inteiro;
        comSobra.push_back(0);
        QVERIFY(!emenda.tornaContinuavel(comSobra));
    }

    // The step doubles only when the points would not fit in the extra field.
    void passoDosPontos() {
        const std::uint32_t mib = 1 << 20;
        QCOMPARE(zipar::passoDosPontos(mib, mib), 0u);  // one block: no point
        QCOMPARE(zipar::passoDosPontos(mib + 1, mib), mib);
        QCOMPARE(zipar::passoDosPontos(8188ull * mib, mib), mib);  // 8187 points fit
        QCOMPARE(zipar::passoDosPontos(8188ull * mib + 1, mib), 2 * mib);
        QCOMPARE(zipar::passoDosPontos(100000ull * mib, mib), 16 * mib);
        QVERIFY(zipar::campoPontosEntrada(mib, std::vector<std::uint64_t>(8187)).size() + 4 + 24 <=
                65535);
    }
};

QTEST_GUILESS_MAIN(TstZipPontosEntrada)
#include "tst_zip_pontos_entrada.moc"
