// The record of an update run as the next start reads it: what a run marked
// survives the program, a mark that cannot be written stops the caller and
// leaves the record before it intact, and the record tells which runs can be
// continued.
#include <QtTest>

#include "common/erro.h"
#include "disco_cheio.h"
#include "engine/andamento_atualizacao.h"

using namespace Qt::StringLiterals;

namespace {

using Passo = TAndamentoAtualizacao::Passo;
using Estado = TAndamentoAtualizacao::Estado;

const std::vector<TAndamentoAtualizacao::Versao> kVersoes{{3240000, u"3.24.00.00"_s},
                                                          {3250000, u"3.25.00.00"_s}};

// The record as the next start of the program finds it (inactive when it
// could not be read).
TAndamentoAtualizacao relido(const QString& arquivo) {
    TAndamentoAtualizacao a;
    QString erro;
    a.carrega(arquivo, erro);
    return a;
}

}  // namespace

class TstAndamentoAtualizacao : public QObject {
    Q_OBJECT

    QTemporaryDir pasta;
    QString arquivo() const { return pasta.filePath(u"atualizacao_em_andamento.json"_s); }

private slots:
    void init() { QFile::remove(arquivo()); }

    void sobreviveAoPrograma() {
        TAndamentoAtualizacao a;
        a.inicia(arquivo(), 2501000, u"25.01.000"_s, kVersoes);
        a.registraParada(u"MonNortavoSVC"_s);
        a.registraParada(u"MySQL57"_s);
        a.registraParada(u"mysql57"_s);
        a.registraProgramaBackupEncerrado();
        a.registraBackup(u"v2501000_12122026_101500"_s);
        a.registraBackup(u"v2501000_13122026_080000"_s);  // a continued run's: the first stays
        a.marcaScript(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Concluido);
        a.marcaScript(u"nortavo_loja"_s, 3250000, u"nortavo3250000.sql"_s, Estado::Iniciado);
        a.marcaRegistroVersao(u"NORTAVO_MATRIZ"_s, Estado::Iniciado);
        a.iniciaImplantacao({u"reports"_s, u"reports01012025100000"_s});

        const TAndamentoAtualizacao r = relido(arquivo());
        QVERIFY(r.ativo());
        QCOMPARE(r.versaoAnterior(), 2501000);
        QCOMPARE(r.versaoAnteriorTexto(), u"25.01.000"_s);
        QCOMPARE(r.versoes().size(), size_t(2));
        QCOMPARE(r.versoes()[1].VERFORM, u"3.25.00.00"_s);
        QCOMPARE(r.servicosParados(), (QStringList{u"MonNortavoSVC"_s, u"MySQL57"_s}));
        QVERIFY(r.programaBackupEncerrado());
        QCOMPARE(r.backup(), u"v2501000_12122026_101500"_s);
        // Database names are the server's, whatever their case.
        QCOMPARE(r.script(u"NORTAVO_LOJA"_s, 3240000, u"nortavo3240000.sql"_s), Estado::Concluido);
        QCOMPARE(r.script(u"nortavo_loja"_s, 3250000, u"nortavo3250000.sql"_s), Estado::Iniciado);
        QCOMPARE(r.script(u"nortavo_matriz"_s, 3240000, u"nortavo3240000.sql"_s), Estado::Nenhum);
        QCOMPARE(r.registroVersao(u"nortavo_matriz"_s), Estado::Iniciado);
        QCOMPARE(r.passo(Passo::Implantacao), Estado::Iniciado);
        QCOMPARE(r.pastasReports(), (QStringList{u"reports"_s, u"reports01012025100000"_s}));

        QVERIFY(a.remove());
        QVERIFY(!QFile::exists(arquivo()));
        // Without a record the marks are nothing: the stages also run alone.
        a.marcaScript(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Iniciado);
        QVERIFY(!QFile::exists(arquivo()));
    }

    // Which runs the next start may continue.
    void retomada_data() {
        QTest::addColumn<int>("caso");
        QTest::addColumn<bool>("alterou");
        QTest::addColumn<QString>("semRetomada");
        QTest::addColumn<bool>("instalada");
        QTest::newRow("só serviços parados") << 0 << false << QString() << false;
        QTest::newRow("entre dois scripts") << 1 << true << QString() << false;
        QTest::newRow("no meio de um script")
            << 2 << true
            << u"a execução do script \"nortavo3250000.sql\" no banco de dados \"nortavo_loja\""_s
            << false;
        QTest::newRow("no meio da atualização do MySQL")
            << 3 << true << u"a atualização do MySQL 4.1.29 para 5.7.38"_s << false;
        QTest::newRow("nos registros de versão") << 4 << true << QString() << false;
        QTest::newRow("depois do Config.ini") << 5 << true << QString() << true;
    }
    void retomada() {
        QFETCH(int, caso);
        QFETCH(bool, alterou);
        QFETCH(QString, semRetomada);
        QFETCH(bool, instalada);
        TAndamentoAtualizacao a;
        a.inicia(arquivo(), 2501000, u"25.01.000"_s, kVersoes);
        a.registraParada(u"MySQL57"_s);
        if (caso >= 1 && caso != 3) {
            a.marca(Passo::Scripts, Estado::Iniciado);
            a.marcaScript(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Iniciado);
            a.marcaScript(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Concluido);
        }
        if (caso == 2) {
            a.marcaScript(u"nortavo_loja"_s, 3250000, u"nortavo3250000.sql"_s, Estado::Iniciado);
        }
        if (caso == 3) a.marca(Passo::MySQL57, Estado::Iniciado);
        if (caso >= 4) {
            a.marca(Passo::Scripts, Estado::Concluido);
            a.marcaRegistroVersao(u"nortavo_loja"_s, Estado::Concluido);
            a.marcaRegistroVersao(u"nortavo_matriz"_s, Estado::Iniciado);
        }
        if (caso == 5) {
            a.marcaRegistroVersao(u"nortavo_matriz"_s, Estado::Concluido);
            a.marca(Passo::ConfigIni, Estado::Concluido);
            a.marca(Passo::Relatorios, Estado::Iniciado);
        }
        const TAndamentoAtualizacao r = relido(arquivo());
        QVERIFY(r.ativo());
        QCOMPARE(r.alterouInstalacao(), alterou);
        QCOMPARE(r.passoInterrompidoSemRetomada(), semRetomada);
        QCOMPARE(r.instalada(), instalada);
    }

