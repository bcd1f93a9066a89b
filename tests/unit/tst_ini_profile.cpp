// INI files through the Windows profile semantics, as Config.ini is used.
#include <QFile>
#include <QStringEncoder>
#include <QtTest>

#include "ambiente.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

namespace {

// The bytes of a text saved by an editor in the given form, byte-order mark first.
QByteArray salvoComo(const QString& texto, const QString& forma) {
    // The encoder adds no byte-order mark unless asked to, so the two bytes are put in front by
    // hand. They must match the byte order chosen for the encoder.
    if (forma == u"UTF-16 LE"_s) {
        QStringEncoder e(QStringConverter::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(e(texto));
    }
    if (forma == u"UTF-16 BE"_s) {
        QStringEncoder e(QStringConverter::Utf16BE);
        return QByteArray("\xFE\xFF") + QByteArray(e(texto));
    }
    // Any other form name ends up here, including the row called "UTF-8 com BOM".
    return QByteArray("\xEF\xBB\xBF") + texto.toUtf8();
}

}  // namespace

// Drives the configuration functions of `dmUtils` against a real file inside a temporary machine.
// Most tests write raw bytes, call the functions with a Windows path and then compare either the
// value read or the whole file, so that line ends, order, letter case and encoding are all pinned
// down. The Unicode tests run once for each form of byte-order mark. One test goes further and
// lets the updater's own verification read the file, to show that the encoding does not change
// what the machine is taken for.
class TstIniProfile : public QObject {
    Q_OBJECT

    const QString config = u"C:\\Nortavo\\Config.ini"_s;

private slots:
    void leituraSemDiferencaDeCaixaEBrancos_data() {
        QTest::addColumn<QString>("secao");
        QTest::addColumn<QString>("chave");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("exata") << u"CONEXAO"_s << u"Caminho dos dados"_s << u"LocalHost"_s;
        QTest::newRow("caixa da seção e da chave")
            << u"conexao"_s << u"CAMINHO DOS DADOS"_s << u"LocalHost"_s;
        QTest::newRow("brancos em volta") << u"DIV"_s << u"VER"_s << u"V25.01.000"_s;
        // An empty value and a missing key both come back as an empty string, and QCOMPARE treats
        // null and empty QStrings as equal. A caller cannot tell the two cases apart by the
        // result.
        QTest::newRow("valor vazio") << u"DIV"_s << u"PDV"_s << QString();
        QTest::newRow("chave ausente") << u"DIV"_s << u"ATU"_s << QString();
        QTest::newRow("seção ausente") << u"VISUAL"_s << u"Caminho skin"_s << QString();
        // The file does hold the text ";VER=comentario", so asking for ";VER" would find it if
        // comment lines were parsed as keys.
        QTest::newRow("comentário não é chave") << u"DIV"_s << u";VER"_s << QString();
        QTest::newRow("acento em cp1252")
            << u"CONFIGURACAO"_s << u"Impressora"_s << u"Balcão Térmica"_s;
        // VER exists, but under DIV; the search must stop at the end of the section asked for.
        QTest::newRow("chave de outra seção") << u"CONFIGURACAO"_s << u"VER"_s << QString();
    }
    void leituraSemDiferencaDeCaixaEBrancos() {
        QFETCH(QString, secao);
        QFETCH(QString, chave);
        QFETCH(QString, esperado);
        Ambiente a;
        // The bytes \xe3 and \xe9 are ã and é in code page 1252. The blanks around the section
        // name, inside its brackets, and around the key and the value must all be dropped for the
        // DIV rows to match.
        a.escreve(
            config,
            QByteArray("[CONEXAO]\r\nCaminho dos dados=LocalHost\r\n"
                       "  [ DIV ]  \r\n;VER=comentario\r\n   VER   =   V25.01.000   \r\nPDV=\r\n"
                       "[CONFIGURACAO]\r\nImpressora=Balc\xe3o T\xe9rmica\r\n"));
        QCOMPARE(a.modulos->dmUtils->getFromConfig(secao, chave, config), esperado);
    }

