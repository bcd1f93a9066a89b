// The pending files fetched in the background while the offer is shown,
// against a real vendor server on loopback that writes down every request,
// on real machines: what the run's download stage takes from staging without
// asking the server again, what it refuses and fetches, what a later start
// reuses, and a close while a file is in flight.
#include <QCryptographicHash>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "run/download_antecipado.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray zipDe(const QString& nome, const QByteArray& conteudo) {
    QTemporaryDir pasta;
    gravaArquivo(pasta.path() + u'/' + nome, conteudo);
    QProcess zip;
    zip.setWorkingDirectory(pasta.path());
    zip.start(u"zip"_s, {u"-q"_s, u"-X"_s, u"pacote.zip"_s, nome});
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0) return {};
    QFile f(pasta.path() + u"/pacote.zip"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kStaging = u"C:\\Nortavo\\antecipado\\"_s;
const QString kDwd = u"C:\\Nortavo\\dwd\\"_s;

}  // namespace

class TstDownloadAntecipado : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    QTemporaryDir registro;
    std::unique_ptr<ServidorHttp> servidor;
    QHash<QString, QByteArray> publicados;

    QString caminhoRegistro() const { return registro.path() + u"/pedidos.txt"_s; }

    void publica(const QString& arquivo, const QByteArray& conteudo) {
        QVERIFY(!conteudo.isEmpty());
        publicados[arquivo] = conteudo;
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/"_s + arquivo, conteudo);
    }

    // The names the server was asked for since the last call; in `faixas`,
    // "NOME Range" for each request that carried a Range.
    QStringList pedidos(QStringList* faixas = nullptr) {
        QFile f(caminhoRegistro());
        QStringList nomes;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QString& l :
                 QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
                const QString nome = l.section(u'\t', 0, 0).section(u'/', -1);
                const QString faixa = l.section(u'\t', 1, 1);
                nomes << nome;
                if (faixas && faixa != u"-"_s) *faixas << nome + u' ' + faixa;
            }
            f.close();
            f.remove();
        }
        nomes.sort();
        return nomes;
    }

    // A 64-bit machine in `raiz` whose vendor is the test's server, reached
    // through `modo`; its download list holds a module archive and a library
    // with the digest and size of a signed manifest, and a script without.
    std::unique_ptr<Ambiente> ambiente(const QString& raiz, const QString& extra = {},
                                       const QString& modo = {}) {
        Ambiente::Opcoes o;
        if (!QFile::exists(raiz + u"/machine.ini"_s)) {
            QDir().mkpath(raiz + u"/drive_c/Nortavo"_s);
            gravaArquivo(raiz + u"/machine.ini"_s,
                         "[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n");
        }
        o.raizExistente = raiz;
        auto a = std::make_unique<Ambiente>(o);
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url(modo) +
                    u"\r\nTempoLimiteDownload=600\r\n"_s + extra)
                       .toUtf8());
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        QDir().mkpath(a->host(u"C:\\Windows\\SysWOW64"_s));
        auto& dm = *a->modulos->dmAtualizador;
        dm.logAtualizacao(u"início"_s, 0);
        dm.cdsBanco.recria();
        dm.cdsBanco.append({u"nortavo_loja"_s, 1, u"Comercio"_s});
        dm.cdsVerArquivos.recria();
        const auto assinado = [&](int ver, const QString& nome, const QString& destino) {
            const QByteArray& c = publicados[nome];
            dm.cdsVerArquivos.append(
                {ver, nome, 100, destino,
                 QString::fromLatin1(
                     QCryptographicHash::hash(c, QCryptographicHash::Sha256).toHex()),
                 c.size()});
        };
        assinado(2503000, u"NorComanda.zip"_s, u"P"_s);
        dm.cdsVerArquivos.append({2502000, u"2502000.sql"_s, 100, u"P"_s});
        assinado(2502000, u"gsdll32.dll"_s, u"S"_s);
        dm.gTotalArquivosDownload = 3;
        pedidos();
        return a;
    }

    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    static void baixaEmSegundoPlano(Ambiente& a) {
        a.modulos->downloadAntecipado->inicia();
        a.modulos->downloadAntecipado->aguardaConclusao();
    }

    // The run's download stage, and what an administrator sees of it.
    static void etapa(Ambiente& a) {
        QString erro;
        QVERIFY2(a.modulos->dmAtualizador->baixaArquivosAtualizacaoNortavo(erro), qPrintable(erro));
        QCOMPARE(a.janela.historicoTextos.value(u"lblAtuDownload"_s),
                 (QStringList{u"0/3"_s, u"1/3"_s, u"2/3"_s, u"3/3"_s}));
        QStringList copias;
        for (const auto& c : a.modulos->dmAtualizador->cdsACopiar.linhas())
            copias << c.ARQUIVO + u':' + c.ORIGEM + u'>' + c.DESTINO;
        QCOMPARE(
            copias,
            (QStringList{
                u"gsdll32.dll:c:\\nortavo\\dwd\\gsdll32.dll>C:\\Windows\\System32\\gsdll32.dll"_s,
                u"NorComanda.zip:c:\\nortavo\\dwd\\NorComanda.exe>c:\\nortavo\\NorComanda.exe"_s}));
        QCOMPARE(a.le(kDwd + u"gsdll32.dll"_s), QByteArray("ghostscript"));
        QCOMPARE(a.le(kDwd + u"NorComanda.exe"_s), QByteArray("programa novo"));
        QCOMPARE(a.le(kDwd + u"2502000.sql"_s), QByteArray("update tabver set VER = VER;\n"));
        QVERIFY(a.modulos->dmAtualizador->gDetalhes.contains(u"3 arquivos baixados"_s));
        // Nothing in staging is of use once the stage has every file.
        QVERIFY(!a.existe(u"C:\\Nortavo\\antecipado"_s));
    }

