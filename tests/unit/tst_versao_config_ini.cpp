// The version and the default settings written to Config.ini after an
// update, on the machine's own file.
#include <QtTest>

#include "ambiente.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

namespace {

// The path is in the machine's own Windows form; a.host() turns it into the real file on disk when
// a test needs to touch that directly.
const QString kConfig = u"C:\\Nortavo\\Config.ini"_s;

// Settings of a machine set up years ago: retired keys, a skin and the
// connection the verification reads.
const QByteArray kConfigAntigo =
    "[CONEXAO]\r\n"
    "Caminho dos dados=localhost\r\n"
    "Conectar BD Externo=1\r\n"
    "IP Externo=200.1.2.3\r\n"
    "[DIV]\r\n"
    "VER=V25.01.000\r\n"
    "PDV=1\r\n"
    "ATU=0\r\n"
    "Terminal=CAIXA1\r\n"
    "[CONFIGURACAO]\r\n"
    "ImpressoraNFe=Epson\r\n"
    "SetWindowPos=Sim\r\n"
    "Caminho Danfe=C:\\Danfe\r\n"
    "Porta da Gaveta=COM1\r\n"
    "Modelo da Gaveta=Bematech\r\n"
    "[VISUAL]\r\n"
    "Caminho skin=C:\\Skins\\azul.skn\r\n"
    "Cor=azul\r\n";

// Fills the version table with the newest row first. Two rows make the choice visible: taking the
// wrong one would write V25.02.000 instead of V25.03.000.
void preparaVersoes(TdmAtualizador& atu) {
    atu.cdsVer.recria();
    atu.cdsVer.append({2503000, u"Março"_s, u"25.03.000"_s});
    atu.cdsVer.append({2502000, u"Fevereiro"_s, u"25.02.000"_s});
}

}  // namespace

// Each test builds its own Ambiente, so no Config.ini carries over between them. The order is the
// same throughout: write the file, fill cdsVer, call setVersaoNortavoINI, then read the result
// back from disk.
class TstVersaoConfigIni : public QObject {
    Q_OBJECT

private slots:
    // The newest version, the defaults where nothing was set, the retired
    // keys and the skin section gone, everything else as it was.
    void versaoPadroesEChavesRetiradas() {
        Ambiente a;
        a.escreve(kConfig, kConfigAntigo);
        auto& atu = *a.modulos->dmAtualizador;
        auto& utils = *a.modulos->dmUtils;
        // Logged ahead of the call, so the check at the end of this test looks at the tail of the
        // log, not its whole text.
        atu.logAtualizacao(u"início"_s, 0);
        preparaVersoes(atu);
        atu.setVersaoNortavoINI();

        const auto valor = [&](const QString& secao, const QString& chave) {
            return utils.getFromConfig(secao, chave, kConfig);
        };
        QCOMPARE(valor(u"DIV"_s, u"VER"_s), u"V25.03.000"_s);
        // The call must also leave the table on the row it used, here 2503000.
        QCOMPARE(atu.cdsVer.atual().VER, 2503000);
        QCOMPARE(valor(u"CONEXAO"_s, u"Caminho dos dados"_s), u"localhost"_s);
        QCOMPARE(valor(u"DIV"_s, u"Terminal"_s), u"CAIXA1"_s);
        QCOMPARE(valor(u"CONFIGURACAO"_s, u"ImpressoraNFe"_s), u"Epson"_s);
        QCOMPARE(valor(u"CONFIGURACAO"_s, u"SetWindowPos"_s), u"Sim"_s);
        // This key and the two below are not in kConfigAntigo, so their values can only come from
        // the call.
        QCOMPARE(valor(u"CONFIGURACAO"_s, u"Arredondamento SAT"_s), u"ABNT"_s);
        QCOMPARE(valor(u"CONFIGURACAO"_s, u"ComoImprimirNFSe"_s), u"sempre"_s);
        QCOMPARE(valor(u"CONFIGURACAO"_s, u"QtdeCopiasCupom"_s), u"1"_s);

        // The raw text shows whether a key line exists at all, which a value read by key may not
        // tell. The short names are searched with their equals sign to match the key and not a
        // stray word.
        const QString texto = QString::fromLatin1(a.le(kConfig));
        for (const char16_t* ausente :
             {u"Conectar BD Externo", u"IP Externo", u"PDV=", u"ATU=", u"Caminho Danfe",
              u"Porta da Gaveta", u"Modelo da Gaveta", u"[VISUAL]", u"Caminho skin", u"Cor="}) {
            QVERIFY2(!texto.contains(QString::fromUtf16(ausente)),
                     qPrintable(QString::fromUtf16(ausente)));
        }
        // A default without a value still gets its key line.
        QVERIFY(texto.contains(u"ImpressoraCupom=\r\n"_s));
        QVERIFY(texto.contains(u"ImpressoraNFSe=\r\n"_s));
        const QString log =
            QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu.gArqLog));
        // trimmed() drops the final line break, and endsWith ignores whatever precedes the message
        // on its line.
        QVERIFY(log.trimmed().endsWith(u" atualização da versão no Config.ini"_s));
    }

    void quantidadeDeCopias_data() {
        QTest::addColumn<QByteArray>("linha");
        QTest::addColumn<QString>("esperado");
        // A quantity already set must survive; a missing key and an empty one both end up as 1.
        QTest::newRow("definida") << QByteArray("QtdeCopiasNFe=3\r\n") << u"3"_s;
        QTest::newRow("ausente") << QByteArray() << u"1"_s;
        QTest::newRow("vazia") << QByteArray("QtdeCopiasNFe=\r\n") << u"1"_s;
    }
    void quantidadeDeCopias() {
        QFETCH(QByteArray, linha);
        QFETCH(QString, esperado);
        Ambiente a;
        // For the "ausente" row linha is empty, leaving a section header with no keys.
        a.escreve(kConfig, "[CONFIGURACAO]\r\n" + linha);
        auto& atu = *a.modulos->dmAtualizador;
        preparaVersoes(atu);
        atu.setVersaoNortavoINI();
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"CONFIGURACAO"_s, u"QtdeCopiasNFe"_s, kConfig),
                 esperado);
    }

    // A file that refuses the write raises its reason to the run.
    void arquivoSomenteLeituraLevantaErro() {
        Ambiente a;
        a.escreve(kConfig, "[DIV]\r\nVER=V25.01.000\r\n");
        // Must follow the write above, which needs the file still writable. Reading stays allowed
        // for the last check.
        QFile::setPermissions(a.host(kConfig), QFileDevice::ReadOwner);
        auto& atu = *a.modulos->dmAtualizador;
        preparaVersoes(atu);
        try {
            atu.setVersaoNortavoINI();
            // Reached only if nothing was thrown; QFAIL records the failure and returns from the
            // test.
            QFAIL("a gravação deveria falhar");
        } catch (const EErro& e) {
            QCOMPARE(e.mensagem(), u"Unable to write to C:\\Nortavo\\Config.ini"_s);
        }
        // The refused write must leave the old version in place, not an emptied or half-written
        // file.
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"DIV"_s, u"VER"_s, kConfig), u"V25.01.000"_s);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstVersaoConfigIni)
#include "tst_versao_config_ini.moc"