    void valorLidoAte2047Caracteres() {
        Ambiente a;
        // 3000 characters are stored and 2047 come back: a longer value is cut without an error.
        a.escreve(config, "[S]\r\nK=" + QByteArray(3000, 'x') + "\r\n");
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"S"_s, u"K"_s, config).size(), 2047);
    }

    void arquivoAusenteLeVazioENaoCria() {
        Ambiente a;
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"CONEXAO"_s, u"CaminhoExterno"_s, config),
                 QString());
        // Reading must leave the disk as it was; creating the file is left to the first write.
        QVERIFY(!a.existe(config));
    }

    void primeiraEscritaCriaArquivoEValorVazioLeComoAusente() {
        Ambiente a;
        auto& u = *a.modulos->dmUtils;
        // An empty value is still written as "ImpressoraNFe=", so the file and the section come
        // into being even though a later read gives the same result as for a missing key.
        QCOMPARE(u.setToConfig(u"CONFIGURACAO"_s, u"ImpressoraNFe"_s, QString(), config),
                 QString());
        u.setToConfig(u"DIV"_s, u"VER"_s, u"V25.02.000"_s, config);
        // A new section goes to the end of the file, with no blank line put before it.
        QCOMPARE(a.le(config),
                 QByteArray("[CONFIGURACAO]\r\nImpressoraNFe=\r\n[DIV]\r\nVER=V25.02.000\r\n"));
        QCOMPARE(u.getFromConfig(u"CONFIGURACAO"_s, u"ImpressoraNFe"_s, config), QString());
    }

    void escritaSubstituiChaveEInsereAntesDaLinhaEmBranco() {
        Ambiente a;
        a.escreve(config, "[DIV]\r\nver=V1\r\nOUTRA=x\r\n\r\n[CONEXAO]\r\nIP Externo=1.2.3.4\r\n");
        auto& u = *a.modulos->dmUtils;
        // The section is found despite its case and its header keeps the spelling in the file,
        // while the key line is rewritten with the caller's spelling: "ver=V1" becomes
        // "VER=V25.02.000" in the same position.
        u.setToConfig(u"div"_s, u"VER"_s, u"V25.02.000"_s, config);
        // PDV is new, so it goes after OUTRA, the last line with text in the section, and the
        // blank line keeps separating it from CONEXAO.
        u.setToConfig(u"DIV"_s, u"PDV"_s, u"S"_s, config);
        QCOMPARE(a.le(config), QByteArray("[DIV]\r\nVER=V25.02.000\r\nOUTRA=x\r\nPDV=S\r\n\r\n"
                                          "[CONEXAO]\r\nIP Externo=1.2.3.4\r\n"));
    }

    void remocoes() {
        Ambiente a;
        const QByteArray original =
            "[DIV]\r\nVER=V1\r\nPDV=S\r\n[VISUAL]\r\nCaminho skin=a\r\nCor=1\r\n[FIM]\r\nX=1\r\n";
        a.escreve(config, original);
        auto& u = *a.modulos->dmUtils;
        // Removing a key or a section that is not there raises nothing and must leave the file
        // identical byte for byte.
        u.deleteFromConfig(u"DIV"_s, u"ATU"_s, config);
        u.deleteFromConfig(u"NADA"_s, u"ATU"_s, config);
        u.delSectionFromConfig(u"NADA"_s, config);
        QCOMPARE(a.le(config), original);
        u.deleteFromConfig(u"div"_s, u"pdv"_s, config);
        // Deleting a section takes its header and both of its keys, up to the next header, so FIM
        // stays whole.
        u.delSectionFromConfig(u"Visual"_s, config);
        QCOMPARE(a.le(config), QByteArray("[DIV]\r\nVER=V1\r\n[FIM]\r\nX=1\r\n"));
    }

    void escritaRecusadaLevantaErro_data() {
        QTest::addColumn<bool>("somenteLeitura");
        QTest::newRow("arquivo somente leitura") << true;
        QTest::newRow("pasta ausente") << false;
    }
    void escritaRecusadaLevantaErro() {
        QFETCH(bool, somenteLeitura);
        Ambiente a;
        QString caminho = config;
        if (somenteLeitura) {
            a.escreve(config, "[DIV]\r\nVER=V1\r\n");
            QFile::setPermissions(a.host(config), QFileDevice::ReadOwner);
        } else {
            // The folder does not exist, and writing does not create it.
            caminho = u"C:\\Nortavo\\naoexiste\\Config.ini"_s;
        }
        auto& u = *a.modulos->dmUtils;
        try {
            u.setToConfig(u"DIV"_s, u"VER"_s, u"V2"_s, caminho);
            // Reached only if the write returned normally, which is the failure this test looks
            // for.
            QFAIL("a escrita recusada deveria levantar erro");
        } catch (const EErro& e) {
            // The message names the file by its Windows path, as the caller gave it, not by its
            // path on the host.
            QCOMPARE(e.mensagem(), u"Unable to write to "_s + caminho);
        }
        if (somenteLeitura) {
            // The two removals differ on a refused write: deleting a section throws, while
            // deleting a key stays silent. The value read back proves that the silent call changed
            // nothing.
            QVERIFY_THROWS_EXCEPTION(EErro, u.delSectionFromConfig(u"DIV"_s, caminho));
            u.deleteFromConfig(u"DIV"_s, u"VER"_s, caminho);  // reports nothing
            QCOMPARE(u.getFromConfig(u"DIV"_s, u"VER"_s, caminho), u"V1"_s);
        }
    }

    void formasUnicode_data() {
        // Shared rows for two tests. QtTest looks for a data function named after the test, so
        // each test has a small one that calls this, and a slot whose name ends in "_data" is not
        // run as a test itself.
        QTest::addColumn<QString>("forma");
        QTest::newRow("UTF-16 LE") << u"UTF-16 LE"_s;
        QTest::newRow("UTF-16 BE") << u"UTF-16 BE"_s;
        QTest::newRow("UTF-8 com BOM") << u"UTF-8 com BOM"_s;
    }

    // A Config.ini saved as Unicode by an editor is read as the system's profile
    // functions read it: the mark is no part of the first section's name, and
    // characters outside the ANSI code page come through.
    void leituraDeArquivoUnicode_data() { formasUnicode_data(); }
    void leituraDeArquivoUnicode() {
        QFETCH(QString, forma);
        Ambiente a;
        // The emoji lies outside code page 1252 and takes two UTF-16 units, so it would be lost if
        // the text went through the ANSI code page on the way.
        a.escreve(config, salvoComo(u"[CONEXAO]\r\nCaminho dos dados=localhost\r\n"
                                    u"[CONFIGURACAO]\r\nImpressora = Balcão Térmica 😀 €\r\n"_s,
                                    forma));
        auto& u = *a.modulos->dmUtils;
        // CONEXAO comes straight after the mark, so this lookup fails if the mark is taken as part
        // of the header line.
        QCOMPARE(u.getFromConfig(u"conexao"_s, u"Caminho dos dados"_s, config), u"localhost"_s);
        QCOMPARE(u.getFromConfig(u"CONFIGURACAO"_s, u"Impressora"_s, config),
                 u"Balcão Térmica 😀 €"_s);
        QCOMPARE(u.getFromConfig(u"CONFIGURACAO"_s, u"Outra"_s, config), QString());
    }

    // Writing into a Unicode file keeps its encoding and its mark; the suite's
    // other settings stay as they were.
    void escritaMantemACodificacao_data() { formasUnicode_data(); }
    void escritaMantemACodificacao() {
        QFETCH(QString, forma);
        Ambiente a;
        a.escreve(config, salvoComo(u"[CONEXAO]\r\nCaminho dos dados=localhost\r\n"
                                    u"IP Externo=1.2.3.4\r\n[VISUAL]\r\nCaminho skin=c:\\skins\r\n"
                                    u"[OUTRA]\r\nNome=São João 😀\r\n"_s,
                                    forma));
        auto& u = *a.modulos->dmUtils;
        // Two new sections, a new key in an existing one, a removed key and a removed section:
        // every kind of change must go through the same encoding.
        u.setToConfig(u"DIV"_s, u"VER"_s, u"V25.02.000"_s, config);
        u.setToConfig(u"CONFIGURACAO"_s, u"Arredondamento SAT"_s, u"ABNT"_s, config);
        u.setToConfig(u"OUTRA"_s, u"Cidade"_s, u"Açaí"_s, config);
        u.deleteFromConfig(u"CONEXAO"_s, u"IP Externo"_s, config);
        u.delSectionFromConfig(u"VISUAL"_s, config);
        // The expected bytes are built with the same form, so a second mark, a lost mark or a line
        // written in ANSI shows up as a difference. New sections follow the order of the calls,
        // DIV before CONFIGURACAO.
        QCOMPARE(a.le(config), salvoComo(u"[CONEXAO]\r\nCaminho dos dados=localhost\r\n"
                                         u"[OUTRA]\r\nNome=São João 😀\r\nCidade=Açaí\r\n"
                                         u"[DIV]\r\nVER=V25.02.000\r\n"
                                         u"[CONFIGURACAO]\r\nArredondamento SAT=ABNT\r\n"_s,
                                         forma));
        QCOMPARE(u.getFromConfig(u"DIV"_s, u"VER"_s, config), u"V25.02.000"_s);
    }

    // A file without a mark stays in the ANSI code page, whatever it holds.
    void arquivoSemMarcaContinuaAnsi() {
        Ambiente a;
        a.escreve(config, "[OUTRA]\r\nNome=S\xe3o Jo\xe3o\r\n");
        auto& u = *a.modulos->dmUtils;
        u.setToConfig(u"OUTRA"_s, u"Cidade"_s, u"Açaí"_s, config);
        // ç and í are written as the single bytes \xe7 and \xed. The literal is split after \xe7
        // because the following "a" would be read as another hex digit.
        QCOMPARE(a.le(config), QByteArray("[OUTRA]\r\nNome=S\xe3o Jo\xe3o\r\nCidade=A\xe7"
                                          "a\xed\r\n"));
    }

    // The requirement check reads "Caminho dos dados" of a Config.ini saved as
    // UTF-16: this computer is the server, and the verification goes on to the
    // updater's manifest (here a download server that refuses the connection).
    void configUtf16NaoFazDaMaquinaUmTerminal() {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\ncomputer_name=SERVIDOR\nadmin=1\ninternet=1\n"_s;
        o.relogioReal = true;
        Ambiente a(o);
        a.escreve(config,
                  salvoComo(u"[CONEXAO]\r\nCaminho dos dados=LocalHost\r\n"_s, u"UTF-16 LE"_s));
        // Nothing is expected to listen on this loopback port, so the download fails at once and
        // needs no network.
        a.escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                  "[ATUALIZADOR]\r\nUrlDownload=http://127.0.0.1:1\r\n");
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.tmrVerificandoTimer();
        // `value` also gives false for a panel that was never touched, so this holds whether the
        // panel was hidden or not shown at all.
        QVERIFY(!a.janela.visiveis.value(u"pnlValidacaoServidor"_s));
        // Ending on the error page with a download failure shows that the check of the data path
        // was passed: the run got as far as asking for the manifest.
        QCOMPARE(a.janela.paginas[u"ntbClient"_s], u"pageErros"_s);
        QVERIFY2(a.janela.textos[u"memErros"_s].startsWith(
                     u"Falha no download do arquivo \"atualizador.xml\""_s),
                 qPrintable(a.janela.textos[u"memErros"_s]));
    }

    void configIlegivelLeVazio() {
        Ambiente a;
        // Opening a folder as a file fails, and the read must give an empty text instead of an
        // error.
        QDir().mkpath(a.host(config));  // a folder where the file should be
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"CONEXAO"_s, u"Caminho dos dados"_s, config),
                 QString());
    }
};

QTEST_GUILESS_MAIN(TstIniProfile)
#include "tst_ini_profile.moc"
