// The download stage against a real vendor server on loopback, with real ZIP
// archives made by Info-ZIP: what lands in dwd, the copy list, the counter
// and every way a file of the vendor can be wrong.
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

// A ZIP archive holding `arquivos` (relative path -> content), as the vendor
// packs them.
QByteArray zipDe(const QMap<QString, QByteArray>& arquivos) {
    // The temporary folder and everything in it vanish on return, so the archive is read into
    // memory before that.
    QTemporaryDir pasta;
    for (auto it = arquivos.cbegin(); it != arquivos.cend(); ++it)
        gravaArquivo(pasta.path() + u'/' + it.key(), it.value());
    QProcess zip;
    zip.setWorkingDirectory(pasta.path());
    // Naming the map's keys, relative to the working directory, makes them the entry names:
    // "reports/vendas/pedido.fr3" is stored with its folders. The archive is written in the same
    // folder but is not among the names, so it never packs itself.
    zip.start(u"zip"_s, QStringList{u"-q"_s, u"-r"_s, u"-X"_s, u"pacote.zip"_s} + arquivos.keys());
    // An empty array stands for any failure: zip not installed, a timeout or an error exit.
    // publica() turns it into a test failure, so a broken archive is not mistaken for a fixture.
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0) return {};
    QFile f(pasta.path() + u"/pacote.zip"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One row of the copy list, reduced to what the tests compare. The defaulted equality covers all
// three fields and is what QCOMPARE uses on the lists, where row order counts too.
struct Copia {
    QString arquivo, origem, destino;
    bool operator==(const Copia&) const = default;
};

QList<Copia> copias(const TdmAtualizador& dm) {
    QList<Copia> l;
    for (const auto& c : dm.cdsACopiar.linhas()) l.push_back({c.ARQUIVO, c.ORIGEM, c.DESTINO});
    return l;
}

// "name|code|version" rows of the download list.
void listaParaBaixar(TdmAtualizador& dm, const QStringList& arquivos) {
    // Starts from an empty table, so a test only sees the rows it names. A missing version becomes
    // 2502000 and a missing code becomes P: "beep.zip" alone would equal "beep.zip|P|2502000".
    dm.cdsVerArquivos.recria();
    for (const QString& a : arquivos) {
        const QStringList p = a.split(u'|');
        dm.cdsVerArquivos.append(
            {p.value(2, u"2502000"_s).toInt(), p.value(0), 100, p.value(1, u"P"_s)});
    }
    // The total is set by hand next to the rows, and it is the right-hand number of the counter:
    // seven names give "0/7" to "7/7".
    dm.gTotalArquivosDownload = static_cast<int>(arquivos.size());
}

}  // namespace

namespace QTest {
// Lets QCOMPARE print the rows that differ instead of only reporting a mismatch. QTest releases
// the text with delete[], hence qstrdup.
template <>
char* toString(const Copia& c) {
    return qstrdup(qPrintable(u"%1: %2 -> %3"_s.arg(c.arquivo, c.origem, c.destino)));
}
}  // namespace QTest

