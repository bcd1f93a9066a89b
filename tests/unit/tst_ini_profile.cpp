// INI files through the Windows profile semantics, as Config.ini is used.
#include <QFile>
#include <QtTest>

#include "ambiente.h"
#include "common/dm_utils.h"
#include "common/erro.h"

using namespace Qt::StringLiterals;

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
        QTest::newRow("valor vazio") << u"DIV"_s << u"PDV"_s << QString();
        QTest::newRow("chave ausente") << u"DIV"_s << u"ATU"_s << QString();
        QTest::newRow("seção ausente") << u"VISUAL"_s << u"Caminho skin"_s << QString();
        QTest::newRow("comentário não é chave") << u"DIV"_s << u";VER"_s << QString();
        QTest::newRow("acento em cp1252")
            << u"CONFIGURACAO"_s << u"Impressora"_s << u"Balcão Térmica"_s;
        QTest::newRow("chave de outra seção") << u"CONFIGURACAO"_s << u"VER"_s << QString();
    }
    void leituraSemDiferencaDeCaixaEBrancos() {
        QFETCH(QString, secao);
        QFETCH(QString, chave);
        QFETCH(QString, esperado);
        Ambiente a;
        a.escreve(
            config,
            QByteArray("[CONEXAO]\r\nCaminho dos dados=LocalHost\r\n"
                       "  [ DIV ]  \r\n;VER=comentario\r\n   VER   =   V25.01.000   \r\nPDV=\r\n"
                       "[CONFIGURACAO]\r\nImpressora=Balc\xe3o T\xe9rmica\r\n"));
        QCOMPARE(a.modulos->dmUtils->getFromConfig(secao, chave, config), esperado);
    }

    void valorLidoAte2047Caracteres() {
        Ambiente a;
        a.escreve(config, "[S]\r\nK=" + QByteArray(3000, 'x') + "\r\n");
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"S"_s, u"K"_s, config).size(), 2047);
    }

    void arquivoAusenteLeVazioENaoCria() {
        Ambiente a;
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"CONEXAO"_s, u"CaminhoExterno"_s, config),
                 QString());
        QVERIFY(!a.existe(config));
    }

    void primeiraEscritaCriaArquivoEValorVazioLeComoAusente() {
        Ambiente a;
        auto& u = *a.modulos->dmUtils;
        QCOMPARE(u.setToConfig(u"CONFIGURACAO"_s, u"ImpressoraNFe"_s, QString(), config),
                 QString());
        u.setToConfig(u"DIV"_s, u"VER"_s, u"V25.02.000"_s, config);
        QCOMPARE(a.le(config),
                 QByteArray("[CONFIGURACAO]\r\nImpressoraNFe=\r\n[DIV]\r\nVER=V25.02.000\r\n"));
        QCOMPARE(u.getFromConfig(u"CONFIGURACAO"_s, u"ImpressoraNFe"_s, config), QString());
    }

    void escritaSubstituiChaveEInsereAntesDaLinhaEmBranco() {
        Ambiente a;
        a.escreve(config, "[DIV]\r\nver=V1\r\nOUTRA=x\r\n\r\n[CONEXAO]\r\nIP Externo=1.2.3.4\r\n");
        auto& u = *a.modulos->dmUtils;
        u.setToConfig(u"div"_s, u"VER"_s, u"V25.02.000"_s, config);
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
        u.deleteFromConfig(u"DIV"_s, u"ATU"_s, config);
        u.deleteFromConfig(u"NADA"_s, u"ATU"_s, config);
        u.delSectionFromConfig(u"NADA"_s, config);
        QCOMPARE(a.le(config), original);
        u.deleteFromConfig(u"div"_s, u"pdv"_s, config);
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
            caminho = u"C:\\Nortavo\\naoexiste\\Config.ini"_s;
        }
        auto& u = *a.modulos->dmUtils;
        try {
            u.setToConfig(u"DIV"_s, u"VER"_s, u"V2"_s, caminho);
            QFAIL("a escrita recusada deveria levantar erro");
        } catch (const EErro& e) {
            QCOMPARE(e.mensagem(), u"Unable to write to "_s + caminho);
        }
        if (somenteLeitura) {
            QVERIFY_THROWS_EXCEPTION(EErro, u.delSectionFromConfig(u"DIV"_s, caminho));
            u.deleteFromConfig(u"DIV"_s, u"VER"_s, caminho);  // reports nothing
            QCOMPARE(u.getFromConfig(u"DIV"_s, u"VER"_s, caminho), u"V1"_s);
        }
    }

    void configIlegivelLeVazio() {
        Ambiente a;
        QDir().mkpath(a.host(config));  // a folder where the file should be
        QCOMPARE(a.modulos->dmUtils->getFromConfig(u"CONEXAO"_s, u"Caminho dos dados"_s, config),
                 QString());
    }
};

QTEST_GUILESS_MAIN(TstIniProfile)
#include "tst_ini_profile.moc"
