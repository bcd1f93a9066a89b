// The whole verification, from the window's appearance to its end state, on
// real machines with a real MariaDB server and a loopback download server.
#include <QPushButton>
#include <QtTest>

#include "ambiente.h"
#include "app/frm_princ_atualizacao.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "run/atualizacao_interrompida.h"
#include "run/download_antecipado.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray manifestoAtualizador(const QString& versao) {
    return (u"<?xml version=\"1.0\"?><ATUALIZADOR><Versao>"_s + versao +
            u"</Versao></ATUALIZADOR>"_s)
        .toUtf8();
}

// Builds one VERSAO element of the update manifest. Each file gets destination P and size 100, so
// the tests that need other values write their XML by hand. Names go in without escaping and must
// not contain characters such as & or <.
QByteArray versao(const char* numero, const char* texto, const QStringList& arquivos) {
    QByteArray x = QByteArray("<VERSAO><NUMERO>") + numero + "</NUMERO><VERTEXT>" + texto +
                   "</VERTEXT><RESUMO>Notas da " + texto + "</RESUMO>";
    for (const auto& a : arquivos) {
        x += "<ARQUIVOS><NOME>" + a.toUtf8() +
             "</NOME><DESTINO>P</DESTINO><TAMANHO>100</TAMANHO></ARQUIVOS>";
    }
    return x + "</VERSAO>";
}

// Starts at the version the test databases already have, 2501000, so two of the three versions are
// new. Modulo.zip appears in both new ones, and Modulo.exe, Madeirix.zip and Agendix.zip are there
// to be left out of the download list.
const QByteArray kManifestoDuasVersoes =
    "<NVTRRUPD>" + versao("2501000", "25.01.000", {u"velho.sql"_s}) +
    versao("2502000", "25.02.000",
           {u"a.sql"_s, u"Modulo.zip"_s, u"Modulo.exe"_s, u"Madeirix.zip"_s, u"Agendix.zip"_s}) +
    versao("2503000", "25.03.000", {u"Modulo.zip"_s, u"b.sql"_s}) + "</NVTRRUPD>";

// An empty memo still gives a list of one empty line, so first() can be called on the result
// without a size check.
QStringList linhasMemo(const JanelaGravadora& j) {
    return j.textos.value(u"memErros"_s).split(u"\r\n"_s);
}

}  // namespace

// Most tests publish files, open an environment on the shared machine, run verifica and then read
// the end state from the window, the log or the engine's tables. The machine and its databases
// outlive each test, so a test that changes them has to change them back, and does so before its
// checks where it can: a failed QCOMPARE or QVERIFY returns at once and would skip an undo placed
// after it.
class TstVerificacao : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    // Serves the folder of vendedor. It is declared after the folder and so destroyed before it.
    std::unique_ptr<ServidorHttp> servidor;
    // One machine with its database server, built once and shared by the tests. Tests that need
    // another server version or other accounts build a MundoDeTeste of their own.
    std::unique_ptr<MundoDeTeste> mundo;

    // Puts a file where the download server offers it. Only the two manifests are rewritten by
    // init; whatever else a test publishes stays there for the tests after it.
    void publica(const QString& arquivo, const QByteArray& conteudo) {
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/"_s + arquivo, conteudo);
    }

    // Opens an environment on the root of a machine that already exists, so files and databases
    // left by an earlier environment on the same machine are still there. With a null janela the
    // tests read the recording window in a->janela; a real window is passed by pointer, stays
    // owned by the test and is declared before the environment so that it outlives it.
    std::unique_ptr<Ambiente> ambienteNoMundo(const MundoDeTeste& m, IJanela* janela = nullptr) {
        Ambiente::Opcoes o;
        o.raizExistente = m.raiz();
        o.servicosReais = true;
        o.relogioReal = true;
        o.janela = janela;
        return std::make_unique<Ambiente>(o);
    }

    // The file is decoded as Latin-1, one byte per character, which is what lets the accented
    // texts of the checks match.
    QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    // A machine that passes the requirements, without a database server.
    std::unique_ptr<Ambiente> ambienteSemBanco(IJanela* janela = nullptr) {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nadmin=1\ninternet=1\n"_s;
        o.janela = janela;
        auto a = std::make_unique<Ambiente>(o);
        // The localhost entry is what makes the machine count as the server; without Config.ini
        // the run stops at the validation page, as the last row of requisitos_data expects.
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        // Sends the downloads to the loopback server. The machines made by MundoDeTeste get the
        // same address through their --url argument.
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url()).toUtf8());
        return a;
    }

    // Runs one verification to its end state. The timer's handler is called directly, so the
    // checks can follow at once without an event loop; only the early download may still be
    // running when this returns.
    static void verifica(Ambiente& a) {
        // mkpath also succeeds when the folder is there, so files a test has already put in dwd
        // are kept.
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        a.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.modulos->dmAtualizador->tmrVerificandoTimer();
    }

