// Signed releases on real parts: keys and signatures made by the vendor's own
// tool (nortavo-assina), the vendor's folder on a loopback HTTP server that
// can tamper one byte of one file, and the updater replacing itself on a
// machine. A refused release leaves the installation as it was, and the next
// start with the vendor's real files goes through.
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "processo_teste.h"
#include "transfer/assinatura.h"

using namespace Qt::StringLiterals;

namespace {

// PASTA_BIN has to come from the build as a string literal, because it is pasted to the tool's
// name at compile time inside QStringLiteral.
const QString kFerramenta = QStringLiteral(PASTA_BIN "/nortavo-assina");

// A file that cannot be opened gives the same empty array as an empty file, without failing the
// test.
QByteArray leHost(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The archive is made in a temporary folder with zip running inside it, so the entry is stored
// under its bare name. The bytes are read before the folder is deleted on return, and a zip that
// did not run gives an empty array.
QByteArray zipCom(const QString& nome, const QByteArray& conteudo) {
    QTemporaryDir pasta;
    gravaArquivo(pasta.filePath(nome), conteudo);
    QProcess zip;
    zip.setWorkingDirectory(pasta.path());
    zip.start(u"zip"_s, {u"-q"_s, u"-X"_s, u"r.zip"_s, nome});
    zip.waitForFinished(30000);
    return leHost(pasta.filePath(u"r.zip"_s));
}

// The memo is one text with CRLF between lines. Blank lines are dropped, and a window that never
// set memErros gives an empty list.
QStringList linhasMemo(const JanelaGravadora& j) {
    return j.textos.value(u"memErros"_s).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

}  // namespace

// The key pairs are the only state the tests share, and initTestCase makes them before any test
// runs. Each test builds its own vendor folder, and those that start the updater their own server
// and machine too, so tests do not depend on each other's order.
class TstAssinaturas : public QObject {
    Q_OBJECT

    QTemporaryDir chaves;
    // Both files live in chaves, which is deleted with the test object.
    QString chave, outraChave;  // secret key files
    // The matching public keys as the base64 text the tool prints, ready to be put after
    // ChavesPublicas= in Atualizador.ini.
    QString publica, outraPublica;

    static Saida ferramenta(const QStringList& args) { return roda(kFerramenta, args); }

    // A release of the updater itself: atualizador.xml announcing a newer
    // version and its Renovix.zip, signed with `segredo` (unsigned when empty).
    static void lancaAtualizador(const QString& raiz, const QString& segredo) {
        gravaArquivo(raiz + u"/Nortavo/upd/atualizador.xml"_s,
                     "<?xml version=\"1.0\"?>\n<ATUALIZADOR>\n  <Versao>9.9.9.9</Versao>\n"
                     "</ATUALIZADOR>\n");
        // The package has to be in place before the tool runs, because signing records its size
        // and SHA-256 in the manifest. Changing it afterwards makes it differ from what was
        // published.
        gravaArquivo(raiz + u"/Nortavo/upd/Renovix.zip"_s,
                     zipCom(u"Atualizador.exe"_s, "atualizador novo"));
        // With an empty segredo nothing is deleted: a .sig left by an earlier call stays beside
        // the rewritten manifest, so a caller that wants a truly unsigned release over a signed
        // one removes that file itself.
        if (!segredo.isEmpty()) {
            const Saida s = ferramenta({u"publica"_s, raiz, segredo});
            QVERIFY2(s.ok, qPrintable(s.texto));
        }
    }

    // Builds a machine with the old updater installed and configured for the given server. A null
    // ini means the vendor's real key is trusted. Any other value, even an empty one, is written
    // as it is and replaces that line, so it must bring its own ChavesPublicas if a key is to be
    // trusted.
    std::unique_ptr<Ambiente> instalacao(const QString& url, const QString& ini = {}) {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nadmin=1\ninternet=1\n"_s;
        auto a = std::make_unique<Ambiente>(o);
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        reinstala(*a);
        configura(*a, url, ini.isNull() ? u"ChavesPublicas="_s + publica : ini);
        return a;
    }

    // The installed updater before its replacement, and nothing downloaded.
    static void reinstala(Ambiente& a) {
        // Only these two files and the downloaded package are reset. Whatever else the machine has
        // recorded, such as Assinaturas.ini, survives, and assinaturaFixadaNaMaquina depends on
        // that. Removing Renovix.zip lets recusado tell that the start that follows left none
        // behind.
        a.escreve(u"C:\\Nortavo\\Atualizador.exe"_s, "atualizador velho");
        a.escreve(u"C:\\Nortavo\\credix.dll"_s, "credix velha");
        QFile::remove(a.host(u"C:\\Nortavo\\dwd\\Renovix.zip"_s));
    }

    // Rewrites the whole Atualizador.ini, so each call replaces the address and the keys of the
    // one before. linhas may hold several settings separated by CRLF.
    static void configura(Ambiente& a, const QString& url, const QString& linhas) {
        a.escreve(
            u"C:\\Nortavo\\Atualizador.ini"_s,
            (u"[ATUALIZADOR]\r\nUrlDownload="_s + url + u"\r\n"_s + linhas + u"\r\n"_s).toUtf8());
    }

    // One start of the updater. The recording window is replaced by a fresh one, so the texts,
    // pages and finalizacoes checked afterwards belong to this start alone. The modules are not
    // rebuilt: a second start in the same test runs on the same objects and the same disk.
    static void inicia(Ambiente& a) {
        a.janela = JanelaGravadora();
        a.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.modulos->dmAtualizador->tmrVerificandoTimer();
    }

    // The log is read as Latin-1, so that accented messages can be compared with the UTF-16
    // literals of the tests.
    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    // Both halves are needed: the program must hold the content that lancaAtualizador packed, and
    // the updater must have ended exactly once. The count is per start because inicia resets the
    // window.
    static bool substituido(Ambiente& a) {
        return a.le(u"C:\\Nortavo\\Atualizador.exe"_s) == "atualizador novo" &&
               a.janela.finalizacoes == 1;
    }

    // Refused: the installation untouched, the failure page with the file and
    // the reason, and nothing of the refused download left in dwd.
    static void recusado(Ambiente& a, const QString& motivo) {
        // The lines are joined with a space so that a reason broken over several memo lines still
        // matches as one sentence. A check that fails here returns from this helper only, and the
        // calling test goes on to its next step.
        const QStringList memo = linhasMemo(a.janela);
        QVERIFY2(memo.join(u' ').contains(motivo), qPrintable(memo.join(u'|')));
        QCOMPARE(a.le(u"C:\\Nortavo\\Atualizador.exe"_s), QByteArray("atualizador velho"));
        QCOMPARE(a.le(u"C:\\Nortavo\\credix.dll"_s), QByteArray("credix velha"));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Atualizador_deletar.exe"_s));
        QVERIFY(!a.existe(u"C:\\Nortavo\\dwd\\Renovix.zip"_s));
        QCOMPARE(a.janela.finalizacoes, 0);
        QCOMPARE(a.janela.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QVERIFY(log(a).contains(motivo));
    }

private slots:
    // Qt Test calls this once before the other slots. The second pair stands for a signer the
    // machine does not trust, or for the vendor's replacement key, so it must differ from the
    // first.
    void initTestCase() {
        chave = chaves.filePath(u"fornecedor"_s);
        outraChave = chaves.filePath(u"outro"_s);
        const Saida s = ferramenta({u"chave"_s, chave});
        QVERIFY2(s.ok, qPrintable(s.texto));
        publica = s.texto.trimmed();
        outraPublica = ferramenta({u"chave"_s, outraChave}).texto.trimmed();
        QVERIFY(!outraPublica.isEmpty() && outraPublica != publica);
    }

    // The key pair: the secret one readable by its owner only, the public one
    // printed and written beside it, and an existing key never replaced.
    void chaveDoFornecedor() {
        QFileInfo secreta(chave);
        // Qt also reports what the current user may do, as ReadUser and WriteUser. These are
        // masked out so that the comparison sees the owner, group and others bits alone; any group
        // or others bit left would fail it.
        QCOMPARE(secreta.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(leHost(chave + u".pub"_s).trimmed(), publica.toLatin1());
        // The key is 32 raw bytes, printed as 44 base64 characters with padding.
        QCOMPARE(QByteArray::fromBase64(publica.toLatin1()).size(), 32);
        // The content is kept to prove that the second call with the same path, besides failing,
        // leaves the key as it was. A replaced key would no longer match the public one already
        // handed out.
        const QByteArray antes = leHost(chave);
        const Saida s = ferramenta({u"chave"_s, chave});
        QVERIFY(!s.ok);
        QVERIFY2(s.texto.contains(u"já existe"_s), qPrintable(s.texto));
        QCOMPARE(leHost(chave), antes);
    }

    // The signed folder: every listed file's size and SHA-256 in the
    // manifests, a publication number that grows, and signatures the
    // updater's check accepts; a folder with a listed file missing is
    // refused without a byte changed.
    void publicacaoDaPasta() {
        QTemporaryDir vendedor;
        Saida s =
            roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), vendedor.path()});
        QVERIFY2(s.ok, qPrintable(s.texto));
        const QString upd = vendedor.path() + u"/Nortavo/upd/"_s;
        // The same folder is signed twice, and the number goes from 1 to 2. The manifest is read
        // again in each round because signing rewrites it, and the signature is checked over
        // exactly those bytes.
        for (int publicacao : {1, 2}) {
            s = ferramenta({u"publica"_s, vendedor.path(), chave, u"--validade"_s, u"7"_s});
            QVERIFY2(s.ok, qPrintable(s.texto));
            const QByteArray xml = leHost(upd + u"nvtrrupd00.xml"_s);
            QVERIFY(
                xml.contains("<PUBLICACAO>" + QByteArray::number(publicacao) + "</PUBLICACAO>"));
            std::vector<TChavePublica> confiaveis;
            QString erro, id;
            QVERIFY(leChavesPublicas(publica, confiaveis, erro));
            QCOMPARE(verificaAssinatura(xml, leHost(upd + u"nvtrrupd00.xml.sig"_s), confiaveis, id),
                     TResultadoAssinatura::Valida);
        }
        const QByteArray xml = leHost(upd + u"nvtrrupd00.xml"_s);
        // One hash for each of the five files in the list below; their sizes and hashes are worked
        // out here from the files on disk, not taken from the tool.
        QCOMPARE(xml.count("<SHA256>"), 5);
        for (const QString& arquivo :
             {u"nortavo3240000.sql"_s, u"nortavo3250000.sql"_s, u"NorComanda.zip"_s,
              u"apiMerchant.dll"_s, u"reports.zip"_s}) {
            const QByteArray conteudo = leHost(upd + arquivo);
            QVERIFY2(xml.contains("<TAMANHO>" + QByteArray::number(conteudo.size()) + "</TAMANHO>"),
                     qPrintable(arquivo));
            QVERIFY2(xml.contains(
                         "<SHA256>" +
                         QCryptographicHash::hash(conteudo, QCryptographicHash::Sha256).toHex() +
                         "</SHA256>"),
                     qPrintable(arquivo));
        }
        // The expiry is DIAS days ahead.
        const QDateTime validade = QDateTime::fromString(
            QString::fromLatin1(xml.mid(xml.indexOf("<VALIDADE>") + 10, 20)), Qt::ISODate);
        // The tag <VALIDADE> has 10 characters, and a UTC time such as 2024-01-01T00:00:00Z has
        // 20. daysTo counts midnights, so one passing between signing and this line turns 7 into
        // 6, which the tolerance accepts. A date that cannot be parsed gives 0, is 7 days off and
        // fails.
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().daysTo(validade) - 7) <= 1);

