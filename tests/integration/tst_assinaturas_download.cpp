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
#include "transfer/assinatura.h"

using namespace Qt::StringLiterals;

namespace {

// This name goes into the SQL texts without quotes, so it must stay a plain identifier.
// initTestCase creates the database and cleanupTestCase drops it.
const QString kBanco = u"assinatura_loja"_s;

}  // namespace

// The vendor's folder, its key, the server and the company database are shared by all the tests,
// while each test builds a machine of its own. A test may therefore leave its machine in any
// state, but what it changes in the vendor's two manifests has to be undone by cleanup().
class TstAssinaturasDownload : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    // Kept apart from the vendor's folder, so the server does not serve the private key.
    QTemporaryDir chaves;
    // chave is the path of the private key file; publica is the text of the public key, as printed
    // by the tool and written to ChavesPublicas.
    QString chave, publica;
    // Declared after vendedor, so it is destroyed before the folder it serves is removed.
    std::unique_ptr<ServidorHttp> servidor;
    // The vendor's manifests as published, put back after each test.
    QMap<QString, QByteArray> publicados;

    QString upd(const QString& arquivo) const {
        return vendedor.path() + u"/Nortavo/upd/"_s + arquivo;
    }

    // A machine of its own whose database service is the test run's server.
    std::unique_ptr<Ambiente> instalacao(const QString& modo) {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n"_s;
        auto a = std::make_unique<Ambiente>(o);
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        // A marker instead of a real program: the tests compare these bytes later to show that the
        // download stage left the installed file alone.
        a->escreve(u"C:\\Nortavo\\NorComanda.exe"_s, "programa instalado");
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        QDir().mkpath(a->host(u"C:\\Windows\\System32"_s));
        // The ini names the server's socket, so it is in place before the connection is opened
        // below. With no other server given, it reads servidor, which must already exist.
        configura(*a, modo);
        auto& dm = *a->modulos->DM;
        dm.FDConnection.Params[u"Server"_s] = u"LocalHost"_s;
        // Connects to the server's own database because initTestCase calls this before kBanco
        // exists. For the same reason the statements name each table with its database.
        dm.FDConnection.Params[u"Database"_s] = u"mysql"_s;
        dm.FDConnection.setConnected(true);
        return a;
    }

    // Writes the whole ini again, so a second call on the same machine moves it to another server
    // mode, as between a refused start and the next one. A null outro means the shared server.
    void configura(Ambiente& a, const QString& modo, const QString& exigir = u"1"_s,
                   const ServidorHttp* outro = nullptr) {
        a.escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                  (u"[MYSQL]\r\nSocket="_s + QStringLiteral(PASTA_MUNDO_TESTE) +
                   u"/run/mysql.sock\r\n[ATUALIZADOR]\r\nUrlDownload="_s +
                   (outro ? outro : servidor.get())->url(modo) + u"\r\nChavesPublicas="_s +
                   publica + u"\r\nExigirAssinatura="_s + exigir + u"\r\n"_s)
                      .toUtf8());
    }

    // One start up to the end of the download stage.
    static bool baixa(Ambiente& a, QString& erro) {
        // Runs the steps in the order they depend on each other: fetch the manifest, read it into
        // the datasets, then download what it lists. A manifest with nothing pending also gives
        // false, without a reason set here, which is why the tests check the text of erro as well
        // as the result.
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        // Tests call this twice on one machine, so the company list is rebuilt each time to hold
        // the single test database.
        atu.cdsBanco.recria();
        atu.cdsBanco.append({kBanco, 1, u"Comercio"_s});
        erro.clear();
        bool pendente = false;
        if (!atu.baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0)) return false;
        if (!atu.processaXMLNortavo(pendente, erro)) return false;
        if (!pendente) return false;
        return atu.baixaArquivosAtualizacaoNortavo(erro);
    }

    // Keeps the order of the dataset's rows, which one test compares exactly.
    static QStringList copias(Ambiente& a) {
        QStringList l;
        for (const auto& c : a.modulos->dmAtualizador->cdsACopiar.linhas()) l << c.ARQUIVO;
        return l;
    }

    static QString log(Ambiente& a) {
        // Decoded as Latin-1, so the accented reasons the tests look for match only if the log is
        // written in that encoding.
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
        chave = chaves.filePath(u"fornecedor"_s);
        const Saida k = roda(QStringLiteral(PASTA_BIN "/nortavo-assina"), {u"chave"_s, chave});
        QVERIFY2(k.ok, qPrintable(k.texto));
        publica = k.texto.trimmed();
        // Set before the script runs, since a child process inherits the environment as it is when
        // it starts.
        qputenv("NORTAVO_ASSINA", PASTA_BIN "/nortavo-assina");
        const Saida s = roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"),
                                         vendedor.path(), u"--chave"_s, chave});
        QVERIFY2(s.ok, qPrintable(s.texto));
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        // Keeps four files, the two manifests and the signature of each, for cleanup() to write
        // back.
        for (const QString& nome : {u"atualizador.xml"_s, u"nvtrrupd00.xml"_s}) {
            for (const QString& arquivo : {nome, nome + u".sig"_s}) {
                QFile f(upd(arquivo));
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(arquivo));
                publicados.insert(arquivo, f.readAll());
            }
        }
        auto a = instalacao({});
        // A run cut before cleanupTestCase leaves the database behind, and creating it again would
        // then fail.
        sql(*a, u"drop database if exists "_s + kBanco);
        sql(*a, u"create database "_s + kBanco);
        // Copies the structure without the rows, so nortavo_loja must already exist on the test
        // server.
        sql(*a, u"create table %1.tabver like nortavo_loja.tabver"_s.arg(kBanco));
        sql(*a, u"create table %1.tabdollar like nortavo_loja.tabdollar"_s.arg(kBanco));
        sql(*a,
            u"insert into %1.tabdollar (HANDLE, SEGMENTO_EMPRESA) values (11111, 'Comercio')"_s.arg(
                kBanco));
        // The installed version, 2501000, is below 3240000, the number in the release's script
        // name, so the release counts as pending.
        sql(*a,
            u"insert into %1.tabver (VER, ATU, BAIXADA, VERFORM) values "
            u"(2501000, 1, 1, '25.01.000')"_s.arg(kBanco));
    }

    void cleanup() {
        // Also brings back a signature that a test deleted. Files other than the manifests and
        // their signatures are not restored.
        for (auto it = publicados.cbegin(); it != publicados.cend(); ++it) {
            gravaArquivo(upd(it.key()), it.value());
        }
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
        // The manifest itself arrives intact, so its signature is accepted and the refusal comes
        // from comparing the file's SHA-256.
        auto a = instalacao(u"adulterar="_s + arquivo);
        QString erro;
        QVERIFY(!baixa(*a, erro));
        // Ends just before the digest, whose value depends on the build of the file.
        const QString motivo =
            u"O arquivo \"%1\" baixado não é o publicado pelo fornecedor: tem o SHA-256 "_s.arg(
                arquivo);
        QVERIFY2(erro.startsWith(motivo), qPrintable(erro));
        QVERIFY(log(*a).contains(motivo));
        // Nothing of it to unpack, run or install.
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\"_s + arquivo));
        QVERIFY(!copias(*a).contains(arquivo));
        // The archive unpacks to this program, so its absence shows that the check came before the
        // unpacking.
        if (arquivo == u"NorComanda.zip"_s) {
            QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s));
        }
        if (arquivo == u"reports.zip"_s) QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\reports"_s));
        QCOMPARE(a->le(u"C:\\Nortavo\\NorComanda.exe"_s), QByteArray("programa instalado"));

        // Changes the ini alone: the machine keeps the dwd folder as the refused start left it, so
        // this also proves that nothing there blocks the next one.
        configura(*a, {});
        QVERIFY2(baixa(*a, erro), qPrintable(erro + log(*a)));
        // The script is not in this list because it is run, not copied; it is looked for in dwd
        // below.
        QCOMPARE(copias(*a),
                 (QStringList{u"reports.zip"_s, u"apiMerchant.dll"_s, u"NorComanda.zip"_s}));
        QVERIFY(a->existe(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s));
        QVERIFY(a->existe(u"C:\\Nortavo\\dwd\\nortavo3240000.sql"_s));
        QVERIFY(a->le(u"C:\\Nortavo\\Assinaturas.ini"_s).contains("Publicacao=1"));
    }

    // Each way the update manifest can be false: nothing of it is taken,
    // nothing is downloaded and the manifest is deleted from dwd. The next
    // start, after the vendor publishes its release again, goes through.
    void manifestoRecusado_data() {
        QTest::addColumn<QString>("modo");         // of the server
        QTest::addColumn<QString>("exigir");       // ExigirAssinatura
        QTest::addColumn<QByteArray>("registro");  // Assinaturas.ini before the start
        QTest::addColumn<QString>("alteracao");    // of the vendor's folder
        QTest::addColumn<bool>("expirado");        // the machine's clock past the expiry
        QTest::addColumn<QString>("motivo");
        // The signature was made over the published bytes, so one changed byte is enough to break
        // it.
        QTest::newRow("adulterado")
            << u"adulterar=nvtrrupd00.xml"_s << u"1"_s << QByteArray() << QString() << false
            << u"A assinatura do arquivo \"nvtrrupd00.xml\" não confere"_s;
        // The signature is good in itself, but its key is not the one in ChavesPublicas.
        QTest::newRow("assinado por outra chave")
            << QString() << u"1"_s << QByteArray() << u"outra chave"_s << false
            << u"O arquivo \"nvtrrupd00.xml\" foi assinado por uma chave desconhecida"_s;
        QTest::newRow("SHA-256 que não é hexadecimal")
            << QString() << u"1"_s << QByteArray() << u"sha256"_s << false
            << u"do arquivo \"NorComanda.zip\" em \"nvtrrupd00.xml\" não é válido (64 dígitos hexadecimais)"_s;
        // The machine has recorded number 2 and the folder still offers number 1, an older release
        // with a good signature.
        QTest::newRow("publicação antiga repetida")
            << QString() << u"1"_s << QByteArray("[nvtrrupd00.xml]\r\nPublicacao=2\r\n")
            << QString() << false
            << u"O arquivo \"nvtrrupd00.xml\" é uma publicação antiga do fornecedor (número 1; este computador já aceitou o número 2)"_s;
        QTest::newRow("expirado") << QString() << u"1"_s << QByteArray() << QString() << true
                                  << u"O arquivo \"nvtrrupd00.xml\" do fornecedor expirou"_s;
        // The pin is the vendor's: atualizador.xml accepted signed is enough.
        QTest::newRow("assinatura removida depois de fixada")
            << QString() << u"0"_s << QByteArray("[atualizador.xml]\r\nPublicacao=1\r\nChave=x\r\n")
            << u"sem sig"_s << false
            << u"O arquivo \"nvtrrupd00.xml\" não tem a assinatura do fornecedor"_s;
        QTest::newRow("sig enorme")
            << QString() << u"1"_s << QByteArray() << u"sig enorme"_s << false
            << u"A assinatura \"nvtrrupd00.xml.sig\" não é uma assinatura válida"_s;
    }
    void manifestoRecusado() {
        QFETCH(QString, modo);
        QFETCH(QString, exigir);
        QFETCH(QByteArray, registro);
        QFETCH(QString, alteracao);
        QFETCH(bool, expirado);
        QFETCH(QString, motivo);
        if (alteracao == u"outra chave"_s) {
            const QString outra = chaves.filePath(u"outra"_s);
            QFile::remove(outra);
            QFile::remove(outra + u".pub"_s);
            QVERIFY(roda(QStringLiteral(PASTA_BIN "/nortavo-assina"), {u"chave"_s, outra}).ok);
            // Signs the same folder again with the second key, replacing the manifests'
            // signatures.
            const Saida s = roda(QStringLiteral(PASTA_BIN "/nortavo-assina"),
                                 {u"publica"_s, vendedor.path(), outra});
            QVERIFY2(s.ok, qPrintable(s.texto));
        } else if (alteracao == u"sha256"_s) {
            // Signed as it is, so that only the value itself is wrong.
            QByteArray xml = publicados.value(u"nvtrrupd00.xml"_s);
            const qsizetype nome = xml.indexOf("<NOME>NorComanda.zip</NOME>");
            QVERIFY(nome > 0);
            // Searching from the module's name finds its own digest and not another file's; the 8
            // skips the tag <SHA256>. Replacing 64 characters with 64 keeps the XML's length, and
            // z is no hexadecimal digit.
            const qsizetype i = xml.indexOf("<SHA256>", nome) + 8;
            xml.replace(i, 64, QByteArray(64, 'z'));
            gravaArquivo(upd(u"nvtrrupd00.xml"_s), xml);
            QFile f(chave);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The secret is the second field of the key file, in base64. Signing the altered
            // manifest here lets it pass the signature check and reach the check of the value.
            const QByteArray secreta =
                QByteArray::fromBase64(f.readAll().trimmed().split(' ').value(1));
            gravaArquivo(upd(u"nvtrrupd00.xml.sig"_s), arquivoDeAssinatura(xml, secreta));
        } else if (alteracao == u"sem sig"_s) {
            QVERIFY(QFile::remove(upd(u"nvtrrupd00.xml.sig"_s)));
        } else if (alteracao == u"sig enorme"_s) {
            // 2 << 20 is 2097152 bytes, far more than a signature needs.
            gravaArquivo(upd(u"nvtrrupd00.xml.sig"_s), QByteArray(2 << 20, 'A'));
        }
        auto a = instalacao(modo);
        // instalacao wrote the ini with signatures required; this call puts in the row's own
        // value.
        configura(*a, modo, exigir);
        // A null array means no file at all, as on a machine that has not accepted a release yet.
        if (!registro.isNull()) a->escreve(u"C:\\Nortavo\\Assinaturas.ini"_s, registro);
        if (expirado) a->relogio.define(std::chrono::system_clock::now() + std::chrono::days(400));
        QString erro;
        QVERIFY(!baixa(*a, erro));
        QVERIFY2(erro.contains(motivo), qPrintable(erro));
        QVERIFY(log(*a).contains(motivo));
        // Empty datasets show that the manifest was refused before any of its rows were taken.
        QCOMPARE(a->modulos->dmAtualizador->cdsVerArquivos.recordCount(), size_t(0));
        QCOMPARE(a->modulos->dmAtualizador->cdsVer.recordCount(), size_t(0));
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s));
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\NorComanda.zip"_s));
        QVERIFY(copias(*a).isEmpty());
        QCOMPARE(a->le(u"C:\\Nortavo\\NorComanda.exe"_s), QByteArray("programa instalado"));

        // The vendor's next release, from its real server.
        cleanup();
        // cleanup() put release 1 back, so signing again publishes number 2 in every row. The
        // machine that had already recorded 2 accepts it, since an equal number is not older.
        const Saida s = roda(QStringLiteral(PASTA_BIN "/nortavo-assina"),
                             {u"publica"_s, vendedor.path(), chave});
        QVERIFY2(s.ok, qPrintable(s.texto));
        // Without this the machine set 400 days ahead would find the new release expired too.
        a->relogio.define(std::chrono::system_clock::now());
        configura(*a, {}, exigir);
        QVERIFY2(baixa(*a, erro), qPrintable(erro + log(*a)));
        QVERIFY(copias(*a).contains(u"NorComanda.zip"_s));
        QVERIFY(a->le(u"C:\\Nortavo\\Assinaturas.ini"_s).contains("Publicacao=2"));
    }

    // A vendor that does not sign: each start takes its files as before and
    // says in the log that they were not verified; nothing is pinned.
    void fornecedorSemAssinatura() {
        QTemporaryDir semAssinatura;
        const Saida s = roda(
            u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), semAssinatura.path()});
        QVERIFY2(s.ok, qPrintable(s.texto));
        QVERIFY(!QFile::exists(semAssinatura.path() + u"/Nortavo/upd/nvtrrupd00.xml.sig"_s));
        ServidorHttp outro(semAssinatura.path());
        auto a = instalacao({});
        const QString aviso = u"Os arquivos de \"nvtrrupd00.xml\" não foram verificados"_s;
        for (int inicio = 1; inicio <= 2; ++inicio) {
            // Replaces the settings from instalacao, which point to the signing vendor and require
            // a signature.
            configura(*a, {}, u"0"_s, &outro);
            QString erro;
            QVERIFY2(baixa(*a, erro), qPrintable(erro + log(*a)));
            // The first start unpacked the module archive; the second finds it.
            QVERIFY(a->existe(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s));
            QVERIFY2(log(*a).contains(aviso), qPrintable(QString::number(inicio)));
        }
        // A record here would pin the vendor, and its next unsigned manifest would be refused even
        // with ExigirAssinatura=0, as a row of manifestoRecusado shows.
        QVERIFY(!a->existe(u"C:\\Nortavo\\Assinaturas.ini"_s));
    }
};

// Runs the tests on a core application, with no display needed. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstAssinaturasDownload)
#include "tst_assinaturas_download.moc"