private slots:
    // The order matters: the server needs the vendor folder, and the machine is built with the
    // server's address. A failure here makes Qt Test skip the whole class.
    void initTestCase() {
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        mundo = std::make_unique<MundoDeTeste>(QStringList{u"--url"_s, servidor->url()});
        QVERIFY2(mundo->ok(), qPrintable(mundo->erro()));
    }

    // Qt Test calls this before each test and before each data row, so a test may publish broken
    // or different manifests without putting the usual ones back.
    void init() {
        publica(u"atualizador.xml"_s, manifestoAtualizador(u"1.0.0.1"_s));
        publica(u"nvtrrupd00.xml"_s, kManifestoDuasVersoes);
    }

    // fatos holds the lines that go below [system], and paineis the panels that must be visible.
    // problemas is the text of the log in its own order, user, internet, cloud, server, which is
    // not the order of the panels.
    void requisitos_data() {
        QTest::addColumn<QString>("fatos");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("paineis");
        QTest::addColumn<QString>("problemas");
        // Also covers two tolerant readings: LocalHost is accepted despite its capitals, and a
        // CaminhoExterno made of blanks counts as not set. The row that uses it expects neither
        // the server panel nor the cloud panel.
        const QByteArray servidorOk =
            "[CONEXAO]\r\nCaminho dos dados=LocalHost\r\nCaminhoExterno=   \r\n";
        QTest::newRow("sem admin e sem internet")
            << u"admin=0\ninternet=0\n"_s << servidorOk
            << QStringList{u"pnlValidacaoInternet"_s, u"pnlValidacaoUsuario"_s}
            << u"o usuário não possui privilégios de administrador, não possui conexão com a internet"_s;
        // Both keys of Config.ini differ from the row above, so this row fixes only their joint
        // result: the cloud panel and the server panel together, four problems in one sentence.
        QTest::newRow("todos")
            << u"admin=0\ninternet=0\n"_s
            << QByteArray("[CONEXAO]\r\nCaminho dos dados=127.0.0.1\r\nCaminhoExterno=nuvem\r\n")
            << QStringList{u"pnlValidacaoInternet"_s, u"pnlValidacaoNuvem"_s,
                           u"pnlValidacaoServidor"_s, u"pnlValidacaoUsuario"_s}
            << u"o usuário não possui privilégios de administrador, não possui conexão com a "
               u"internet, "
               u"está configurado como banco de dados online, esse computador não é o servidor"_s;
        // An empty config means that the file is not written at all, not that it is written empty.
        QTest::newRow("Config.ini ausente")
            << u"admin=1\ninternet=1\n"_s << QByteArray() << QStringList{u"pnlValidacaoServidor"_s}
            << u"esse computador não é o servidor"_s;
    }
    void requisitos() {
        QFETCH(QString, fatos);
        QFETCH(QByteArray, config);
        QFETCH(QStringList, paineis);
        QFETCH(QString, problemas);
        Ambiente::Opcoes o;
        o.fatos = u"[system]\n"_s + fatos;
        Ambiente a(o);
        if (!config.isEmpty()) a.escreve(u"C:\\Nortavo\\Config.ini"_s, config);
        verifica(a);
        auto& j = a.janela;
        // Goes through all four panels, not just the expected ones, so a panel shown without
        // reason fails too. A panel the window never heard of reads as hidden.
        for (const char16_t* p : {u"pnlValidacaoInternet", u"pnlValidacaoNuvem",
                                  u"pnlValidacaoServidor", u"pnlValidacaoUsuario"}) {
            const QString painel = QString::fromUtf16(p);
            QCOMPARE(j.visiveis.value(painel), paineis.contains(painel));
        }
        QCOMPARE(j.textos[u"lblStatus"_s], u"Falha na atualização"_s);
        QCOMPARE(j.paginas[u"ntbClient"_s], u"pageValidacao"_s);
        QCOMPARE(j.paginas[u"ntbStatus"_s], u"pageVazia"_s);
        QCOMPARE(j.paginas[u"ntbBottom"_s], u"pageFechar"_s);
        QVERIFY(!j.ocupada && !j.ampulheta);
        // The full stop and line break right after the list make sure that no further problem
        // follows the expected ones.
        QVERIFY(log(a).contains(u"foram encontrados os seguintes problemas: "_s + problemas +
                                u".\r\n"_s));
    }

    // The same end states on the real window: the validation page with the
    // panels of the missing requirements, and the errors page with its text.
    void estadosFinaisNaJanela() {
        {
            // The block ends the first window and its environment before the second pair is made.
            // This machine has no Config.ini, so the server panel is expected beside the internet
            // one, while admin=1 keeps the user panel hidden.
            TfrmPrincAtualizacao janela;
            Ambiente::Opcoes o;
            o.fatos = u"[system]\nadmin=1\ninternet=0\n"_s;
            o.janela = &janela;
            Ambiente a(o);
            // A child widget reports isVisible only when its window is shown; without this call
            // the two positive checks below would fail whatever the engine did.
            janela.show();
            verifica(a);
            QCOMPARE(janela.paginaAtual(u"ntbClient"_s), u"pageValidacao"_s);
            QCOMPARE(janela.paginaAtual(u"ntbBottom"_s), u"pageFechar"_s);
            QVERIFY(janela.findChild<QWidget*>(u"pnlValidacaoInternet"_s)->isVisible());
            QVERIFY(janela.findChild<QWidget*>(u"pnlValidacaoServidor"_s)->isVisible());
            QVERIFY(!janela.findChild<QWidget*>(u"pnlValidacaoUsuario"_s)->isVisible());
            QCOMPARE(janela.texto(u"lblStatus"_s), u"Falha na atualização"_s);
            QVERIFY(!janela.desabilitarAcoes());
        }
        TfrmPrincAtualizacao janela;
        auto a = ambienteSemBanco(&janela);
        verifica(*a);  // no database service on this machine
        QCOMPARE(janela.paginaAtual(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(janela.texto(u"memErros"_s), u"O serviço \"MySQL\" não existe."_s);
        QCOMPARE(janela.paginaAtual(u"ntbStatus"_s), u"pageVazia"_s);
    }

    // linhas holds only the first line of the memo, the one that tells a failed download from a
    // failed reading. XML without Versao and text that is not XML must give the same line.
    void falhasDoManifestoDoAtualizador_data() {
        QTest::addColumn<QByteArray>("manifesto");
        QTest::addColumn<QStringList>("linhas");
        const QString leitura =
            u"Falha na leitura do arquivo \"atualizador.xml\", não será possível prosseguir com a atualização."_s;
        QTest::newRow("ausente no servidor")
            << QByteArray()
            << QStringList{
                   u"Falha no download do arquivo \"atualizador.xml\", não será possível prosseguir com a atualização."_s};
        QTest::newRow("sem Versao")
            << QByteArray("<ATUALIZADOR><Outra>1</Outra></ATUALIZADOR>") << QStringList{leitura};
        QTest::newRow("não é XML") << QByteArray("<html><body>erro") << QStringList{leitura};
    }
    void falhasDoManifestoDoAtualizador() {
        QFETCH(QByteArray, manifesto);
        QFETCH(QStringList, linhas);
        // init has just published a valid manifest, so it has to go for the first row to find none
        // on the server.
        QFile::remove(vendedor.path() + u"/Nortavo/upd/atualizador.xml"_s);
        if (!manifesto.isEmpty()) publica(u"atualizador.xml"_s, manifesto);
        auto a = ambienteNoMundo(*mundo);
        verifica(*a);
        const QStringList memo = linhasMemo(a->janela);
        QCOMPARE(memo.first(), linhas.first());
        // Below the first line there must be more text that ends in a line with content. Its
        // wording is left open, only its presence is checked.
        QVERIFY(memo.size() >= 3 && !memo.last().isEmpty());
        QCOMPARE(a->janela.paginas[u"ntbClient"_s], u"pageErros"_s);
        QCOMPARE(a->janela.paginas[u"ntbBottom"_s], u"pageFechar"_s);
        QVERIFY(!a->janela.ocupada);
    }

    // A differing version replaces the updater from Renovix.zip and ends.
    void trocaDoAtualizador() {
        publica(u"atualizador.xml"_s, manifestoAtualizador(u"1.0.0.0"_s));
        auto ambiente = ambienteSemBanco();
        Ambiente& a = *ambiente;
        a.escreve(u"C:\\Nortavo\\Atualizador.exe"_s, "velho");
        a.escreve(u"C:\\Nortavo\\credix.dll"_s, "velha");
        a.escreve(u"C:\\Nortavo\\novo\\Atualizador.exe"_s, "novo");
        a.escreve(u"C:\\Nortavo\\novo\\credix.dll"_s, "nova");
        QString erro;
        // The archive is made by the engine's own packer from the folder novo, then published as
        // Renovix.zip, so the packing and the unpacking are checked against each other.
        QVERIFY(a.modulos->dmAtualizador->compactarPasta(u"C:\\Nortavo\\novo"_s,
                                                         u"C:\\Nortavo\\r.zip"_s, {}, erro));
        publica(u"Renovix.zip"_s, a.le(u"C:\\Nortavo\\r.zip"_s));
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        verifica(a);
        QCOMPARE(a.le(u"C:\\Nortavo\\Atualizador.exe"_s), QByteArray("novo"));
        QCOMPARE(a.le(u"C:\\Nortavo\\credix.dll"_s), QByteArray("nova"));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Atualizador_deletar.exe"_s));
        QCOMPARE(
            a.janela.mensagens.back().texto,
            u"Troca de versão do atualizador realizada com sucesso! Abra novamente o Atualizador para concluir a instalação."_s);
        QCOMPARE(a.janela.mensagens.back().tipo, IJanela::TipoMensagem::Informacao);
        // A successful replacement ends the program once, since the new executable has to be
        // opened by the user. The failing replacement below expects 0 and leaves its errors on the
        // window.
        QCOMPARE(a.janela.finalizacoes, 1);
        QVERIFY(!a.janela.ocupada);
    }

    // An archive that cannot be unpacked leaves the installed updater in place.
    void trocaQueFalhaRestauraOAtualizador() {
        publica(u"atualizador.xml"_s, manifestoAtualizador(u"2.0.0.0"_s));
        publica(u"Renovix.zip"_s, "isto não é um zip");
        auto ambiente = ambienteSemBanco();
        Ambiente& a = *ambiente;
        a.escreve(u"C:\\Nortavo\\Atualizador.exe"_s, "em uso");
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        verifica(a);
        QCOMPARE(
            linhasMemo(a.janela),
            QStringList{
                u"Falha ao descompactar o arquivo \"Renovix.zip\", não será possível prosseguir com a atualização."_s});
        // The old content under the old name, with no Atualizador_deletar.exe left, shows that the
        // rename made before the unpacking was taken back.
        QCOMPARE(a.le(u"C:\\Nortavo\\Atualizador.exe"_s), QByteArray("em uso"));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Atualizador_deletar.exe"_s));
        QCOMPARE(a.janela.finalizacoes, 0);
    }

    // On the real window: the update is offered with the newest version.
    void novaVersaoOferecida() {
        // Real contents for the three files that end up in the download list, because the early
        // download fetches them in this test.
        for (const char* nome : {"a.sql", "Modulo.zip", "b.sql"})
            publica(QString::fromLatin1(nome), QByteArray("conteúdo de ") + nome);
        TfrmPrincAtualizacao janela;
        auto a = ambienteNoMundo(*mundo, &janela);
        // A leftover that must be gone when an update is offered; the check that dwd is empty,
        // further down, depends on it.
        a->escreve(u"C:\\Nortavo\\dwd\\sobra.zip"_s, "x");
        verifica(*a);
        auto& atu = *a->modulos->dmAtualizador;
        QCOMPARE(janela.texto(u"lblStatus"_s), u"Nova versão disponível: "_s);
        QCOMPARE(janela.texto(u"lblNovaVersao"_s), u"25.03.000"_s);
        QCOMPARE(janela.texto(u"lblVersaoAtual"_s), u"Versão atual: 25.01.000"_s);
        QCOMPARE(janela.paginaAtual(u"ntbBottom"_s), u"pageNovaVersao"_s);
        // The status line follows the files coming in the background, and
        // "Atualizar" stays available meanwhile.
        QCOMPARE(janela.paginaAtual(u"ntbStatus"_s), u"pageBarraProgresso"_s);
        QVERIFY(janela.texto(u"lblProgresso"_s).startsWith(u"Baixando antecipadamente: "_s));
        QVERIFY(janela.findChild<QPushButton*>(u"btnAtualizar"_s)->isEnabled());
        QVERIFY(!janela.desabilitarAcoes());
        // Waits for the background download. The final status text, the log line and the staged
        // copy of Modulo.zip can be checked only after it.
        a->modulos->downloadAntecipado->aguardaConclusao();
        QCOMPARE(janela.texto(u"lblProgresso"_s), u"Download antecipado concluído"_s);
        QVERIFY(log(*a).contains(u"Download antecipado concluído"_s));
        QCOMPARE(a->le(u"C:\\Nortavo\\antecipado\\Modulo.zip"_s),
                 QByteArray("conteúdo de Modulo.zip"));

        QCOMPARE(atu.cdsBanco.recordCount(), size_t(2));
        QCOMPARE(atu.cdsBanco.linhas()[0].DATABASE, u"nortavo_loja"_s);
        QCOMPARE(atu.cdsBanco.linhas()[0].HANDLE, 12345);
        QCOMPARE(atu.gPastaData, u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s);
        QCOMPARE(atu.gUltimaVersaoAntesAtualizacao, 2501000);
        QCOMPARE(atu.cdsVer.recordCount(), size_t(2));
        // The two new versions name seven files and three remain: Modulo.exe, Madeirix.zip and
        // Agendix.zip are dropped, and the Modulo.zip of 2503000 is not listed again because
        // 2502000 already has it. Of the three, a.sql and b.sql are the two scripts counted below.
        QStringList baixar;
        for (const auto& l : atu.cdsVerArquivos.linhas())
            baixar << u"%1:%2"_s.arg(l.VER).arg(l.ARQUIVO);
        QCOMPARE(baixar,
                 (QStringList{u"2502000:a.sql"_s, u"2502000:Modulo.zip"_s, u"2503000:b.sql"_s}));
        QCOMPARE(atu.gTotalArquivosDownload, 3);
        QCOMPARE(atu.gTotalScriptsAtualizacao, 2);
        // One history row for each company handle; here each of the two databases has one handle.
        QCOMPARE(atu.cdsXmlUpd.recordCount(), size_t(2));
        QCOMPARE(atu.cdsXmlUpd.linhas()[0].VERANTERIOR, u"25.01.000"_s);
        QCOMPARE(atu.cdsXmlUpd.linhas()[0].NOMEPC, u"SERVIDOR"_s);
        QVERIFY(QDir(a->host(u"C:\\Nortavo\\dwd"_s)).isEmpty());
        QVERIFY(atu.gDetalhes.contains(
            u". 2 banco(s) encontrado(s)\r\n. 2 atualização(ões) disponível(is)\r\n"_s));
        QVERIFY(atu.gDetalhes.contains(
            u". arquivos temporários excluídos\r\n. espaço livre em MB: "_s));
    }

    void sistemaAtualizado() {
        // Only the version already installed is offered, so nothing is left to download.
        publica(u"nvtrrupd00.xml"_s,
                "<NVTRRUPD>" + versao("2501000", "25.01.000", {u"velho.sql"_s}) + "</NVTRRUPD>");
        auto a = ambienteNoMundo(*mundo);
        a->escreve(u"C:\\Nortavo\\dwd\\sobra.zip"_s, "x");
        // Staged by an earlier start for the versions installed since.
        a->escreve(u"C:\\Nortavo\\antecipado\\Modulo.zip"_s, "x");
        verifica(*a);
        // Files staged for versions that are now installed are removed with their folder, whereas
        // sobra.zip in dwd stays: that folder is emptied only on the way to an offered update.
        QVERIFY(!a->existe(u"C:\\Nortavo\\antecipado"_s));
        QCOMPARE(a->janela.textos[u"lblStatus"_s], u"O seu sistema já está atualizado"_s);
        QCOMPARE(a->janela.paginas[u"ntbClient"_s], u"pageUltimaVersao"_s);
        QCOMPARE(a->janela.paginas[u"ntbBottom"_s], u"pageAtualizado"_s);
        QVERIFY(a->janela.visiveis[u"lblVersaoAtual"_s]);
        QVERIFY(a->existe(u"C:\\Nortavo\\dwd\\sobra.zip"_s));
    }

    void espacoInsuficiente() {
        // 734003200 bytes are 700 × 1048576, the 700 MB of the expected message and less than the
        // 0,8 GB it asks for. The file is written before the environment is opened on the machine.
        gravaArquivo(
            mundo->raiz() + u"/machine.ini"_s,
            "[system]\ncomputer_name=SERVIDOR\nadmin=1\ninternet=1\nfree_bytes_c=734003200\n");
        auto a = ambienteNoMundo(*mundo);
        verifica(*a);
        // Puts the shared machine back before the checks, without a limit on free space; otherwise
        // a failed check would leave the later tests short of disk.
        gravaArquivo(mundo->raiz() + u"/machine.ini"_s,
                     "[system]\ncomputer_name=SERVIDOR\nadmin=1\ninternet=1\n");
        QCOMPARE(a->janela.textos[u"lblErrosEspaco2"_s],
                 u"Você tem 700 MB livres, mas é preciso pelo menos 0,8 GB"_s);
        QVERIFY(a->janela.visiveis[u"pnlValidacaoArmazenamento"_s]);
        QCOMPARE(a->janela.paginas[u"ntbClient"_s], u"pageValidacao"_s);
        QVERIFY(log(*a).contains(u"Sem espaço em disco para realizar a atualização"_s));
    }

    // preparo breaks one database through SQL and desfaz reverts exactly that change, so the two
    // have to be edited together.
    void falhasDosBancos_data() {
        QTest::addColumn<QString>("preparo");
        QTest::addColumn<QString>("desfaz");
        QTest::addColumn<QString>("texto");
        // Puts nortavo_matriz at 2502000 while nortavo_loja stays at 2501000.
        QTest::newRow("versões diferentes")
            << u"insert into nortavo_matriz.tabver (VER, ATU, BAIXADA, VERFORM) values (2502000, 1, 1, '25.02.000')"_s
            << u"delete from nortavo_matriz.tabver where VER = 2502000"_s
            << u"Falha, foram encontradas versões de sistema diferentes nos bancos de dados e não será possível continuar a atualização."_s;
        // The version rows are still there, but with BAIXADA at 0 they do not count as applied, so
        // the database is treated as one without earlier versions.
        QTest::newRow("sem versões aplicadas")
            << u"update nortavo_loja.tabver set BAIXADA = 0"_s
            << u"update nortavo_loja.tabver set BAIXADA = 1"_s
            << u"Falha, não foram encontrados registros de versões anteriores no banco de dados nortavo_loja, portanto não será possível continuar a atualização."_s;
        // 9999 is the largest handle below the limit of 10.000 given in the message.
        QTest::newRow("máquina de suporte")
            << u"update nortavo_loja.tabdollar set HANDLE = 9999"_s
            << u"update nortavo_loja.tabdollar set HANDLE = 12345"_s
            << u"Falha, não é possível atualizar um banco de dados quando o Handle for menor que 10.000 nesse computador."_s;
    }
    void falhasDosBancos() {
        QFETCH(QString, preparo);
        QFETCH(QString, desfaz);
        QFETCH(QString, texto);
        QVERIFY(mundo->sql(preparo));
        auto a = ambienteNoMundo(*mundo);
        // Created for every row, so the first two also show that their own failure is the one
        // reported while this file is present.
        a->escreve(u"C:\\Nortavo\\LanzorCentral.exe"_s, "x");
        verifica(*a);
        // The file and the SQL change are both undone before the first check, for the sake of the
        // tests that follow.
        QFile::remove(a->host(u"C:\\Nortavo\\LanzorCentral.exe"_s));
        QVERIFY(mundo->sql(desfaz));
        QCOMPARE(a->janela.textos[u"memErros"_s], texto);
        QCOMPARE(a->janela.paginas[u"ntbClient"_s], u"pageErros"_s);
        QVERIFY(!a->janela.ocupada);
    }

    // A run cut while it wrote the version rows left the databases at two
    // versions: its record explains the mix, so the next start offers to
    // continue the same versions from the version before the update. A mix
    // the record does not explain still stops, on a page that says which
    // database disagrees with the record and names the backup.
    void continuacaoComVersoesMisturadas_data() {
        QTest::addColumn<bool>("explicada");
        QTest::newRow("gravada pela atualização interrompida") << true;
        QTest::newRow("sem registro que a explique") << false;
    }
    void continuacaoComVersoesMisturadas() {
        QFETCH(bool, explicada);
        // Cuts the closing tag off the usual manifest and adds 2504000 before closing it again: a
        // version published after the interrupted update had begun.
        publica(u"nvtrrupd00.xml"_s, kManifestoDuasVersoes.chopped(int(qstrlen("</NVTRRUPD>"))) +
                                         versao("2504000", "25.04.000", {u"c.sql"_s}) +
                                         "</NVTRRUPD>");
        // nortavo_matriz now has the row of 2502000 and nortavo_loja does not, as if the run had
        // stopped between the two databases.
        QVERIFY(mundo->sql(
            u"insert into nortavo_matriz.tabver (VER, ATU, BAIXADA, VERFORM) values (2502000, 1, 1, '25.02.000')"_s));
        auto a = ambienteNoMundo(*mundo);
        auto& atu = *a->modulos->dmAtualizador;
        using Estado = TAndamentoAtualizacao::Estado;
        TAndamentoAtualizacao r;
        // The record starts from 2501000 and lists only 2502000 and 2503000, the versions the
        // interrupted run was installing; 2504000 is not among them.
        r.inicia(a->host(TAndamentoAtualizacao::caminhoWindows()), 2501000, u"25.01.000"_s,
                 {{2502000, u"25.02.000"_s}, {2503000, u"25.03.000"_s}});
        r.marca(TAndamentoAtualizacao::Passo::Scripts, Estado::Concluido);
        r.marca(TAndamentoAtualizacao::Passo::Implantacao, Estado::Concluido);
        // The only difference between the two rows. With the mark, the record says that writing
        // the version of nortavo_matriz had begun, which accounts for 2502000 there; without it,
        // the record claims the database was still at 2501000.
        if (explicada) r.marcaRegistroVersao(u"nortavo_matriz"_s, Estado::Iniciado);
        r.registraBackup(u"v2501000_12122026_101500"_s);
        gravaArquivo(a->host(u"C:\\Nortavo\\backup\\v2501000_12122026_101500.zip"_s), "PK");

        // The steps of verifica are written out because the interrupted update has to be taken in
        // between the first log line and the verification, which then decides with the record at
        // hand.
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        recolheAtualizacaoInterrompida(*a->modulos);
        atu.tmrVerificandoTimer();
        // The database row, the record and the backup all go before the checks. A record left
        // behind would turn the next test's run into a continuation, and the backup would show up
        // in the list of backups.
        QVERIFY(mundo->sql(u"delete from nortavo_matriz.tabver where VER = 2502000"_s));
        QFile::remove(a->host(TAndamentoAtualizacao::caminhoWindows()));
        QFile::remove(a->host(u"C:\\Nortavo\\backup\\v2501000_12122026_101500.zip"_s));

        auto& j = a->janela;
        if (!explicada) {
            const QStringList pagina = j.textos[u"memErros"_s].split(u"\r\n"_s);
            QVERIFY2(
                pagina.value(0).startsWith(
                    u"O banco de dados \"nortavo_matriz\" está na versão 25.02.000, mas o registro da atualização interrompida, \"C:\\Nortavo\\atualizacao_em_andamento.json\", diz que ele ainda estava na versão 25.01.000"_s),
                qPrintable(pagina.join(u'\n')));
            // value() gives an empty text when the page is too short, so a missing restore command
            // fails the comparison instead of reading past the end.
            QCOMPARE(pagina.value(2),
                     u"C:\\Nortavo\\Atualizador.exe /restaurar v2501000_12122026_101500"_s);
            QCOMPARE(j.paginas[u"ntbClient"_s], u"pageErros"_s);
            return;
        }
        QCOMPARE(j.textos[u"lblStatus"_s], u"Continuar a atualização interrompida: "_s);
        QCOMPARE(j.textos[u"lblNovaVersao"_s], u"25.03.000"_s);
        QCOMPARE(j.textos[u"lblVersaoAtual"_s], u"Versão atual: 25.01.000"_s);
        QCOMPARE(j.paginas[u"ntbBottom"_s], u"pageNovaVersao"_s);
        QCOMPARE(atu.gUltimaVersaoAntesAtualizacao, 2501000);
        // The version published since waits for the next update.
        QStringList baixar;
        // c.sql of 2504000 must be absent: the continuation takes its versions from the record,
        // not from everything newer in the manifest.
        for (const auto& l : atu.cdsVerArquivos.linhas())
            baixar << u"%1:%2"_s.arg(l.VER).arg(l.ARQUIVO);
        QCOMPARE(baixar,
                 (QStringList{u"2502000:a.sql"_s, u"2502000:Modulo.zip"_s, u"2503000:b.sql"_s}));
        QCOMPARE(atu.cdsVer.recordCount(), size_t(2));
        QCOMPARE(atu.gTotalScriptsAtualizacao, 2);
        // Holds for nortavo_matriz as well, although its table already says 25.02.000; the history
        // keeps the version from before the whole update.
        for (const auto& h : atu.cdsXmlUpd.linhas()) QCOMPARE(h.VERANTERIOR, u"25.01.000"_s);
        QVERIFY(log(*a).contains(
            u"O banco de dados nortavo_matriz já está na versão 25.02.000, gravada pela atualização interrompida; a versão anterior à atualização é 25.01.000."_s));
    }

    // 2509000 is above the installed version, so its file list is really considered. A name that
    // climbs out of the download folder must stop the run on the errors page, with the name shown.
    void nomeDeArquivoQueSaiDoDwd() {
        publica(
            u"nvtrrupd00.xml"_s,
            "<NVTRRUPD>" + versao("2509000", "25.09.000", {u"..\\Config.ini"_s}) + "</NVTRRUPD>");
        auto a = ambienteNoMundo(*mundo);
        verifica(*a);
        QVERIFY2(a->janela.textos[u"memErros"_s].contains(u"\"..\\Config.ini\""_s),
                 qPrintable(a->janela.textos[u"memErros"_s]));
        QCOMPARE(a->janela.paginas[u"ntbClient"_s], u"pageErros"_s);
    }

    void asDuasTentativasDeConexaoFalham() {
        auto a = ambienteNoMundo(*mundo);
        const QString ini = u"C:\\Nortavo\\Atualizador.ini"_s;
        // Written to the ini of the shared machine, and deleted right after the run so that later
        // tests connect again.
        a->modulos->dmUtils->setToConfig(u"MYSQL"_s, u"SenhaAplicacao"_s, u"errada"_s, ini);
        verifica(*a);
        a->modulos->dmUtils->deleteFromConfig(u"MYSQL"_s, u"SenhaAplicacao"_s, ini);
        const QStringList memo = linhasMemo(a->janela);
        // One heading and three attempts of two lines each, a title and the server's answer: 1 + 3
        // × 2 = 7.
        QVERIFY2(memo.size() == 7, qPrintable(memo.join(u'|')));
        QCOMPARE(
            memo[0],
            u"Não foi possivel se conectar ao MySQL, foram realizadas as seguintes tentativas:"_s);
        QCOMPARE(memo[1], u"- Utilizando senha:"_s);
        QVERIFY(memo[2].contains(u"'nortavo'"_s));
        QCOMPARE(memo[3], u"- Sem senha:"_s);
        QVERIFY(memo[4].contains(u"'root'"_s));
        QCOMPARE(memo[5], u"- Administrador com a senha da aplicação:"_s);
        QVERIFY(memo[6].contains(u"'root'"_s));
        // The password that was tried must not reach the log, even when the connection fails with
        // it.
        QVERIFY(!log(*a).contains(u"errada"_s));
    }

    // root without password and no application account: the accounts are
    // repaired, and the next start connects with the application account.
    void reparoDasContas() {
        // A machine of its own, because the run changes the accounts of the database server.
        MundoDeTeste semSenha({u"--url"_s, servidor->url(), u"--root-sem-senha"_s});
        QVERIFY2(semSenha.ok(), qPrintable(semSenha.erro()));
        {
            auto a = ambienteNoMundo(semSenha);
            verifica(*a);
            QCOMPARE(a->janela.textos[u"lblStatus"_s], u"Nova versão disponível: "_s);
            QCOMPARE(a->modulos->DM->FDConnection.Params[u"User_Name"_s], u"root"_s);
            QVERIFY(!log(*a).contains(u"K71m58T42w93"_s));
        }
        // A second environment on the same machine stands for the next start. The first one
        // connected as root; this one must find the repaired account and use nortavo.
        auto b = ambienteNoMundo(semSenha);
        verifica(*b);
        QCOMPARE(b->janela.textos[u"lblStatus"_s], u"Nova versão disponível: "_s);
        QCOMPARE(b->modulos->DM->FDConnection.Params[u"User_Name"_s], u"nortavo"_s);
    }

    // The manifest reader on the real databases: the date column is added where
    // it is missing, the lumber module only for a lumber yard, one history row
    // per company handle, and the stored fields cut to their sizes.
    void leituraDoManifesto() {
        // Three changes to the shared databases: nortavo_matriz loses its date column and becomes
        // the lumber yard, and nortavo_loja gets two more handles. The column needs no undo, since
        // the run itself must add it back.
        QVERIFY(mundo->sql(
            u"alter table nortavo_matriz.tabver drop column DATAATU;"
            u"update nortavo_matriz.tabdollar set SEGMENTO_EMPRESA = 'Madeireira';"
            u"insert into nortavo_loja.tabdollar (HANDLE, SEGMENTO_EMPRESA) values (22222, 'Varejo'), (33333, 'Varejo');"_s));
        publica(u"nvtrrupd00.xml"_s,
                "<NVTRRUPD><VERSAO><NUMERO>2502000</NUMERO><VERTEXT>25.02.000-beta-longa</"
                "VERTEXT><RESUMO>r</RESUMO>"
                "<ARQUIVOS><NOME>Madeirix.zip</NOME><DESTINO>PW</DESTINO><TAMANHO>10</TAMANHO></"
                "ARQUIVOS>"
                "<ARQUIVOS><NOME>c.sql</NOME><DESTINO>S</DESTINO><TAMANHO>20</TAMANHO></ARQUIVOS></"
                "VERSAO></NVTRRUPD>");
        auto a = ambienteNoMundo(*mundo);
        verifica(*a);
        auto& atu = *a->modulos->dmAtualizador;
        // Reverts the extra handles and the segment before the checks.
        QVERIFY(
            mundo->sql(u"delete from nortavo_loja.tabdollar where HANDLE in (22222, 33333);"
                       u"update nortavo_matriz.tabdollar set SEGMENTO_EMPRESA = 'Varejo';"_s));
        QVERIFY2(a->janela.textos[u"lblStatus"_s] == u"Nova versão disponível: "_s,
                 qPrintable(a->janela.textos[u"memErros"_s]));
        // The text is cut to 12 characters: 25.02.000 takes nine and -be the other three. In the
        // same way the destination PW is stored as P.
        QCOMPARE(atu.cdsVer.linhas().back().VERFORM, u"25.02.000-be"_s);
        // Madeirix.zip stays in the list because one of the databases is now a lumber yard;
        // novaVersaoOferecida, without one, expects it to be left out.
        QCOMPARE(atu.cdsVerArquivos.recordCount(), size_t(2));
        QCOMPARE(atu.cdsVerArquivos.linhas()[0].ARQUIVO, u"Madeirix.zip"_s);
        QCOMPARE(atu.cdsVerArquivos.linhas()[0].DESTINO, u"P"_s);
        QCOMPARE(atu.cdsVerArquivos.linhas()[1].TAMANHO, 20);
        // Three handles in nortavo_loja, 12345, 22222 and 33333, and one in nortavo_matriz. The
        // log still counts two databases.
        QCOMPARE(atu.cdsXmlUpd.recordCount(), size_t(4));
        // The query succeeds only if the run created the missing column.
        QVERIFY(mundo->sql(u"select DATAATU from nortavo_matriz.tabver"_s));
        QVERIFY(log(*a).contains(
            u"2 base(s) de dados terão suas informações colhidas para atualização."_s));
    }

    void listaDosBackupsMaisNovos() {
        auto a = ambienteNoMundo(*mundo);
        // verifica is not called here, so the test opens the connection itself.
        a->modulos->DM->FDConnection.Params[u"Server"_s] = u"LocalHost"_s;
        a->modulos->DM->FDConnection.Params[u"Database"_s] = u"mysql"_s;
        a->modulos->DM->FDConnection.setConnected(true);
        auto& atu = *a->modulos->dmAtualizador;
        // Without backups the list must come out empty. This relies on the earlier tests having
        // removed theirs from the shared machine.
        atu.buscaArquivosBackup();
        QVERIFY(atu.fListArqBkps.isEmpty());
        const QDateTime base(QDate(2024, 1, 1), QTime(8, 0, 0));
        // File i is dated i days after 1 January 2024, so the highest number is the newest. Of 25
        // files the ten newest are 24 down to 15, dated 25 to 16 January, which are the two ends
        // checked below.
        for (int i = 0; i < 25; ++i) {
            const QString nome =
                u"C:\\Nortavo\\backup\\v2501000_%1.zip"_s.arg(i, 2, 10, QChar(u'0'));
            a->escreve(nome, "z");
            // The date is set after the content is written, since writing would move it to the
            // present. setFileTime needs the file open.
            QFile f(a->host(nome));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(base.addDays(i), QFileDevice::FileModificationTime));
        }
        // The apostrophe in the name must not disturb the listing. Dated a year before the others,
        // the file ranks last of 26 and does not belong to the ten.
        a->escreve(u"C:\\Nortavo\\backup\\nome'estranho.zip"_s, "z");
        QFile estranho(a->host(u"C:\\Nortavo\\backup\\nome'estranho.zip"_s));
        QVERIFY(estranho.open(QIODevice::ReadWrite));
        QVERIFY(estranho.setFileTime(base.addYears(-1), QFileDevice::FileModificationTime));
        atu.buscaArquivosBackup();
        QCOMPARE(atu.fListArqBkps.size(), 10);
        QCOMPARE(atu.fListArqBkps.first(), u". v2501000_24.zip (25/01/2024 08:00:00)\r\n"_s);
        QCOMPARE(atu.fListArqBkps.last(), u". v2501000_15.zip (16/01/2024 08:00:00)\r\n"_s);
        QDir(a->host(u"C:\\Nortavo\\backup"_s)).removeRecursively();
    }

    void servidor41NuncaComparaOEspaco() {
        MundoDeTeste antigo({u"--url"_s, servidor->url(), u"--mysql-version"_s, u"4.1.29"_s});
        QVERIFY2(antigo.ok(), qPrintable(antigo.erro()));
        // 1000 bytes free, far below what stops espacoInsuficiente. The update must still be
        // offered, because with a 4.1 server the comparison is not made, and the log must not
        // mention any values found.
        gravaArquivo(antigo.raiz() + u"/machine.ini"_s,
                     "[system]\nadmin=1\ninternet=1\nfree_bytes_c=1000\n");
        auto a = ambienteNoMundo(antigo);
        verifica(*a);
        QCOMPARE(a->janela.textos[u"lblStatus"_s], u"Nova versão disponível: "_s);
        QVERIFY(log(*a).contains(u"Executando o serviço: MySQL\r\n"_s));
        QVERIFY(!log(*a).contains(u"Valores encontrados"_s));
    }
};

// Needs the full application object, since some tests create real widgets; the guiless variant
// would not do.
QTEST_MAIN(TstVerificacao)
#include "tst_verificacao.moc"