    void registroIlegivel_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::newRow("vazio") << QByteArray();
        QTest::newRow("cortado") << QByteArray("{\"formato\": 1, \"versaoAnterior\": 25");
        QTest::newRow("outro arquivo") << QByteArray("{\"chave\": \"valor\"}");
    }
    void registroIlegivel() {
        QFETCH(QByteArray, conteudo);
        QFile f(arquivo());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        f.close();
        TAndamentoAtualizacao a;
        QString erro;
        QCOMPARE(a.carrega(arquivo(), erro), TAndamentoAtualizacao::Leitura::Ilegivel);
        QVERIFY(!erro.isEmpty());
        QVERIFY(!a.ativo());
        QCOMPARE(TAndamentoAtualizacao().carrega(pasta.filePath(u"outro.json"_s), erro),
                 TAndamentoAtualizacao::Leitura::Ausente);
    }

    // A record of a newer program is not taken for one of this program, yet
    // still tells the backup it names.
    void registroDeVersaoMaisNova() {
        QFile f(arquivo());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"formato": 2, "versaoAnterior": 2501000, "versoes": [],
                    "backup": "v2501000_12122026_101500", "passosNovos": {"x": "iniciado"}})");
        f.close();
        TAndamentoAtualizacao a;
        QString erro;
        QCOMPARE(a.carrega(arquivo(), erro), TAndamentoAtualizacao::Leitura::OutraVersao);
        QVERIFY(erro.contains(u"versão mais nova do atualizador"_s));
        QVERIFY(!a.ativo());
        QCOMPARE(a.backup(), u"v2501000_12122026_101500"_s);
    }

    // Only the same failure on consecutive runs counts as failing for good;
    // another failure starts the count again and a success clears it, across
    // starts of the program.
    void falhaRepetidaEntreExecucoes() {
        TAndamentoAtualizacao a;
        a.inicia(arquivo(), 2501000, u"25.01.000"_s, kVersoes);
        const QString coluna = u"Unknown column 'TAMANHO' in 'field list'"_s;
        QCOMPARE(a.registraFalha(Passo::RegistrosVersao, coluna), 1);
        QCOMPARE(relido(arquivo()).falhaRepetida(), QString());
        QCOMPARE(a.registraFalha(Passo::RegistrosVersao, u"Lost connection"_s), 1);
        QCOMPARE(a.registraFalha(Passo::RegistrosVersao, coluna), 1);
        TAndamentoAtualizacao b = relido(arquivo());
        QCOMPARE(b.registraFalha(Passo::RegistrosVersao, coluna), 2);
        QCOMPARE(relido(arquivo()).falhaRepetida(), coluna);
        b.limpaFalha(Passo::RegistrosVersao);
        QCOMPARE(relido(arquivo()).falhaRepetida(), QString());
    }

    // A full disk: the step whose start cannot be recorded is not taken (the
    // mark raises), and the record on disk is still the one before, whole.
    void discoCheio() {
        QTemporaryDir raiz;
        DiscoCheio disco(raiz.filePath(u"disco"_s), 64);
        if (!disco.montado()) QSKIP(qPrintable(u"tmpfs: "_s + disco.erro()));
        const QString caminho = raiz.filePath(u"disco/atualizacao_em_andamento.json"_s);
        TAndamentoAtualizacao a;
        a.inicia(caminho, 2501000, u"25.01.000"_s, kVersoes);
        a.marcaScript(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Concluido);
        disco.enche();
        bool recusada = false;
        try {
            a.marcaScript(u"nortavo_matriz"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Iniciado);
        } catch (const EErro& e) {
            recusada = e.mensagem().contains(u"atualizacao_em_andamento.json"_s);
        }
        QVERIFY(recusada);
        const TAndamentoAtualizacao r = relido(caminho);
        QVERIFY(r.ativo());
        QCOMPARE(r.script(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s), Estado::Concluido);
        QCOMPARE(r.script(u"nortavo_matriz"_s, 3240000, u"nortavo3240000.sql"_s), Estado::Nenhum);
        QCOMPARE(disco.conteudo(), QStringList{u"atualizacao_em_andamento.json"_s});
    }
};

QTEST_GUILESS_MAIN(TstAndamentoAtualizacao)
#include "tst_andamento_atualizacao.moc"
