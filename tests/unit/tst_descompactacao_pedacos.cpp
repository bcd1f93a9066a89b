// One large entry inflated by several workers from the entry points the
// packer records: the right bytes whatever the workers, the serial inflate
// when the points lie, and a refusal when the data really are damaged.
// The archives are written here (zip_pontos.h), lies included.
#include <sched.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "archive/compactador.h"
#include "archive/descompactador.h"
#include "archive/diretorio_zip.h"
#include "archive/extracao_entrada.h"
#include "archive/extracao_pedacos.h"
#include "archive/pontos_entrada.h"
#include "disco_cheio.h"
#include "platform/machine.h"
#include "zip_pontos.h"

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

struct Maquina {
    QTemporaryDir dir;
    plat::Machine maquina;
    Maquina() {
        QFile ini(dir.filePath(u"machine.ini"_s));
        ini.open(QIODevice::WriteOnly);
        ini.write("[system]\n");
        ini.close();
        QDir(dir.path()).mkpath(u"drive_c/volta"_s);
        maquina = plat::Machine::open(fs::path(dir.path().toStdString()));
    }
    fs::path c(const QString& relativo) const {
        return fs::path((dir.path() + u"/drive_c/"_s + relativo).toStdString());
    }
    QString host(const QString& relativo) const { return dir.path() + u"/drive_c/"_s + relativo; }
};

void escreve(const QString& caminho, const QByteArray& dados) {
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(dados), dados.size());
}

QByteArray le(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

// Rows of a table file: compressible, with long matches across the points.
QByteArray linhas(int quantidade, quint32 semente) {
    QRandomGenerator g(semente);
    QByteArray dados;
    for (int i = 0; i < quantidade; ++i) {
        dados += QByteArray::number(i) + ";cliente " + QByteArray::number(g.bounded(5000)) + ";" +
                 QByteArray::number(g.generateDouble() * 1000, 'f', 2) + '\n';
    }
    return dados;
}

QByteArray aleatorios(qsizetype tamanho, quint32 semente) {
    QByteArray dados(tamanho, Qt::Uninitialized);
    QRandomGenerator(semente).fillRange(reinterpret_cast<quint32*>(dados.data()), tamanho / 4);
    return dados;
}

constexpr std::uint32_t kMiB = 1 << 20;

// The large table: about 9.5 MiB, not a multiple of its passo.
const QByteArray& tabela() {
    static const QByteArray t = linhas(330000, 7) + aleatorios(300000, 8) + linhas(20000, 9);
    return t;
}

TFalha descompacta(const Maquina& m, unsigned trabalhadores) {
    return zipar::descompactaArquivo(m.maquina, m.c(u"dados.zip"_s), u"C:\\dados.zip"_s,
                                     m.c(u"volta"_s), u"C:\\volta"_s, {}, trabalhadores);
}

QStringList conteudo(const QString& pasta) {
    return QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                 QDir::Name);
}

using Mentira = std::function<void(zip_pontos::Entrada&)>;