private slots:
    void initTestCase() {
        publica(u"NorComanda.zip"_s, zipDe(u"NorComanda.exe"_s, "programa novo"));
        publica(u"2502000.sql"_s, "update tabver set VER = VER;\n");
        publica(u"gsdll32.dll"_s, "ghostscript");
        publica(u"Grande.bin"_s, QByteArray(4 << 20, 'g'));
        qputenv("SERVIDOR_HTTP_REGISTRO", caminhoRegistro().toUtf8());
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        qunsetenv("SERVIDOR_HTTP_REGISTRO");
        QVERIFY(servidor->porta() > 0);
    }

    // The files come while the offer is shown and the stage takes them
    // without asking the server again; switched off, the stage fetches them
    // as it always did. Either way the stage's texts and list are the same.
    void arquivosAntecipadosSaoTomadosPelaEtapa_data() {
        QTest::addColumn<QString>("ajuste");
        QTest::addColumn<QStringList>("pedidosAntes");
        QTest::addColumn<QStringList>("pedidosNaEtapa");
        const QStringList todos{u"2502000.sql"_s, u"NorComanda.zip"_s, u"gsdll32.dll"_s};
        QTest::newRow("ligado por padrão") << QString() << todos << QStringList();
        QTest::newRow("DownloadAntecipado=1")
            << u"DownloadAntecipado=1\r\n"_s << todos << QStringList();
        QTest::newRow("DownloadAntecipado=0")
            << u"DownloadAntecipado=0\r\n"_s << QStringList() << todos;
    }
    void arquivosAntecipadosSaoTomadosPelaEtapa() {
        QFETCH(QString, ajuste);
        QFETCH(QStringList, pedidosAntes);
        QFETCH(QStringList, pedidosNaEtapa);
        QTemporaryDir raiz;
        auto a = ambiente(raiz.path(), ajuste);
        a->janela.paginas[u"ntbStatus"_s] = u"pageVazia"_s;
        baixaEmSegundoPlano(*a);
        QCOMPARE(pedidos(), pedidosAntes);
        const bool ligado = !pedidosAntes.isEmpty();
        QCOMPARE(log(*a).contains(u"Download antecipado concluído"_s), ligado);
        if (ligado) {
            qWarning() << a->janela.historicoTextos[u"lblProgresso"_s];
            QCOMPARE(a->janela.paginas[u"ntbStatus"_s], u"pageBarraProgresso"_s);
            QCOMPARE(a->janela.textos[u"lblProgresso"_s], u"Download antecipado concluído"_s);
            QVERIFY(a->janela.historicoTextos[u"lblProgresso"_s].first().startsWith(
                u"Baixando antecipadamente: 0 de 0 MB"_s));
            QCOMPARE(a->le(kStaging + u"gsdll32.dll"_s), QByteArray("ghostscript"));
        } else {
            QCOMPARE(a->janela.paginas[u"ntbStatus"_s], u"pageVazia"_s);
            QVERIFY(!a->existe(u"C:\\Nortavo\\antecipado"_s));
        }
        etapa(*a);
        QCOMPARE(pedidos(), pedidosNaEtapa);
    }

    // A staged file that no longer is what the transfer wrote is refused,
    // deleted and fetched again; the others are still taken.
    void arquivoAlteradoNoStagingEBaixadoDeNovo_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("tamanho errado") << u"gsdll32.dll"_s << QByteArray("ghostscript!")
                                        << u"tem 12 bytes, e o fornecedor publicou 11 bytes"_s;
        QTest::newRow("SHA-256 errado")
            << u"gsdll32.dll"_s << QByteArray("ghostscripT") << u"tem o SHA-256 "_s;
        QTest::newRow("sem SHA-256 publicado")
            << u"2502000.sql"_s << QByteArray("drop database nortavo_loj;\n")
            << u"não tem SHA-256 publicado e não foi baixado por inteiro neste início"_s;
        QTest::newRow("ausente") << u"gsdll32.dll"_s << QByteArray() << QString();
    }
    void arquivoAlteradoNoStagingEBaixadoDeNovo() {
        QFETCH(QString, arquivo);
        QFETCH(QByteArray, conteudo);
        QFETCH(QString, motivo);
        QTemporaryDir raiz;
        auto a = ambiente(raiz.path());
        baixaEmSegundoPlano(*a);
        pedidos();
        const QString caminho = a->host(kStaging + arquivo);
        QFile::remove(caminho);
        if (!conteudo.isEmpty()) gravaArquivo(caminho, conteudo);
        etapa(*a);
        QCOMPARE(pedidos(), QStringList{arquivo});
        if (!motivo.isEmpty()) {
            QVERIFY2(log(*a).contains(u"O arquivo \"%1\" baixado antecipadamente %2"_s.arg(
                         pastaAntecipado() + u'\\' + arquivo, motivo)),
                     qPrintable(log(*a)));
        }
    }

    // Closing the window with a file in flight stops the transfer there and
    // keeps what arrived; the next start continues that file from there with
    // one request for the rest, reuses what is complete after checking it,
    // fetches what is missing, and the stage takes them all.
    void fecharDuranteODownloadEIniciarDeNovo() {
        QTemporaryDir raiz;
        // The first request of the large file stops at its half and then
        // sends nothing; later ones are answered whole.
        const QString modo = u"travar=Grande.bin,50,1"_s;
        {
            auto a = ambiente(raiz.path(), {}, modo);
            auto& dm = *a->modulos->dmAtualizador;
            dm.cdsVerArquivos.append({2503000, u"Grande.bin"_s, 4 << 20, u"P"_s});
            const QString parcial = a->host(kStaging + u"Grande.bin.baixando"_s);
            a->modulos->downloadAntecipado->inicia();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(parcial).size() == (2 << 20), 60000);
            QVERIFY(a->modulos->downloadAntecipado->emAndamento());
            // The status line while it waits: what arrived of all, and the rate
            // of this start's transfer (2 MiB in 2 s of the machine's clock).
            a->relogio.avanca(std::chrono::seconds(2));
            QTRY_COMPARE_WITH_TIMEOUT(a->janela.textos[u"lblProgresso"_s],
                                      u"Baixando antecipadamente: 2 de 4 MB (1,0 MB/s)"_s, 2000);
            QCOMPARE(a->janela.paginas[u"ntbStatus"_s], u"pageBarraProgresso"_s);
            // What the window's close does before the modules go.
            a->modulos->downloadAntecipado->para();
            QVERIFY(!a->modulos->downloadAntecipado->emAndamento());
            QCOMPARE(QFileInfo(parcial).size(), qint64(2 << 20));
            const QString texto = log(*a);
            QVERIFY(texto.contains(
                u"Download antecipado interrompido; o que já foi baixado fica em \"c:\\nortavo\\antecipado\"."_s));
            QVERIFY(!texto.contains(u"Download antecipado concluído"_s));
            QVERIFY(texto.contains(u"O arquivo \"gsdll32.dll\" foi baixado antecipadamente."_s));
        }
        // A file of the earlier start that was changed since is not trusted.
        QByteArray alterado = publicados[u"NorComanda.zip"_s];
        alterado[10] = static_cast<char>(alterado[10] ^ 0x01);
        gravaArquivo(raiz.path() + u"/drive_c/Nortavo/antecipado/NorComanda.zip"_s, alterado);
        // A file of an offer that no longer lists it.
        gravaArquivo(raiz.path() + u"/drive_c/Nortavo/antecipado/Velho.zip"_s, "velho");
        auto a = ambiente(raiz.path(), {}, modo);
        a->modulos->dmAtualizador->cdsVerArquivos.append(
            {2503000, u"Grande.bin"_s, 4 << 20, u"P"_s});
        baixaEmSegundoPlano(*a);
        // The library kept complete and matching is not asked for again; the
        // script, without a digest to check it by, is.
        QStringList faixas;
        QCOMPARE(pedidos(&faixas),
                 (QStringList{u"2502000.sql"_s, u"Grande.bin"_s, u"NorComanda.zip"_s}));
        QCOMPARE(faixas, QStringList{u"Grande.bin bytes=2097152-"_s});
        const QString texto = log(*a);
        QVERIFY(texto.contains(
            u"O arquivo \"gsdll32.dll\" guardado de um início anterior confere com o publicado pelo fornecedor e não será baixado de novo."_s));
        QVERIFY(texto.contains(
            u"O arquivo \"NorComanda.zip\" guardado de um início anterior não é o publicado pelo fornecedor: tem o SHA-256 "_s));
        QVERIFY(texto.contains(u"Download antecipado concluído"_s));
        QVERIFY(!a->existe(kStaging + u"Grande.bin.baixando"_s));
        QVERIFY(!a->existe(kStaging + u"Grande.bin.baixando.retomada"_s));
        QCOMPARE(a->le(kStaging + u"Grande.bin"_s), publicados[u"Grande.bin"_s]);
        QVERIFY(!a->existe(kStaging + u"Velho.zip"_s));
        a->modulos->dmAtualizador->gTotalArquivosDownload = 4;
        QString erro;
        QVERIFY2(a->modulos->dmAtualizador->baixaArquivosAtualizacaoNortavo(erro),
                 qPrintable(erro));
        QCOMPARE(pedidos(), QStringList());
        QCOMPARE(a->le(kDwd + u"Grande.bin"_s), publicados[u"Grande.bin"_s]);
        QCOMPARE(a->le(kDwd + u"NorComanda.exe"_s), QByteArray("programa novo"));
    }

    // The run's download stage stops the background transfer with a file in
    // flight: the stage goes on from the part staging holds, asking only for
    // the rest, and installs the whole file; a part joined to bytes that are
    // not the published file is refused and the file fetched whole.
    void etapaContinuaOArquivoEmAndamento_data() {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<qint64>("parte");
        QTest::addColumn<bool>("alteraParte");
        QTest::newRow("parte íntegra") << u"travar=Grande.bin,25,1"_s << qint64(1 << 20) << false;
        QTest::newRow("parte alterada") << u"travar=Grande.bin,75,1"_s << qint64(3 << 20) << true;
    }
    void etapaContinuaOArquivoEmAndamento() {
        QFETCH(QString, modo);
        QFETCH(qint64, parte);
        QFETCH(bool, alteraParte);
        QTemporaryDir raiz;
        auto a = ambiente(raiz.path(), {}, modo);
        auto& dm = *a->modulos->dmAtualizador;
        const QByteArray& grande = publicados[u"Grande.bin"_s];
        dm.cdsVerArquivos.append(
            {2503000, u"Grande.bin"_s, 4 << 20, u"P"_s,
             QString::fromLatin1(
                 QCryptographicHash::hash(grande, QCryptographicHash::Sha256).toHex()),
             grande.size()});
        dm.gTotalArquivosDownload = 4;
        const QString parcial = a->host(kStaging + u"Grande.bin.baixando"_s);
        a->modulos->downloadAntecipado->inicia();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(parcial).size() == parte, 60000);
        if (alteraParte) {
            // The disk or another program changed what arrived.
            QFile f(parcial);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(100);
            f.write("x");
        }
        pedidos();
        QString erro;
        QVERIFY2(dm.baixaArquivosAtualizacaoNortavo(erro), qPrintable(erro));
        QStringList vistas;
        // The part is continued; a bad one is fetched once more, whole.
        QCOMPARE(pedidos(&vistas), alteraParte ? (QStringList{u"Grande.bin"_s, u"Grande.bin"_s})
                                               : QStringList{u"Grande.bin"_s});
        QCOMPARE(vistas, QStringList{u"Grande.bin bytes=%1-"_s.arg(parte)});
        QCOMPARE(a->le(kDwd + u"Grande.bin"_s), grande);
        QVERIFY(!a->existe(kDwd + u"Grande.bin.retomada"_s));
        QVERIFY(!a->existe(u"C:\\Nortavo\\antecipado"_s));
        const QString texto = log(*a);
        QVERIFY2(
            texto.contains(
                u"O download antecipado do arquivo \"Grande.bin\" ficou incompleto; o download continua de onde ele parou."_s),
            qPrintable(texto));
        QCOMPARE(
            texto.contains(
                u"não confere com o publicado pelo fornecedor; o download recomeça do início."_s),
            alteraParte);
        QVERIFY(
            texto.contains(u"O arquivo \"Grande.bin\" confere com o publicado pelo fornecedor."_s));
    }
};

QTEST_GUILESS_MAIN(TstDownloadAntecipado)
#include "tst_download_antecipado.moc"