// One server and its published files serve the whole class, while each test builds its own
// Ambiente, so tables, log and simulated disk start afresh. A test fills the download list, runs
// baixaArquivosAtualizacaoNortavo() and then checks the copy list, the files in dwd, the label and
// the log.
class TstEtapaDownload : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    // Declared after the folder it serves, so it is destroyed first and never outlives its files.
    std::unique_ptr<ServidorHttp> servidor;

    // A failed QVERIFY here only leaves this helper; the caller goes on, but the failure is
    // recorded and, in initTestCase(), keeps the other tests from running.
    void publica(const QString& arquivo, const QByteArray& conteudo) {
        QVERIFY(!conteudo.isEmpty());
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/"_s + arquivo, conteudo);
    }

    // A 64-bit machine whose vendor is the test's server; the last company
    // database is of `segmento`.
    std::unique_ptr<Ambiente> ambiente(const QString& segmento = u"Comercio"_s) {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n"_s;
        auto a = std::make_unique<Ambiente>(o);
        // The address is only known once the server is running, so this needs initTestCase() to
        // have created it.
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url() +
                    u"\r\nTempoLimiteDownload=5\r\n"_s)
                       .toUtf8());
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        QDir().mkpath(a->host(u"C:\\Windows\\System32"_s));
        QDir().mkpath(a->host(u"C:\\Windows\\SysWOW64"_s));
        auto& dm = *a->modulos->dmAtualizador;
        dm.logAtualizacao(u"início"_s, 0);
        dm.cdsBanco.recria();
        // The first database is always of Comercio. With "Madeireira" as argument the two rows
        // disagree, which shows that the stage follows the last one.
        dm.cdsBanco.append({u"nortavo_loja"_s, 1, u"Comercio"_s});
        dm.cdsBanco.append({u"nortavo_matriz"_s, 2, segmento});
        return a;
    }

    QString log(Ambiente& a) {
        // The log is decoded as Latin-1, which the accented messages in the tests rely on. The
        // file is read anew at each call, so call this after the stage has run.
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

private slots:
    void initTestCase() {
        publica(u"2502000.sql"_s, "update tabver set VERFORM = VERFORM;\n");
        publica(u"NorComanda.zip"_s, zipDe({{u"NorComanda.exe"_s, "programa novo"}}));
        publica(u"Filavox.zip"_s, zipDe({{u"Filavox.exe"_s, "filavox"}}));
        publica(u"reports.zip"_s, zipDe({{u"reports/vendas/pedido.fr3"_s, "<layout/>"},
                                         {u"reports/orca/orcamento.fr3"_s, "<orca/>"}}));
        publica(u"gsdll32.dll"_s, "ghostscript");
        publica(u"DarumaFrameWork.dll"_s, "daruma");
        publica(u"libmySQL.dll"_s, "cliente mysql");
        // Plain text under a ZIP name: the download succeeds and the failure comes at unpacking.
        publica(u"Quebrado.zip"_s, "isto não é um arquivo zip");
        // A sound archive that lacks the program named after it, Vazio.exe.
        publica(u"Vazio.zip"_s, zipDe({{u"leiame.txt"_s, "sem programa"}}));
        publica(u"beep.zip"_s, zipDe({{u"beep/beeps/ok.wav"_s, "RIFF"}}));
        // The layout lies at the root of the archive, not under a boletobancario folder as the
        // stage requires.
        publica(u"boletobancario.zip"_s, zipDe({{u"itau.fr3"_s, "<boleto/>"}}));
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
    }

    void baixaDesempacotaEListaParaCopia() {
        auto a = ambiente();
        // No database is of Madeireira here, so a completed stage has to delete this file.
        a->escreve(u"C:\\Nortavo\\Madeirix.exe"_s, "madeirix");
        auto& dm = *a->modulos->dmAtualizador;
        // Out of version order, as the manifest may list them.
        listaParaBaixar(dm, {u"NorComanda.zip|P|2503000"_s, u"2502000.sql|P"_s, u"reports.zip|P"_s,
                             u"gsdll32.dll|S|2503000"_s, u"DarumaFrameWork.dll|W"_s,
                             u"libmySQL.dll|P"_s, u"Filavox.zip|W"_s});
        QString erro;
        QVERIFY2(dm.baixaArquivosAtualizacaoNortavo(erro), qPrintable(erro));

        // Rows follow the version, and within one version the order of the list: the four of
        // 2502000 come first, then NorComanda.zip and gsdll32.dll of 2503000. Seven files give six
        // rows, as the script gets none. P leads to the program folder, W to Windows and S to
        // System32.
        const QList<Copia> esperadas{
            {u"reports.zip"_s, u"c:\\nortavo\\dwd\\reports"_s, u"c:\\nortavo\\reports"_s},
            {u"DarumaFrameWork.dll"_s, u"c:\\nortavo\\dwd\\DarumaFrameWork.dll"_s,
             u"C:\\Windows\\DarumaFrameWork.dll"_s},
            {u"libmySQL.dll"_s, u"c:\\nortavo\\dwd\\libmySQL.dll"_s,
             u"c:\\nortavo\\libmySQL.dll"_s},
            {u"Filavox.zip"_s, u"c:\\nortavo\\dwd\\Filavox.zip"_s, u"C:\\Windows\\Filavox.zip"_s},
            {u"NorComanda.zip"_s, u"c:\\nortavo\\dwd\\NorComanda.exe"_s,
             u"c:\\nortavo\\NorComanda.exe"_s},
            {u"gsdll32.dll"_s, u"c:\\nortavo\\dwd\\gsdll32.dll"_s,
             u"C:\\Windows\\System32\\gsdll32.dll"_s},
        };
        QCOMPARE(copias(dm), esperadas);
        // Every source is in place; the scripts stay in dwd for their stage.
        for (const Copia& c : esperadas) QVERIFY2(a->existe(c.origem), qPrintable(c.origem));
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s), QByteArray("programa novo"));
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\reports\\vendas\\pedido.fr3"_s),
                 QByteArray("<layout/>"));
        QVERIFY(a->existe(u"C:\\Nortavo\\dwd\\2502000.sql"_s));
        // A ZIP bound for Windows is copied as it is, so its program must not appear in dwd.
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\Filavox.exe"_s));
        QVERIFY(!a->existe(u"C:\\Nortavo\\Madeirix.exe"_s));

        // The system folder of a 32-bit program on 64-bit Windows.
        QVERIFY(a->host(esperadas.last().destino).endsWith(u"/Windows/SysWOW64/gsdll32.dll"_s));

        // The whole history of the label is compared: it starts at zero and moves once per file,
        // the script included.
        QCOMPARE(a->janela.historicoTextos[u"lblAtuDownload"_s],
                 (QStringList{u"0/7"_s, u"1/7"_s, u"2/7"_s, u"3/7"_s, u"4/7"_s, u"5/7"_s, u"6/7"_s,
                              u"7/7"_s}));
        QVERIFY(dm.gDetalhes.contains(u". 7 arquivos baixados\r\n"_s));
        // Each of the two unpackings is followed by a pause of one second.
        QCOMPARE(a->relogio.dormidoMs(), 2000);
        const QString l = log(*a);
        QVERIFY(l.contains(u"Iniciando o download dos arquivos de atualização."_s));
        QVERIFY(l.contains(
            u"Descompactando arquivo de \"c:\\nortavo\\dwd\\NorComanda.zip\" para \"c:\\nortavo\\dwd\"."_s));
        QVERIFY(l.contains(
            u"Não é do segmento Madeireira, verificando se o arquivo \"c:\\nortavo\\Madeirix.exe\" existe, se existir tenta excluir."_s));
    }

    void pastaDeBeep() {
        auto a = ambiente();
        auto& dm = *a->modulos->dmAtualizador;
        listaParaBaixar(dm, {u"beep.zip|P"_s});
        QString erro;
        QVERIFY2(dm.baixaArquivosAtualizacaoNortavo(erro), qPrintable(erro));
        // The archive already carries its beep folder, so unpacking into dwd yields dwd\beep, and
        // the folder is listed as a single row.
        QCOMPARE(
            copias(dm),
            (QList<Copia>{{u"beep.zip"_s, u"c:\\nortavo\\dwd\\beep"_s, u"c:\\nortavo\\beep"_s}}));
        QCOMPARE(a->le(u"C:\\Nortavo\\dwd\\beep\\beeps\\ok.wav"_s), QByteArray("RIFF"));
    }

    void listaVaziaELimpezaDoModuloMadeireira_data() {
        QTest::addColumn<QString>("segmento");
        QTest::addColumn<bool>("percorrido");
        QTest::addColumn<bool>("fica");
        QTest::newRow("madeireira") << u"Madeireira"_s << false << true;
        // Same outcome with the cursor left past the last row, so the segment must not depend on
        // where earlier code stopped reading.
        QTest::newRow("madeireira, lista percorrida até o fim") << u"Madeireira"_s << true << true;
        QTest::newRow("comércio") << u"Comercio"_s << false << false;
        // Without databases there is no segment, and the module is removed as for any other trade.
        QTest::newRow("sem bancos") << QString() << false << false;
    }
    void listaVaziaELimpezaDoModuloMadeireira() {
        QFETCH(QString, segmento);
        QFETCH(bool, percorrido);
        QFETCH(bool, fica);
        auto a = ambiente(segmento);
        auto& dm = *a->modulos->dmAtualizador;
        // Drops the two rows that ambiente() added.
        if (segmento.isEmpty()) dm.cdsBanco.recria();
        if (percorrido) {
            for (dm.cdsBanco.first(); !dm.cdsBanco.eof(); dm.cdsBanco.next()) {
            }
        }
        a->escreve(u"C:\\Nortavo\\Madeirix.exe"_s, "madeirix");
        listaParaBaixar(dm, {});
        // A leftover from an earlier run: the stage must empty the copy list even when there is
        // nothing to download.
        dm.cdsACopiar.append({u"velho"_s, u"a"_s, u"b"_s});
        QString erro;
        QVERIFY(dm.baixaArquivosAtualizacaoNortavo(erro));
        QCOMPARE(a->janela.textos[u"lblAtuDownload"_s], u"0/0"_s);
        QVERIFY(dm.cdsACopiar.active());
        QCOMPARE(dm.cdsACopiar.recordCount(), size_t(0));
        QCOMPARE(a->existe(u"C:\\Nortavo\\Madeirix.exe"_s), fica);
        QVERIFY(dm.gDetalhes.contains(u". 0 arquivos baixados\r\n"_s));
    }

    void falhas_data() {
        QTest::addColumn<QStringList>("arquivos");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<QStringList>("removidos");  // from dwd
        QTest::addColumn<QStringList>("copias");     // rows left in cdsACopiar
        QTest::addColumn<QString>("contador");
        // The first file is complete, so its row stays and the counter stops at 1/2; only the
        // missing file must be gone from dwd.
        QTest::newRow("segundo arquivo ausente no servidor")
            << QStringList{u"libmySQL.dll|P"_s, u"falta.dll|P"_s} << u"HTTP/1.1 404"_s
            << QStringList{u"falta.dll"_s} << QStringList{u"libmySQL.dll"_s} << u"1/2"_s;
        // The counter moves only after unpacking, so a file that arrived but could not be opened
        // still leaves 0/1. Neither the archive nor a program of that name may remain.
        QTest::newRow("arquivo corrompido")
            << QStringList{u"Quebrado.zip|P"_s}
            << u"\"c:\\nortavo\\dwd\\Quebrado.zip\" não pôde ser aberto como arquivo ZIP"_s
            << QStringList{u"Quebrado.zip"_s, u"Quebrado.exe"_s} << QStringList{} << u"0/1"_s;
        QTest::newRow("módulo sem o seu programa")
            << QStringList{u"Vazio.zip|P"_s}
            << u"O arquivo \"Vazio.zip\" não contém \"Vazio.exe\"."_s
            << QStringList{u"Vazio.zip"_s, u"Vazio.exe"_s} << QStringList{} << u"0/1"_s;
        QTest::newRow("pasta compactada sem a sua pasta")
            << QStringList{u"boletobancario.zip|P"_s}
            << u"O arquivo \"boletobancario.zip\" não contém \"boletobancario\"."_s
            << QStringList{u"boletobancario.zip"_s} << QStringList{} << u"0/1"_s;
        QTest::newRow("destino desconhecido")
            << QStringList{u"libmySQL.dll|X"_s}
            << u"O destino \"X\" do arquivo \"libmySQL.dll\" não é válido"_s << QStringList{}
            << QStringList{} << u"0/1"_s;
        // W is accepted for Filavox.zip in the first test, but not for an archive that unpacks to
        // a folder.
        QTest::newRow("pasta compactada para o Windows")
            << QStringList{u"reports.zip|W"_s}
            << u"O destino \"W\" do arquivo \"reports.zip\" não é válido"_s << QStringList{}
            << QStringList{} << u"0/1"_s;
        // Taken from dwd, this name would lead to C:\Nortavo\Config.ini, which falhas() checks is
        // still there.
        QTest::newRow("nome que sai de dwd")
            << QStringList{u"..\\Config.ini|P"_s} << u"é inválido para download"_s << QStringList{}
            << QStringList{} << u"0/1"_s;
    }
    void falhas() {
        QFETCH(QStringList, arquivos);
        QFETCH(QString, erro);
        QFETCH(QStringList, removidos);
        // This local hides the copias() function, so the names are gathered by hand below.
        QFETCH(QStringList, copias);
        QFETCH(QString, contador);
        auto a = ambiente();
        // ambiente() defaults to Comercio, so a stage that ran to its end would delete this file;
        // its survival proves the early stop.
        a->escreve(u"C:\\Nortavo\\Madeirix.exe"_s, "madeirix");
        auto& dm = *a->modulos->dmAtualizador;
        listaParaBaixar(dm, arquivos);
        QString texto;
        QVERIFY(!dm.baixaArquivosAtualizacaoNortavo(texto));
        QVERIFY2(texto.contains(erro), qPrintable(texto));
        QVERIFY(log(*a).contains(texto));
        for (const QString& r : removidos) {
            QVERIFY2(!a->existe(u"C:\\Nortavo\\dwd\\"_s + r), qPrintable(r));
        }
        QStringList listados;
        for (const auto& c : dm.cdsACopiar.linhas()) listados << c.ARQUIVO;
        QCOMPARE(listados, copias);
        QCOMPARE(a->janela.textos[u"lblAtuDownload"_s], contador);
        // The stage stopped before its end: nothing else was touched.
        QVERIFY(a->existe(u"C:\\Nortavo\\Madeirix.exe"_s));
        QVERIFY(a->existe(u"C:\\Nortavo\\Config.ini"_s));
        QVERIFY(!dm.gDetalhes.contains(u"arquivos baixados"_s));
    }

    void falhaDeDownloadRemoveOArquivoIncompleto() {
        auto a = ambiente();
        auto& dm = *a->modulos->dmAtualizador;
        listaParaBaixar(dm, {u"falta.dll|P"_s});
        QString erro;
        QVERIFY(!dm.baixaArquivosAtualizacaoNortavo(erro));
        // The cleanup is seen through its log line, whose wording says "executável" for a DLL as
        // well.
        QVERIFY(log(*a).contains(
            u"Verificando se existe o executável \"c:\\nortavo\\dwd\\falta.dll\", se existir tenta excluir."_s));
    }

    void pastaDeDownloadAusente() {
        auto a = ambiente();
        // Undoes the folder made by ambiente(). The file is published, so the error can only come
        // from creating it locally.
        QDir(a->host(u"C:\\Nortavo\\dwd"_s)).removeRecursively();
        auto& dm = *a->modulos->dmAtualizador;
        listaParaBaixar(dm, {u"libmySQL.dll|P"_s});
        QString erro;
        QVERIFY(!dm.baixaArquivosAtualizacaoNortavo(erro));
        QVERIFY2(erro.contains(u"Não foi possível criar o arquivo"_s), qPrintable(erro));
        QVERIFY(log(*a).contains(erro));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstEtapaDownload)
#include "tst_etapa_download.moc"
