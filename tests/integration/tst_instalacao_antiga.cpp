// An old installation as the world builder makes it: the 4.1 server as the
// service "MySQL", its data folder under Program Files of the machine's
// architecture, company databases at a five-digit version and no 5.7 server.
// The verification accepts it and offers the update, and the update upgrades
// the server it found; a 5.7 server is never taken for an old one.
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "run/atualizacao.h"

using namespace Qt::StringLiterals;

// Whether the update run upgrades the server: the run is started after the
// verification and given up at once, at the terminals still connected, so
// only its start (where it decides) runs.
bool atualizaOServidor(Ambiente& a) {
    TOperacoesAtualizacao op = TOperacoesAtualizacao::doModulo(*a.modulos);
    op.carregaConexoes = [] { return true; };
    a.janela.resultadoConexoes = IJanela::mrCancel;
    executaAtualizacao(*a.modulos, op);
    return a.janela.visiveis.value(u"pnlAtuMySQL57"_s, true);
}

class TstInstalacaoAntiga : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;

    static std::unique_ptr<Ambiente> ambiente(const QString& raiz) {
        Ambiente::Opcoes o;
        o.raizExistente = raiz;
        o.servicosReais = true;
        o.relogioReal = true;
        auto a = std::make_unique<Ambiente>(o);
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        a->modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        return a;
    }

private slots:
    void initTestCase() {
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/atualizador.xml"_s,
                     "<?xml version=\"1.0\"?><ATUALIZADOR><Versao>1.0.0.1</Versao></ATUALIZADOR>");
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/nvtrrupd00.xml"_s,
                     "<NVTRRUPD><VERSAO><NUMERO>30904</NUMERO><VERTEXT>3.09.04</VERTEXT>"
                     "<RESUMO>Versão de 2009</RESUMO></VERSAO>"
                     "<VERSAO><NUMERO>3250000</NUMERO><VERTEXT>3.25.00.00</VERTEXT>"
                     "<RESUMO>Versão nova</RESUMO><ARQUIVOS><NOME>a.sql</NOME><DESTINO>P</DESTINO>"
                     "<TAMANHO>10</TAMANHO></ARQUIVOS></VERSAO></NVTRRUPD>");
    }

    void verificacaoOfereceAAtualizacao_data() {
        QTest::addColumn<QStringList>("opcoes");
        QTest::addColumn<QString>("pastaData");
        QTest::newRow("64 bits") << QStringList{}
                                 << u"C:\\Program Files (x86)\\MySQL\\MySQL Server 4.1\\data\\"_s;
        QTest::newRow("32 bits") << QStringList{u"--windows32"_s}
                                 << u"C:\\Program Files\\MySQL\\MySQL Server 4.1\\data\\"_s;
    }

    void verificacaoOfereceAAtualizacao() {
        QFETCH(QStringList, opcoes);
        QFETCH(QString, pastaData);
        MundoDeTeste antigo(QStringList{u"--url"_s, servidor->url(), u"--mysql-version"_s,
                                        u"4.1.29"_s, u"--installed-version"_s, u"30904"_s} +
                            opcoes);
        QVERIFY2(antigo.ok(), qPrintable(antigo.erro()));
        Ambiente::Opcoes o;
        o.raizExistente = antigo.raiz();
        o.servicosReais = true;
        o.relogioReal = true;
        Ambiente a(o);
        auto& atu = *a.modulos->dmAtualizador;
        QVERIFY(!a.existe(u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"_s));
        QVERIFY(!a.existe(u"C:\\Program Files\\MySQL\\MySQL Server 5.7"_s));
        QVERIFY(!QFile::exists(antigo.raiz() + u"/services/MySQL57.ini"_s));

        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.tmrVerificandoTimer();

        QCOMPARE(a.janela.textos[u"lblStatus"_s], u"Nova versão disponível: "_s);
        QCOMPARE(a.janela.paginas[u"ntbBottom"_s], u"pageNovaVersao"_s);
        QCOMPARE(a.janela.textos[u"lblVersaoAtual"_s], u"Versão atual: 3.09.04"_s);
        QCOMPARE(atu.gUltimaVersaoAntesAtualizacao, 30904);
        QCOMPARE(atu.gPastaData, pastaData);
        QCOMPARE(atu.cdsBanco.recordCount(), size_t(2));
        QCOMPARE(a.servicosDaMaquina->state("MySQL"), 4);
        QVERIFY(a.existe(pastaData + u"nortavo_loja\\tabcependereco.MYD"_s));

        atu.qryAux.close();
        atu.qryAux.setSql(u"select version() as V"_s);
        atu.qryAux.open();
        QCOMPARE(atu.qryAux.field(u"V"_s).toString(), u"4.1.29"_s);
        atu.qryAux.close();
        QVERIFY(atualizaOServidor(a));
    }

    // 5.7 servers, with their data beside the server or where the MySQL
    // installer puts it by default; the verification accepts both, and the
    // update leaves the server as it is.
    void servidor57NaoEAtualizado_data() {
        QTest::addColumn<bool>("programData");
        QTest::addColumn<QString>("pastaData");
        QTest::newRow("dados na pasta do servidor")
            << false << u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;
        QTest::newRow("dados em ProgramData")
            << true << u"C:\\ProgramData\\MySQL\\MySQL Server 5.7\\Data\\"_s;
    }

    void servidor57NaoEAtualizado() {
        QFETCH(bool, programData);
        QFETCH(QString, pastaData);
        MundoDeTeste mundo(
            {u"--url"_s, servidor->url(), u"--installed-version"_s, u"30904"_s, u"--no-start"_s});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        const QString servidor57 =
            mundo.raiz() + u"/drive_c/Program Files (x86)/MySQL/MySQL Server 5.7"_s;
        if (programData) {
            const QString dados =
                mundo.raiz() + u"/drive_c/ProgramData/MySQL/MySQL Server 5.7/Data"_s;
            QVERIFY(QDir().mkpath(QFileInfo(dados).path()));
            QVERIFY(QDir().rename(servidor57 + u"/data"_s, dados));
            QFile ini(servidor57 + u"/my.ini"_s);
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QByteArray texto = ini.readAll();
            ini.close();
            texto.replace(QFile::encodeName(servidor57 + u"/data"_s), QFile::encodeName(dados));
            gravaArquivo(servidor57 + u"/my.ini"_s, texto);
        }
        auto a = ambiente(mundo.raiz());
        auto& atu = *a->modulos->dmAtualizador;
        atu.tmrVerificandoTimer();
        QCOMPARE(a->janela.paginas[u"ntbBottom"_s], u"pageNovaVersao"_s);
        QCOMPARE(atu.gPastaData, pastaData);
        QCOMPARE(a->servicosDaMaquina->state("MySQL57"), 4);

        QVERIFY(!atualizaOServidor(*a));
    }
};

QTEST_MAIN(TstInstalacaoAntiga)
#include "tst_instalacao_antiga.moc"