// The threads of this process now (Linux).
int threads() {
    return static_cast<int>(
        QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TstDescompactacaoPedacos : public QObject {
    Q_OBJECT

private slots:
    // Entries of several shapes with their points, among others without:
    // the same bytes with one worker or many.
    void pedacosDeVariasEntradas_data() {
        QTest::addColumn<unsigned>("trabalhadores");
        QTest::newRow("1 trabalhador") << 1u;
        QTest::newRow("2 trabalhadores") << 2u;
        QTest::newRow("7 trabalhadores") << 7u;
    }
    void pedacosDeVariasEntradas() {
        QFETCH(unsigned, trabalhadores);
        Maquina m;
        QList<zip_pontos::Entrada> entradas = {
            {"empresa/tabvendas.MYD", tabela(), kMiB, {}, {}, {}, {}},
            {"pequeno.txt", "sem pontos", 0, {}, {}, {}, {}},
            // Exactly four passos: the last piece ends the stream on its own.
            {"empresa/exata.MYI", linhas(200000, 3).left(4 * kMiB), kMiB, {}, {}, {}, {}},
            {"fotos/foto.jpg", aleatorios(3 * kMiB + 123, 4), 256 * 1024, {}, {}, {}, {}},
            {"vazio.txt", QByteArray(), kMiB, {}, {}, {}, {}},
        };
        QCOMPARE(entradas[2].dados.size(), qsizetype(4 * kMiB));
        escreve(m.host(u"dados.zip"_s), zip_pontos::arquivo(entradas));
        // A file of the same name is replaced.
        escreve(m.host(u"volta/empresa/tabvendas.MYD"_s), "antigo");
        const TFalha falha = descompacta(m, trabalhadores);
        QVERIFY2(!falha.ocorreu(), qPrintable(falha.texto));
        for (const auto& e : entradas)
            QVERIFY2(le(m.host(u"volta/"_s + QString::fromUtf8(e.nome))) == e.dados, e.nome);
        QCOMPARE(conteudo(m.host(u"volta/empresa"_s)),
                 QStringList({u"exata.MYI"_s, u"tabvendas.MYD"_s}));
    }

    // Points that lie about data that are sound: the entry is inflated as
    // one stream and comes out right.
    void pontosQueMentem_data() {
        QTest::addColumn<Mentira>("mentira");
        const auto pontos = [](auto muda) -> Mentira {
            return [muda](zip_pontos::Entrada& e) { e.altera = muda; };
        };
        using P = std::vector<std::uint64_t>;
        QTest::newRow("ponto um byte adiante") << pontos([](std::uint32_t&, P& p) { p[1] += 1; });
        QTest::newRow("ponto no meio de um bloco")
            << pontos([](std::uint32_t&, P& p) { p[2] -= 37; });
        QTest::newRow("passo pela metade") << pontos([](std::uint32_t& passo, P&) { passo /= 2; });
        QTest::newRow("passo em dobro") << pontos([](std::uint32_t& passo, P&) { passo *= 2; });
        QTest::newRow("pontos fora de ordem")
            << pontos([](std::uint32_t&, P& p) { std::swap(p[3], p[4]); });
        QTest::newRow("ponto além do tamanho")
            << pontos([](std::uint32_t&, P& p) { p.push_back(p.back() + 1000); });
        QTest::newRow("ponto além dos dados")
            << pontos([](std::uint32_t&, P& p) { p.back() = 1u << 30; });
        QTest::newRow("faltando o último ponto")
            << pontos([](std::uint32_t&, P& p) { p.pop_back(); });
        QTest::newRow("versão desconhecida") << Mentira([](zip_pontos::Entrada& e) {
            e.campo = zip_pontos::campoPontos(kMiB, {100000});
            (*e.campo)[0] = 2;
        });
        QTest::newRow("campo curto")
            << Mentira([](zip_pontos::Entrada& e) { e.campo = QByteArray("\x01\x00\x00\x00", 4); });
        // A stream without any flush, with points where no block starts.
        QTest::newRow("fluxo sem descargas") << Mentira([](zip_pontos::Entrada& e) {
            e.passo = 0;
            std::vector<std::uint64_t> p;
            for (std::uint64_t k = 1; k * kMiB < static_cast<std::uint64_t>(e.dados.size()); ++k)
                p.push_back(k * 150000);
            e.campo = zip_pontos::campoPontos(kMiB, p);
        });
    }
    void pontosQueMentem() {
        QFETCH(Mentira, mentira);
        Maquina m;
        zip_pontos::Entrada e{"tabvendas.MYD", tabela(), kMiB, {}, {}, {}, {}};
        mentira(e);
        escreve(m.host(u"dados.zip"_s), zip_pontos::arquivo({e}));
        const TFalha falha = descompacta(m, 4);
        QVERIFY2(!falha.ocorreu(), qPrintable(falha.texto));
        QVERIFY(le(m.host(u"volta/tabvendas.MYD"_s)) == tabela());
        QCOMPARE(conteudo(m.host(u"volta"_s)), QStringList(u"tabvendas.MYD"_s));
    }

    // Damaged data with sound points: refused as corrupt, the file it would
    // replace as it was and nothing left beside it; also when every piece
    // inflates but the CRC of the whole says otherwise.
    void dadosDanificados_data() {
        QTest::addColumn<Mentira>("dano");
        QTest::newRow("byte trocado num pedaço") << Mentira([](zip_pontos::Entrada& e) {
            e.danifica = [](QByteArray& d) {
                d[d.size() / 2] = static_cast<char>(d[d.size() / 2] ^ 0x21);
            };
        });
        QTest::newRow("pedaços certos, CRC errado")
            << Mentira([](zip_pontos::Entrada& e) { e.crc = 0x12345678; });
        QTest::newRow("dados cortados") << Mentira(
            [](zip_pontos::Entrada& e) { e.danifica = [](QByteArray& d) { d.chop(5000); }; });
    }
    void dadosDanificados() {
        QFETCH(Mentira, dano);
        Maquina m;
        zip_pontos::Entrada e{"tabvendas.MYD", tabela(), kMiB, {}, {}, {}, {}};
        dano(e);
        escreve(m.host(u"dados.zip"_s), zip_pontos::arquivo({e}));
        escreve(m.host(u"volta/tabvendas.MYD"_s), "antigo");
        const TFalha falha = descompacta(m, 4);
        QVERIFY2(falha.texto.startsWith(u"O arquivo \"C:\\dados.zip\" está corrompido"_s),
                 qPrintable(falha.texto));
        QCOMPARE(le(m.host(u"volta/tabvendas.MYD"_s)), QByteArray("antigo"));
        QCOMPARE(conteudo(m.host(u"volta"_s)), QStringList(u"tabvendas.MYD"_s));
    }

    // The disk fills while the pieces are written: the text names the cause,
    // the file it would replace is as it was, and nothing is left beside it.
    void discoCheioNosPedacos() {
        Maquina m;
        escreve(m.host(u"dados.zip"_s),
                zip_pontos::arquivo({{"tabvendas.MYD", tabela(), kMiB, {}, {}, {}, {}}}));
        DiscoCheio disco(m.host(u"volta"_s), 4096);
        if (!disco.montado()) QSKIP(qPrintable(u"tmpfs não montado: "_s + disco.erro()));
        escreve(m.host(u"volta/tabvendas.MYD"_s), "antigo");
        const TFalha falha = descompacta(m, 4);
        QCOMPARE(
            falha.texto,
            u"Não foi possível gravar o arquivo \"C:\\volta\\tabvendas.MYD\": não há espaço suficiente no disco."_s);
        QCOMPARE(le(m.host(u"volta/tabvendas.MYD"_s)), QByteArray("antigo"));
        QCOMPARE(disco.conteudo(), QStringList(u"tabvendas.MYD"_s));
    }

    // The pieces themselves, one after another on one worker's tools: sound
    // points inflate as recorded (no serial pass), lying ones are noticed.
    void pedacosInfladosComoRegistrados_data() {
        QTest::addColumn<Mentira>("mentira");
        QTest::addColumn<bool>("desvio");
        QTest::newRow("pontos certos") << Mentira([](zip_pontos::Entrada&) {}) << false;
        QTest::newRow("ponto no meio de um bloco") << Mentira([](zip_pontos::Entrada& e) {
            e.altera = [](std::uint32_t&, std::vector<std::uint64_t>& p) { p[5] -= 1000; };
        }) << true;
        QTest::newRow("ponto um byte adiante") << Mentira([](zip_pontos::Entrada& e) {
            e.altera = [](std::uint32_t&, std::vector<std::uint64_t>& p) { p[1] += 1; };
        }) << true;
        QTest::newRow("CRC errado") << Mentira([](zip_pontos::Entrada& e) { e.crc = 1; }) << true;
    }
    void pedacosInfladosComoRegistrados() {
        QFETCH(Mentira, mentira);
        QFETCH(bool, desvio);
        Maquina m;
        zip_pontos::Entrada e{"tabvendas.MYD", tabela(), kMiB, {}, {}, {}, {}};
        mentira(e);
        escreve(m.host(u"dados.zip"_s), zip_pontos::arquivo({e}));
        zipar::Bancada b;
        b.arquivo = plat::openForReading(m.c(u"dados.zip"_s), b.erroAbertura);
        QVERIFY(b.arquivo != plat::kNoFile);
        std::vector<zipar::PosicaoEntrada> posicoes;
        QVERIFY(zipar::lePosicoes(b.arquivo, posicoes));
        QCOMPARE(posicoes.size(), std::size_t(1));
        const zipar::ItemExtracao item{{"tabvendas.MYD"},  false, tabela().size(), 0,
                                       u"tabvendas.MYD"_s, false, posicoes[0]};
        QVERIFY(zipar::Extrator::porPedacos(item));
        const std::size_t pedacos = item.posicao.pontos.pedacos();
        QCOMPARE(pedacos, std::size_t((tabela().size() + kMiB - 1) / kMiB));
        const QString origem = u"C:\\dados.zip"_s;
        const zipar::Extrator extrator(origem);
        zipar::Extracao x;
        x.alvo = m.c(u"volta/tabvendas.MYD"_s);
        x.nomeAlvo = u"C:\\volta\\tabvendas.MYD"_s;
        zipar::Extrator::preparaPedacos(item, x);
        // The last piece first: the order the workers take them is free.
        QVERIFY(!extrator.extraiPedaco(b, item, x, pedacos - 1));
        for (std::size_t k = 0; k + 2 < pedacos; ++k)
            QVERIFY(!extrator.extraiPedaco(b, item, x, k));
        const bool desviouAntesDoFim = x.pedacos->desvio;
        QVERIFY(extrator.extraiPedaco(b, item, x, pedacos - 2));
        // A wrong CRC shows only once every piece inflated as recorded.
        QCOMPARE(desviouAntesDoFim, desvio && !e.crc);
        QCOMPARE(x.pedacos->desvio.load(), desvio);
        plat::closeFile(b.arquivo);
        if (e.crc) {
            QVERIFY(x.falha.ocorreu());
            QVERIFY(x.temporario.empty());
        } else {
            QVERIFY2(!x.falha.ocorreu(), qPrintable(x.falha.texto));
            QVERIFY(le(QString::fromStdString(x.temporario.string())) == tabela());
        }
    }

    // Info-ZIP's own archives have no points: they unpack as they always did.
    void arquivoDoZipDoInfoZip() {
        Maquina m;
        escreve(m.host(u"dados/tabvendas.MYD"_s), tabela());
        escreve(m.host(u"dados/sub/nota.txt"_s), "nota");
        QProcess zip;
        zip.setWorkingDirectory(m.host(u"dados"_s));
        zip.start(u"zip"_s, {u"-qr"_s, m.host(u"dados.zip"_s), u"."_s});
        QVERIFY(zip.waitForFinished(60000));
        QCOMPARE(zip.exitCode(), 0);
        const TFalha falha = descompacta(m, 4);
        QVERIFY2(!falha.ocorreu(), qPrintable(falha.texto));
        QVERIFY(le(m.host(u"volta/tabvendas.MYD"_s)) == tabela());
        QCOMPARE(le(m.host(u"volta/sub/nota.txt"_s)), QByteArray("nota"));
    }

    // Pinned to two cores by taskset, the packer and the unpacker start two
    // workers each (the unpacker's with a flusher each), whatever the machine
    // has: the test runs itself so.
    void trabalhadoresDaAfinidade() {
        if (qEnvironmentVariableIsSet("TESTE_AFINIDADE_FILHO")) {
            Maquina m;
            escreve(m.host(u"dados/tabela.MYD"_s), tabela());
            for (int i = 0; i < 20; ++i)
                escreve(m.host(u"dados/%1.txt"_s.arg(i)), linhas(2000, static_cast<quint32>(i)));
            const int antes = threads();
            int maximo = antes;
            std::vector<zipar::ArquivoPacote> arquivos;
            QVERIFY(!zipar::listaArvore(m.maquina, m.c(u"dados"_s), arquivos).ocorreu());
            zipar::Acompanhamento compactacao{[&](const std::string&, std::int64_t, std::int64_t) {
                                                  maximo = std::max(maximo, threads());
                                              },
                                              [] {}};
            const TFalha f = zipar::compactaArquivos(m.maquina, arquivos, m.c(u"dados.zip"_s),
                                                     u"C:\\dados.zip"_s, compactacao, 0);
            QVERIFY2(!f.ocorreu(), qPrintable(f.texto));
            QCOMPARE(maximo - antes, 2);
            maximo = antes;
            zipar::AcompanhamentoExtracao extracao;
            extracao.progresso = [&](const QString&, std::int64_t, std::int64_t) {
                maximo = std::max(maximo, threads());
            };
            const TFalha g =
                zipar::descompactaArquivo(m.maquina, m.c(u"dados.zip"_s), u"C:\\dados.zip"_s,
                                          m.c(u"volta"_s), u"C:\\volta"_s, extracao, 0);
            QVERIFY2(!g.ocorreu(), qPrintable(g.texto));
            // Each worker has a flusher beside it, waiting for the disk.
            QCOMPARE(maximo - antes, 2 * 2);
            return;
        }
        cpu_set_t permitidos;
        CPU_ZERO(&permitidos);
        QCOMPARE(sched_getaffinity(0, sizeof permitidos, &permitidos), 0);
        QStringList dois;
        for (int cpu = 0; cpu < CPU_SETSIZE && dois.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &permitidos)) dois << QString::number(cpu);
        if (dois.size() < 2) QSKIP("este processo só pode rodar em um núcleo");
        QProcess filho;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(u"TESTE_AFINIDADE_FILHO"_s, u"1"_s);
        filho.setProcessEnvironment(ambiente);
        filho.setProcessChannelMode(QProcess::MergedChannels);
        filho.start(u"taskset"_s,
                    {u"-c"_s, dois.join(u','), QCoreApplication::applicationFilePath(),
                     u"trabalhadoresDaAfinidade"_s});
        QVERIFY(filho.waitForFinished(120000));
        QVERIFY2(filho.exitCode() == 0, filho.readAll().constData());
    }

    // Many workers (more than any core count here) on a large entry and many
    // small ones: the unpacking's memory stays bounded. Measured as the peak
    // of a process of its own, which holds nothing else of size.
    void memoriaComMuitosTrabalhadores() {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow and quarantine are most of such a process's
        // memory: the figure would say nothing of the unpacker's.
        QSKIP("a memória sob o AddressSanitizer não é a do programa");
#endif
        if (qEnvironmentVariableIsSet("TESTE_MEMORIA_FILHO")) {
            Maquina m;
            {
                QList<zip_pontos::Entrada> entradas;
                entradas.append({"tabela.MYD", linhas(500000, 1), 256 * 1024, {}, {}, {}, {}});
                for (int i = 0; i < 400; ++i) {
                    entradas.append({"t/" + QByteArray::number(i) + ".MYD",
                                     linhas(1500, static_cast<quint32>(i)),
                                     0,
                                     {},
                                     {},
                                     {},
                                     {}});
                }
                escreve(m.host(u"dados.zip"_s), zip_pontos::arquivo(entradas));
            }
            const TFalha falha = descompacta(m, 256);
            QVERIFY2(!falha.ocorreu(), qPrintable(falha.texto));
            QFile status(u"/proc/self/status"_s);
            QVERIFY(status.open(QIODevice::ReadOnly));
            const QByteArray texto = status.readAll();
            const qsizetype onde = texto.indexOf("VmHWM:");
            QVERIFY(onde >= 0);
            const qint64 picoKiB =
                texto.mid(onde + 6, 20).trimmed().split(' ').first().toLongLong();
            QVERIFY2(picoKiB > 0 && picoKiB < 128 * 1024,
                     qPrintable(u"pico de %1 KiB"_s.arg(picoKiB)));
            return;
        }
        QProcess filho;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(u"TESTE_MEMORIA_FILHO"_s, u"1"_s);
        filho.setProcessEnvironment(ambiente);
        filho.setProcessChannelMode(QProcess::MergedChannels);
        filho.start(QCoreApplication::applicationFilePath(), {u"memoriaComMuitosTrabalhadores"_s});
        QVERIFY(filho.waitForFinished(120000));
        QVERIFY2(filho.exitCode() == 0, filho.readAll().constData());
    }

    // The field's checks: only a sound one gives points.
    void campoLido_data() {
        QTest::addColumn<QByteArray>("campo");
        QTest::addColumn<int>("pontos");
        // An entry of 10 MiB + 1 deflated to 3 MiB, passo 1 MiB.
        std::vector<std::uint64_t> dez;
        for (std::uint64_t k = 1; k <= 10; ++k) dez.push_back(k * 300000);
        QTest::newRow("certo") << zip_pontos::campoPontos(kMiB, dez) << 10;
        auto flags = zip_pontos::campoPontos(kMiB, dez);
        flags[1] = 1;
        QTest::newRow("com flags") << flags << 0;
        QTest::newRow("tamanho quebrado") << zip_pontos::campoPontos(kMiB, dez).chopped(3) << 0;
        QTest::newRow("passo zero") << zip_pontos::campoPontos(0, dez) << 0;
        QTest::newRow("sem pontos") << zip_pontos::campoPontos(kMiB, {}) << 0;
        auto repetido = dez;
        repetido[4] = repetido[3];
        QTest::newRow("ponto repetido") << zip_pontos::campoPontos(kMiB, repetido) << 0;
        QTest::newRow("primeiro ponto no início")
            << zip_pontos::campoPontos(kMiB, {0, 300000}) << 0;
    }
    void campoLido() {
        QFETCH(QByteArray, campo);
        QFETCH(int, pontos);
        zipar::PontosEntrada saida;
        const bool lido = zipar::lePontosEntrada(
            reinterpret_cast<const unsigned char*>(campo.constData()),
            static_cast<std::size_t>(campo.size()), 10 * std::uint64_t{kMiB} + 1, 3 * kMiB, saida);
        QCOMPARE(lido, pontos > 0);
        QCOMPARE(static_cast<int>(saida.deslocamentos.size()), pontos);
    }
};

QTEST_GUILESS_MAIN(TstDescompactacaoPedacos)
#include "tst_descompactacao_pedacos.moc"