        // The manifest still lists this file. The signature is read before the refused call, and
        // xml already holds the second publication, so both comparisons below would show a tool
        // that wrote something before it found the file missing.
        QFile::remove(upd + u"NorComanda.zip"_s);
        const QByteArray sig = leHost(upd + u"nvtrrupd00.xml.sig"_s);
        s = ferramenta({u"publica"_s, vendedor.path(), chave});
        QVERIFY(!s.ok);
        QVERIFY2(s.texto.contains(u"\"NorComanda.zip\""_s) && s.texto.contains(u"não existe"_s),
                 qPrintable(s.texto));
        QCOMPARE(leHost(upd + u"nvtrrupd00.xml"_s), xml);
        QCOMPARE(leHost(upd + u"nvtrrupd00.xml.sig"_s), sig);
    }

    // What the tool cannot sign as asked it refuses with its reason, and the
    // vendor's folder keeps every byte: no manifest rewritten, no signature.
    void publicacaoRecusada_data() {
        QTest::addColumn<QStringList>("opcoes");  // after PASTA ARQUIVO
        // What the test does before signing: pub passes the public key file as the key, while xml,
        // caminho and vazia change the vendor's folder. Empty leaves the folder and key as they
        // are, and the options alone cause the refusal.
        QTest::addColumn<QString>("alteracao");
        QTest::addColumn<QString>("motivo");
        const QString uso = u"uso: nortavo-assina"_s;
        QTest::newRow("validade zero") << QStringList{u"--validade"_s, u"0"_s} << QString() << uso;
        QTest::newRow("validade que não é número")
            << QStringList{u"--validade"_s, u"30d"_s} << QString() << uso;
        // The limit is 10 x 365 = 3650 days, so 3651 is the first value refused.
        QTest::newRow("validade de mais de dez anos")
            << QStringList{u"--validade"_s, u"3651"_s} << QString() << uso;
        QTest::newRow("outra opção") << QStringList{u"--dias"_s, u"7"_s} << QString() << uso;
        QTest::newRow("chave pública no lugar da secreta")
            << QStringList() << u"pub"_s << u"não é uma chave secreta do nortavo-assina"_s;
        QTest::newRow("manifesto que não é XML")
            << QStringList() << u"xml"_s << u"não é um XML válido"_s;
        QTest::newRow("arquivo fora da pasta")
            << QStringList() << u"caminho"_s
            << u"o arquivo \"../Renovix.zip\", listado em \"nvtrrupd00.xml\", não existe"_s;
        QTest::newRow("pasta sem manifesto")
            << QStringList() << u"vazia"_s << u"não tem nenhum manifesto"_s;
    }
    void publicacaoRecusada() {
        QFETCH(QStringList, opcoes);
        QFETCH(QString, alteracao);
        QFETCH(QString, motivo);
        QTemporaryDir vendedor;
        Saida s =
            roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), vendedor.path()});
        QVERIFY2(s.ok, qPrintable(s.texto));
        const QString upd = vendedor.path() + u"/Nortavo/upd/"_s;
        if (alteracao == u"xml"_s) {
            // VERSAO and NVTRRUPD are never closed, so the text is not well-formed XML.
            gravaArquivo(upd + u"nvtrrupd00.xml"_s, "<NVTRRUPD><VERSAO><NUMERO>1</NUMERO>");
        } else if (alteracao == u"caminho"_s) {
            QByteArray xml = leHost(upd + u"nvtrrupd00.xml"_s);
            // Without this check, a manifest that no longer lists reports.zip would pass through
            // the replacement unchanged, and the row would not test a path at all.
            QVERIFY(xml.contains("<NOME>reports.zip</NOME>"));
            gravaArquivo(upd + u"nvtrrupd00.xml"_s,
                         xml.replace("<NOME>reports.zip</NOME>", "<NOME>../Renovix.zip</NOME>"));
            // The file really exists one level above upd, where ../Renovix.zip leads. The tool
            // still has to report it as not existing, so the refusal comes from the name leaving
            // the folder and not from a missing file.
            gravaArquivo(vendedor.path() + u"/Nortavo/Renovix.zip"_s, "fora de upd");
        } else if (alteracao == u"vazia"_s) {
            QVERIFY(QFile::remove(upd + u"nvtrrupd00.xml"_s));
            QVERIFY(QFile::remove(upd + u"atualizador.xml"_s));
        }
        // Taken after the alteration and before the tool runs. Comparing names together with
        // contents shows a rewritten manifest as well as a new .sig or a file that vanished.
        QMap<QString, QByteArray> antes;
        for (const QString& nome : QDir(upd).entryList(QDir::Files)) {
            antes.insert(nome, leHost(upd + nome));
        }
        s = ferramenta(QStringList{u"publica"_s, vendedor.path(),
                                   alteracao == u"pub"_s ? chave + u".pub"_s : chave} +
                       opcoes);
        QVERIFY(!s.ok);
        QVERIFY2(s.texto.contains(motivo), qPrintable(s.texto));
        QMap<QString, QByteArray> depois;
        for (const QString& nome : QDir(upd).entryList(QDir::Files)) {
            depois.insert(nome, leHost(upd + nome));
        }
        QCOMPARE(depois, antes);
    }

    // One start refused for each way a release can be false; the next start
    // with the vendor's real release replaces the updater.
    void atualizadorRecusado_data() {
        QTest::addColumn<QString>("modo");   // of the server
        QTest::addColumn<QString>("ini");    // extra lines of [ATUALIZADOR]; null: trust the key
        QTest::addColumn<bool>("assinado");  // the release signed by the vendor's key
        QTest::addColumn<bool>("expirado");  // the machine's clock past the expiry
        QTest::addColumn<QString>("motivo");
        // The reasons in this table are beginnings or parts of messages; recusado looks for them
        // inside the memo and the log.
        const QString naoEhOPublicado =
            u"O arquivo \"Renovix.zip\" baixado não é o publicado pelo fornecedor"_s;
        QTest::newRow("Renovix.zip adulterado")
            << u"adulterar=Renovix.zip"_s << QString() << true << false << naoEhOPublicado;
        QTest::newRow("manifesto adulterado")
            << u"adulterar=atualizador.xml"_s << QString() << true << false
            << u"A assinatura do arquivo \"atualizador.xml\" não confere"_s;
        QTest::newRow("assinado por outra chave")
            << QString() << u"ChavesPublicas=%1"_s << true << false
            << u"\"atualizador.xml\" foi assinado por uma chave desconhecida"_s;
        QTest::newRow("assinatura exigida e ausente")
            << QString() << u"ExigirAssinatura=1"_s << false << false
            << u"O arquivo \"atualizador.xml\" não tem a assinatura do fornecedor"_s;
        QTest::newRow("expirado") << QString() << QString() << true << true
                                  << u"O arquivo \"atualizador.xml\" do fornecedor expirou"_s;
    }
    void atualizadorRecusado() {
        QFETCH(QString, modo);
        QFETCH(QString, ini);
        QFETCH(bool, assinado);
        QFETCH(bool, expirado);
        QFETCH(QString, motivo);
        QTemporaryDir vendedor;
        lancaAtualizador(vendedor.path(), assinado ? chave : QString());
        ServidorHttp servidor(vendedor.path());
        // Three cases. A null ini trusts the vendor's key alone. A row with %1 trusts only the
        // other key, so a release signed by chave comes from an unknown signer. Any other row,
        // such as ExigirAssinatura=1, is added after the line that trusts the vendor's key.
        auto a =
            instalacao(servidor.url(modo), ini.isNull() ? QString()
                                           : ini.contains(u"%1"_s)
                                               ? ini.arg(outraPublica)
                                               : u"ChavesPublicas="_s + publica + u"\r\n"_s + ini);
        // lancaAtualizador signs without --validade, so the 400 days must go beyond the validity
        // the tool gives by default.
        if (expirado) a->relogio.define(std::chrono::system_clock::now() + std::chrono::days(400));
        inicia(*a);
        recusado(*a, motivo);

        // The same machine goes on with the clock back at the present, a signed release, a server
        // that alters nothing and the vendor's key. Success shows that the refused start left
        // nothing behind that blocks the next one.
        a->relogio.define(std::chrono::system_clock::now());
        lancaAtualizador(vendedor.path(), chave);
        configura(*a, servidor.url(), u"ChavesPublicas="_s + publica);
        inicia(*a);
        QVERIFY2(substituido(*a), qPrintable(linhasMemo(a->janela).join(u'|') + log(*a)));
        QVERIFY(log(*a).contains(
            u"O arquivo \"Renovix.zip\" confere com o publicado pelo fornecedor."_s));
    }

    // The first signed release is remembered: afterwards the same vendor's
    // manifest without its signature, or an older signed one replayed, is
    // refused.
    void assinaturaFixadaNaMaquina() {
        QTemporaryDir vendedor;
        const QString upd = vendedor.path() + u"/Nortavo/upd/"_s;
        lancaAtualizador(vendedor.path(), chave);
        // The first publication is kept with its signature, to be signed over further down and
        // later replayed as an old release.
        const QByteArray velho = leHost(upd + u"atualizador.xml"_s);
        const QByteArray velhaSig = leHost(upd + u"atualizador.xml.sig"_s);
        ServidorHttp servidor(vendedor.path());
        {
            auto a = instalacao(servidor.url());
            // Unsigned and not required: taken as before, and the log says so.
            lancaAtualizador(vendedor.path(), QString());
            // lancaAtualizador without a key leaves the first release's signature in the folder.
            // With it there, the start would meet a signature that does not match instead of none.
            QFile::remove(upd + u"atualizador.xml.sig"_s);
            inicia(*a);
            QVERIFY(substituido(*a));
            QVERIFY(
                log(*a).contains(u"Os arquivos de \"atualizador.xml\" não foram verificados"_s));
        }
        // A second machine, with no memory of the first. The unsigned release accepted above says
        // nothing about what this one will accept.
        auto a = instalacao(servidor.url());
        lancaAtualizador(vendedor.path(), QString());
        // Signing over publication 1 gives number 2, which the machine then records in
        // Assinaturas.ini. Signing a freshly written manifest would not set up the older release
        // needed below.
        gravaArquivo(upd + u"atualizador.xml"_s, velho);
        gravaArquivo(upd + u"atualizador.xml.sig"_s, velhaSig);
        const Saida s = ferramenta({u"publica"_s, vendedor.path(), chave});
        QVERIFY2(s.ok, qPrintable(s.texto));
        inicia(*a);
        QVERIFY(substituido(*a));
        QVERIFY(a->le(u"C:\\Nortavo\\Assinaturas.ini"_s).contains("Publicacao=2"));

        reinstala(*a);
        // Publication 2 is set aside before its signature is removed, so that the last step can
        // serve it again unchanged.
        const QByteArray atual = leHost(upd + u"atualizador.xml"_s);
        const QByteArray atualSig = leHost(upd + u"atualizador.xml.sig"_s);
        QFile::remove(upd + u"atualizador.xml.sig"_s);
        inicia(*a);
        recusado(*a, u"O arquivo \"atualizador.xml\" não tem a assinatura do fornecedor"_s);
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\atualizador.xml"_s));

        // The old signature is genuine and the key is trusted, so only the remembered number can
        // refuse it: 1 is below 2.
        gravaArquivo(upd + u"atualizador.xml"_s, velho);
        gravaArquivo(upd + u"atualizador.xml.sig"_s, velhaSig);
        inicia(*a);
        recusado(
            *a,
            u"O arquivo \"atualizador.xml\" é uma publicação antiga do fornecedor (número 1; este computador já aceitou o número 2)"_s);

        // Number 2 equals the remembered one and is taken, so the same publication can be
        // installed again; only a lower number is refused.
        gravaArquivo(upd + u"atualizador.xml"_s, atual);
        gravaArquivo(upd + u"atualizador.xml.sig"_s, atualSig);
        inicia(*a);
        QVERIFY(substituido(*a));
    }

    // The packages no update manifest lists (the database server's in
    // nortdownloads, the postal-code tables in upd) are checked against the
    // signed atualizador.xml: a changed one is deleted and refused, one it
    // does not list (of either folder) is not downloaded from a signing
    // vendor, the real ones pass.
    void pacotesForaDoManifesto() {
        QTemporaryDir vendedor;
        gravaArquivo(vendedor.path() + u"/nortdownloads/MySQL57.zip"_s,
                     zipCom(u"MySQ57.bat"_s, "rem instala o servidor"));
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/tabceps2019.zip"_s,
                     zipCom(u"tabcep.MYD"_s, QByteArray(5000, 'c')));
        // The order decides what the signed manifest lists: MySQL57.zip and tabceps2019.zip
        // already exist here, while MySQL80.zip and tabceps2020.zip are written after the signing
        // and so are not in it.
        lancaAtualizador(vendedor.path(), chave);
        gravaArquivo(vendedor.path() + u"/nortdownloads/MySQL80.zip"_s, "depois da assinatura");
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/tabceps2020.zip"_s, "depois da assinatura");
        ServidorHttp servidor(vendedor.path());
        auto a = instalacao(servidor.url());
        // The start comes first so that the machine has accepted the signed atualizador.xml before
        // any package is requested.
        inicia(*a);
        QVERIFY(substituido(*a));
        auto& atu = *a->modulos->dmAtualizador;
        struct Caso {
            QString arquivo;
            // 1 downloads from nortdownloads, 0 from Nortavo/upd.
            int pasta;
            QString modo;
            QString motivo;  // empty: taken
        };
        const QString naoEhOPublicado =
            u"O arquivo \"%1\" baixado não é o publicado pelo fornecedor"_s;
        // The altered packages come before the real ones of the same name, so the last two rows
        // also show that a refusal does not stop a later good download.
        const Caso casos[] = {
            {u"MySQL57.zip"_s, 1, u"adulterar=MySQL57.zip"_s, naoEhOPublicado},
            {u"tabceps2019.zip"_s, 0, u"adulterar=tabceps2019.zip"_s, naoEhOPublicado},
            {u"MySQL80.zip"_s, 1, QString(),
             u"O arquivo \"%1\" não está entre os arquivos publicados e assinados pelo fornecedor"_s},
            {u"tabceps2020.zip"_s, 0, QString(),
             u"O arquivo \"%1\" não está entre os arquivos publicados e assinados pelo fornecedor"_s},
            {u"MySQL57.zip"_s, 1, QString(), QString()},
            {u"tabceps2019.zip"_s, 0, QString(), QString()},
        };
        for (const Caso& c : casos) {
            configura(*a, servidor.url(c.modo), u"ChavesPublicas="_s + publica);
            QString erro;
            const bool baixou = atu.baixarArquivo(c.arquivo, erro, c.pasta);
            const QString local = u"C:\\Nortavo\\dwd\\"_s + c.arquivo;
            if (c.motivo.isEmpty()) {
                QVERIFY2(baixou, qPrintable(erro));
                QCOMPARE(a->le(local),
                         leHost(vendedor.path() +
                                (c.pasta ? u"/nortdownloads/"_s : u"/Nortavo/upd/"_s) + c.arquivo));
            } else {
                // Only the beginning is compared, because the message goes on with details such as
                // the size that was exceeded.
                QVERIFY2(!baixou && erro.startsWith(c.motivo.arg(c.arquivo)), qPrintable(erro));
                QVERIFY(!a->existe(local));
            }
        }
        // A false server that sends more than the published size is cut off
        // right after it: the disk is not filled.
        const QByteArray publicado = leHost(vendedor.path() + u"/nortdownloads/MySQL57.zip"_s);
        // The file grows by 8 MiB without being signed again, so the manifest still holds the size
        // of publicado.
        gravaArquivo(vendedor.path() + u"/nortdownloads/MySQL57.zip"_s,
                     publicado + QByteArray(8 << 20, 'x'));
        configura(*a, servidor.url(), u"ChavesPublicas="_s + publica);
        QString erro;
        QVERIFY(!atu.baixarArquivo(u"MySQL57.zip"_s, erro, 1));
        QVERIFY2(
            erro.startsWith(
                u"O arquivo \"MySQL57.zip\" baixado não é o publicado pelo fornecedor: tem mais de %1 bytes"_s
                    .arg(publicado.size())),
            qPrintable(erro));
        // The loop had left a good copy of this package in dwd, so this also shows that the
        // refused download does not leave that copy behind.
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\MySQL57.zip"_s));
    }

    // Two trusted keys while the vendor replaces one: a release signed by
    // either is taken.
    void chaveSubstituida() {
        QTemporaryDir vendedor;
        lancaAtualizador(vendedor.path(), outraChave);
        ServidorHttp servidor(vendedor.path());
        // The signing key is the second in the list, with spaces around the comma: the keys must
        // be trimmed, and a mismatch with the first must not end the search.
        auto a = instalacao(servidor.url(), u"ChavesPublicas=%1 , %2"_s.arg(publica, outraPublica));
        inicia(*a);
        QVERIFY2(substituido(*a), qPrintable(linhasMemo(a->janela).join(u'|')));
        // idDaChave takes the raw key bytes, hence the decoding. The id in the log tells which of
        // the two keys matched.
        QVERIFY(log(*a).contains(
            u"A assinatura do arquivo \"atualizador.xml\" confere (chave %1)."_s.arg(
                idDaChave(QByteArray::fromBase64(outraPublica.toLatin1())))));
    }

    // What cannot be read is refused with its reason, never taken.
    void entradaIlegivel_data() {
        // Null and empty differ here: QByteArray() keeps the tool's signature, while
        // QByteArray("") is not null and writes an empty .sig file.
        QTest::addColumn<QByteArray>("sig");  // null: the tool's own
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QByteArray>("sha256");  // null: the tool's own
        QTest::addColumn<QString>("motivo");
        const QString sigInvalida =
            u"A assinatura \"atualizador.xml.sig\" não é uma assinatura válida"_s;
        QTest::newRow("sig que não é assinatura")
            << QByteArray("<html>404</html>") << QString() << QByteArray() << sigInvalida;
        QTest::newRow("sig enorme")
            << QByteArray(3 << 20, 'A') << QString() << QByteArray() << sigInvalida;
        // A marker, not the content: the test replaces it with the first 60 bytes of the real
        // signature.
        QTest::newRow("sig truncada")
            << QByteArray("trunca") << QString() << QByteArray() << sigInvalida;
        QTest::newRow("sig vazia") << QByteArray("") << QString() << QByteArray() << sigInvalida;
        QTest::newRow("chave ilegível")
            << QByteArray() << u"ChavesPublicas=isto-nao-e-chave"_s << QByteArray()
            << u"A chave pública \"isto-nao-e-chave\" de ChavesPublicas no Atualizador.ini não é uma chave válida"_s;
        // The first key is the vendor's and would be enough, yet one bad entry refuses the whole
        // list. AAAA is valid base64 but decodes to 3 bytes instead of 32.
        QTest::newRow("uma das chaves ilegível")
            << QByteArray() << u"ChavesPublicas=%1, AAAA"_s << QByteArray()
            << u"A chave pública \"AAAA\" de ChavesPublicas"_s;
        QTest::newRow("ExigirAssinatura ilegível")
            << QByteArray() << u"ExigirAssinatura=sim"_s << QByteArray()
            << u"O valor \"sim\" de ExigirAssinatura no Atualizador.ini não é 0 nem 1"_s;
        // One digit short of 64. The next row has the right length but a letter outside the
        // hexadecimal digits, so length and alphabet are tested apart.
        QTest::newRow("SHA-256 curto")
            << QByteArray() << QString() << QByteArray(63, 'a')
            << u"do arquivo \"Renovix.zip\" em \"atualizador.xml\" não é válido (64 dígitos hexadecimais)"_s;
        QTest::newRow("SHA-256 sem ser hexadecimal")
            << QByteArray() << QString() << QByteArray(64, 'g')
            << u"do arquivo \"Renovix.zip\" em \"atualizador.xml\" não é válido (64 dígitos hexadecimais)"_s;
    }
    void entradaIlegivel() {
        QFETCH(QByteArray, sig);
        QFETCH(QString, ini);
        QFETCH(QByteArray, sha256);
        QFETCH(QString, motivo);
        QTemporaryDir vendedor;
        const QString upd = vendedor.path() + u"/Nortavo/upd/"_s;
        lancaAtualizador(vendedor.path(), chave);
        if (!sha256.isNull()) {
            // Signed as it is, so that only the value itself is wrong.
            QByteArray xml = leHost(upd + u"atualizador.xml"_s);
            // The tag has 8 characters, so i is the first character of the value, and the
            // replacement runs up to the closing tag.
            const qsizetype i = xml.indexOf("<SHA256>") + 8;
            xml.replace(i, xml.indexOf("</SHA256>") - i, sha256);
            gravaArquivo(upd + u"atualizador.xml"_s, xml);
            // The tool would write the correct hash itself, so the signature is made here with its
            // secret key, the second space-separated field of the key file, in base64.
            const QByteArray secreta = QByteArray::fromBase64(leHost(chave).split(' ').value(1));
            gravaArquivo(upd + u"atualizador.xml.sig"_s, arquivoDeAssinatura(xml, secreta));
        }
        if (!sig.isNull()) {
            gravaArquivo(upd + u"atualizador.xml.sig"_s,
                         sig == "trunca" ? leHost(upd + u"atualizador.xml.sig"_s).left(60) : sig);
        }
        ServidorHttp servidor(vendedor.path());
        // A row that sets ChavesPublicas itself replaces the trusted key.
        QString linhas;
        // The order of the tests matters: the row with %1 also contains ChavesPublicas and would
        // otherwise be written with the placeholder unfilled. When ini is null, linhas stays null
        // too and instalacao trusts the vendor's key.
        if (ini.contains(u"%1"_s)) {
            linhas = ini.arg(publica);
        } else if (ini.contains(u"ChavesPublicas"_s)) {
            linhas = ini;
        } else if (!ini.isNull()) {
            linhas = u"ChavesPublicas="_s + publica + u"\r\n"_s + ini;
        }
        auto a = instalacao(servidor.url(), linhas);
        inicia(*a);
        recusado(*a, motivo);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstAssinaturas)
#include "tst_assinaturas.moc"
