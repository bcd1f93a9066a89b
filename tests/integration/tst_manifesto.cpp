// The vendor's manifests as the verification reads them: the update manifest
// over company databases of their own on the real MariaDB server of the test
// run, and the updater's manifest and the update manifest fetched from a
// loopback download server. Broken and hostile files end on a defined failure
// with a clear text; large ones are read with the window answering.
#include <QtTest>

#include "ambiente.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

const QString kManifesto = u"C:\\Nortavo\\dwd\\nvtrrupd00.xml"_s;
// Company databases of this test: the first has no version yet.
const QString kSemVersao = u"manifesto_sem_versao"_s;
const QString kComVersao = u"manifesto_com_versao"_s;

QByteArray arquivo(const char* nome, const QByteArray& tamanho, const char* destino = "P") {
    return QByteArray("<ARQUIVOS><NOME>") + nome + "</NOME><DESTINO>" + destino +
           "</DESTINO><TAMANHO>" + tamanho + "</TAMANHO></ARQUIVOS>";
}

QByteArray versao(const QByteArray& numero, const QByteArray& arquivos = {}) {
    return "<VERSAO><NUMERO>" + numero + "</NUMERO><VERTEXT>" + numero +
           "</VERTEXT><RESUMO>Notas</RESUMO>" + arquivos + "</VERSAO>";
}

QByteArray manifesto(const QByteArray& versoes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NVTRRUPD>" + versoes + "</NVTRRUPD>";
}

QByteArray aninhados(int niveis) {
    return QByteArray("<a>").repeated(niveis) + QByteArray("</a>").repeated(niveis);
}

const QByteArray kEntidades = "<!DOCTYPE NVTRRUPD [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";

}  // namespace

class TstManifesto : public QObject {
    Q_OBJECT

    std::unique_ptr<Ambiente> a;
    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;

    void publica(const QString& nome, const QByteArray& conteudo) {
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/"_s + nome, conteudo);
    }

    static QStringList linhasMemo(const JanelaGravadora& j) {
        return j.textos.value(u"memErros"_s).split(u"\r\n"_s);
    }

    static void verifica(Ambiente& v) {
        QDir().mkpath(v.host(u"C:\\Nortavo\\dwd"_s));
        v.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        v.modulos->dmAtualizador->tmrVerificandoTimer();
    }

    TDM& dm() { return *a->modulos->DM; }
    TdmAtualizador& atu() { return *a->modulos->dmAtualizador; }

    void sql(const QString& texto) {
        dm().qryAux.close();
        dm().qryAux.setSql(texto);
        dm().qryAux.execSql();
    }

    QString log() {
        return QString::fromLatin1(a->le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu().gArqLog));
    }

    bool processa(bool& pendente, QString& erro) {
        erro.clear();
        return atu().processaXMLNortavo(pendente, erro);
    }

private slots:
    void initTestCase() {
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        Ambiente::Opcoes o;
        o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
        a = std::make_unique<Ambiente>(o);
        dm().FDConnection.Params[u"Server"_s] = u"LocalHost"_s;
        dm().FDConnection.Params[u"Database"_s] = u"mysql"_s;
        dm().FDConnection.setConnected(true);
        for (const QString& banco : {kSemVersao, kComVersao}) {
            sql(u"drop database if exists "_s + banco);
            sql(u"create database "_s + banco);
            sql(u"create table %1.tabver like nortavo_loja.tabver"_s.arg(banco));
            sql(u"create table %1.tabdollar like nortavo_loja.tabdollar"_s.arg(banco));
        }
        sql(u"insert into %1.tabdollar (HANDLE, SEGMENTO_EMPRESA) values (11111, 'Varejo'), "
            u"(22222, 'Varejo')"_s.arg(kSemVersao));
        sql(u"insert into %1.tabdollar (HANDLE, SEGMENTO_EMPRESA) values (33333, 'Varejo')"_s.arg(
            kComVersao));
        sql(u"insert into %1.tabver (VER, ATU, BAIXADA, VERFORM) values "
            u"(2412000, 1, 1, '24.12.000'), (2501000, 1, 1, '25.01.000')"_s.arg(kComVersao));
    }

    void init() {
        a->janela = JanelaGravadora();
        atu().cdsBanco.recria();
        for (const QString& banco : {kSemVersao, kComVersao}) {
            atu().cdsBanco.append({banco, 0, u"Varejo"_s});
        }
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        atu().logAtualizacao(u"Iniciando o atualizador."_s, 0);
    }

    void cleanupTestCase() {
        for (const QString& banco : {kSemVersao, kComVersao}) {
            sql(u"drop database if exists "_s + banco);
        }
        dm().FDConnection.setConnected(false);
        QFile::remove(a->host(kManifesto));
        a.reset();
    }

    // The base version is the newest of the first database that has one; the
    // databases read before it give history rows without a previous version.
    void versaoBaseSoNoSegundoBanco() {
        a->escreve(kManifesto, manifesto(versao("2501000", arquivo("velho.sql", "1")) +
                                         versao("2502000", arquivo("novo.sql", "2"))));
        bool pendente = false;
        QString erro;
        QVERIFY2(processa(pendente, erro), qPrintable(erro));
        QVERIFY(pendente);
        QCOMPARE(atu().cdsVer.recordCount(), size_t(1));
        QCOMPARE(atu().cdsVer.linhas()[0].VER, 2502000);
        QCOMPARE(atu().cdsVerArquivos.recordCount(), size_t(1));
        QCOMPARE(atu().cdsVerArquivos.linhas()[0].ARQUIVO, u"novo.sql"_s);
        QStringList historico;
        for (const auto& l : atu().cdsXmlUpd.linhas()) {
            historico << u"%1:%2"_s.arg(l.HANDLE).arg(l.VERANTERIOR);
        }
        QCOMPARE(historico, (QStringList{u"11111:"_s, u"22222:"_s, u"33333:25.01.000"_s}));
    }

    // The structure the reader relies on, as the vendor's files use it: what
    // comes before the first VERSAO is passed over, every element after it is a
    // version, the first NUMERO, VERTEXT and RESUMO count, every element from
    // the first ARQUIVOS on is a file, and texts are those of the whole element.
    void estruturaDoManifesto() {
        a->escreve(kManifesto, R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- manifesto do fornecedor -->
<NVTRRUPD>
  <CABECALHO><NUMERO>1</NUMERO></CABECALHO>
  <!-- versões -->
  <VERSAO>
    <VERTEXT> 25.02.000-beta-longa </VERTEXT>
    <NUMERO> 2502000 </NUMERO>
    <RESUMO><![CDATA[Notas <1>]]> e <b>negrito</b> &amp; mais</RESUMO>
    <RESUMO>segundo resumo</RESUMO>
    <ARQUIVOS><NOME>a&amp;b.sql</NOME><DESTINO>SW</DESTINO><TAMANHO>10</TAMANHO></ARQUIVOS>
    <EXTRA><NOME>extra.zip</NOME><DESTINO>P</DESTINO><TAMANHO>20</TAMANHO></EXTRA>
  </VERSAO>
  <OUTRA>
    <NUMERO>2503000</NUMERO><VERTEXT>25.03.000</VERTEXT>
    <ARQUIVOS><NOME>extra.zip</NOME><DESTINO>W</DESTINO><TAMANHO>30</TAMANHO></ARQUIVOS>
    <ARQUIVOS><NOME>Modulo.exe</NOME><DESTINO>P</DESTINO><TAMANHO>1</TAMANHO></ARQUIVOS>
    <ARQUIVOS><NOME>b.sql</NOME><TAMANHO>-40</TAMANHO></ARQUIVOS>
  </OUTRA>
</NVTRRUPD>
)"_ba);
        const int scripts = atu().gTotalScriptsAtualizacao;
        bool pendente = false;
        QString erro;
        QVERIFY2(processa(pendente, erro), qPrintable(erro));
        QCOMPARE(a->janela.barras[u"pgbProgresso"_s].maximo, 4);
        QVERIFY(std::find(a->janela.posicoes.begin(), a->janela.posicoes.end(), 2) !=
                a->janela.posicoes.end());
        const auto& ver = atu().cdsVer.linhas();
        QCOMPARE(ver.size(), size_t(2));
        QCOMPARE(ver[0].VER, 2502000);
        QCOMPARE(ver[0].VERFORM, u" 25.02.000-b"_s);
        QCOMPARE(ver[0].RESUMO, u"Notas <1> e negrito & mais"_s);
        QCOMPARE(ver[1].VER, 2503000);
        QCOMPARE(ver[1].RESUMO, QString());
        QStringList arquivos;
        for (const auto& l : atu().cdsVerArquivos.linhas()) {
            arquivos << u"%1:%2:%3:%4"_s.arg(l.VER).arg(l.ARQUIVO, l.DESTINO).arg(l.TAMANHO);
        }
        QCOMPARE(arquivos, (QStringList{u"2502000:a&b.sql:S:10"_s, u"2502000:extra.zip:P:20"_s,
                                        u"2503000:b.sql::-40"_s}));
        QCOMPARE(atu().gTotalScriptsAtualizacao - scripts, 2);
    }

    void falhasDaLeitura_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QString>("mensagem");  // the start of the error text
        QTest::addColumn<int>("versoesTomadas");
        const QByteArray v2 = versao("2502000", arquivo("a.sql", "1"));
        QTest::newRow("XML malformado")
            << manifesto(v2 + versao("2503000")).chopped(3)
            << u"O arquivo \"nvtrrupd00.xml\" não é um XML válido (linha 2, coluna"_s << 0;
        QTest::newRow("não é XML") << QByteArray("<html><body>Servidor em manutenção")
                                   << u"O arquivo \"nvtrrupd00.xml\" não é um XML válido"_s << 0;
        QTest::newRow("sem VERSAO")
            << manifesto("<VERSOES>" + v2 + "</VERSOES>")
            << u"O arquivo \"nvtrrupd00.xml\" não tem nenhuma versão (VERSAO)."_s << 0;
        QTest::newRow("NUMERO vazio")
            << manifesto(v2 + versao(""))
            << u"O valor \"\" de NUMERO não é um número inteiro válido."_s << 1;
        QTest::newRow("NUMERO não numérico")
            << manifesto(versao("25.02"))
            << u"O valor \"25.02\" de NUMERO não é um número inteiro válido."_s << 0;
        QTest::newRow("NUMERO que não cabe em 32 bits")
            << manifesto(v2 + versao("4294967297"))
            << u"O valor \"4294967297\" de NUMERO está fora do intervalo aceito (de -2147483648 a 2147483647)."_s
            << 1;
        QTest::newRow("NUMERO que não cabe em 64 bits")
            << manifesto(versao("99999999999999999999"))
            << u"O valor \"99999999999999999999\" de NUMERO está fora do intervalo aceito"_s << 0;
        QTest::newRow("TAMANHO não numérico")
            << manifesto(versao("2502000", arquivo("a.sql", "10 KB")))
            << u"O valor \"10 KB\" de TAMANHO não é um número inteiro válido."_s << 1;
        QTest::newRow("TAMANHO que não cabe em 32 bits")
            << manifesto(versao("2502000", arquivo("a.sql", "1") + arquivo("b.zip", "4294967296")))
            << u"O valor \"4294967296\" de TAMANHO está fora do intervalo aceito"_s << 1;
        QTest::newRow("elementos aninhados demais")
            << manifesto(versao("2502000") + "<VERSAO><NUMERO>2503000</NUMERO><RESUMO>" +
                         aninhados(5000) + "</RESUMO></VERSAO>")
            << u"O arquivo \"nvtrrupd00.xml\" tem elementos aninhados em mais de 32 níveis"_s << 0;
        QTest::newRow("entidades declaradas")
            << "<?xml version=\"1.0\"?>" + kEntidades + "<NVTRRUPD>" +
                   versao("2502000").replace("Notas", QByteArray("&e;").repeated(100)) +
                   "</NVTRRUPD>"
            << u"O arquivo \"nvtrrupd00.xml\" declara entidades XML"_s << 0;
        QTest::newRow("arquivo grande demais")
            << manifesto(versao("2502000").replace("Notas", QByteArray(33 * 1024 * 1024, 'n')))
            << u"O arquivo \"nvtrrupd00.xml\" tem 34603"_s << 0;
        QTest::newRow("arquivo ausente")
            << QByteArray() << u"Não foi possível abrir o arquivo \"nvtrrupd00.xml\"."_s << 0;
    }
    // Each ends the reading with its text, logged and returned; rows already
    // taken stay, but no update is pending.
    void falhasDaLeitura() {
        QFETCH(QByteArray, conteudo);
        QFETCH(QString, mensagem);
        QFETCH(int, versoesTomadas);
        QFile::remove(a->host(kManifesto));
        if (!conteudo.isEmpty()) a->escreve(kManifesto, conteudo);
        bool pendente = true;
        QString erro;
        QVERIFY(!processa(pendente, erro));
        QVERIFY(!pendente);
        QVERIFY2(erro.startsWith(mensagem), qPrintable(erro));
        QCOMPARE(atu().cdsVer.recordCount(), size_t(versoesTomadas));
        QVERIFY(log().contains(erro.left(40)));
    }

    // A version with 100,000 files: each listed once, and the window keeps
    // answering while the manifest is read.
    void manifestoComMuitosArquivos() {
        QByteArray arquivos;
        for (int i = 0; i < 100000; ++i) {
            arquivos += arquivo(QByteArray("f" + QByteArray::number(i) + ".zip").constData(), "1");
        }
        a->escreve(kManifesto, manifesto(versao("2502000", arquivos) +
                                         versao("2503000", arquivo("f99999.zip", "1") +
                                                               arquivo("ultimo.sql", "1"))));
        const int antes = a->janela.processamentos;
        bool pendente = false;
        QString erro;
        QVERIFY2(processa(pendente, erro), qPrintable(erro));
        QCOMPARE(atu().cdsVerArquivos.recordCount(), size_t(100001));
        QCOMPARE(atu().cdsVerArquivos.linhas()[99999].ARQUIVO, u"f99999.zip"_s);
        QCOMPARE(atu().cdsVerArquivos.linhas()[99999].VER, 2502000);
        QCOMPARE(atu().cdsVerArquivos.linhas().back().VER, 2503000);
        QVERIFY2(a->janela.processamentos - antes > 100,
                 qPrintable(QString::number(a->janela.processamentos - antes)));
    }

    void manifestoDoAtualizador_data() {
        QTest::addColumn<QByteArray>("conteudo");  // {versao}: the running version
        QTest::addColumn<QStringList>("memo");     // the start of each line
        const QString leitura =
            u"Falha na leitura do arquivo \"atualizador.xml\", não será possível prosseguir com a atualização."_s;
        // Past the updater's manifest, this machine has no database server.
        QTest::newRow("versão atual depois de outros elementos")
            << QByteArray(
                   "<?xml version=\"1.0\"?><ATUALIZADOR><!-- c --><Nota>x</Nota>"
                   "<Versao><![CDATA[{versao}]]></Versao><Versao>0.0.0.0</Versao>"
                   "</ATUALIZADOR>")
            << QStringList{u"O serviço \"MySQL\" não existe."_s};
        QTest::newRow("elementos aninhados demais")
            << "<ATUALIZADOR><Versao>{versao}</Versao>" + aninhados(5000) + "</ATUALIZADOR>"
            << QStringList{
                   leitura,
                   u"O arquivo \"atualizador.xml\" tem elementos aninhados em mais de 32 níveis, o que um arquivo válido não tem; a leitura foi interrompida."_s};
        QTest::newRow("entidades declaradas")
            << kEntidades + "<ATUALIZADOR><Versao>{versao}</Versao><N>" +
                   QByteArray("&e;").repeated(100) + "</N></ATUALIZADOR>"
            << QStringList{
                   leitura,
                   u"O arquivo \"atualizador.xml\" declara entidades XML (<!ENTITY>), o que um arquivo válido não tem; a leitura foi interrompida."_s};
        QTest::newRow("arquivo grande demais")
            << "<ATUALIZADOR><Versao>{versao}</Versao><N>" + QByteArray(1100000, 'n') +
                   "</N></ATUALIZADOR>"
            << QStringList{leitura, u"O arquivo \"atualizador.xml\" tem 1100"_s};
    }
    // The updater's manifest, read from the download server by the verification.
    void manifestoDoAtualizador() {
        QFETCH(QByteArray, conteudo);
        QFETCH(QStringList, memo);
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nadmin=1\ninternet=1\n"_s;
        Ambiente v(o);
        v.escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        v.escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                  (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url()).toUtf8());
        publica(u"atualizador.xml"_s,
                conteudo.replace("{versao}", v.modulos->dmUtils->getAppVersionStr().toUtf8()));
        verifica(v);
        // The reading failure's line, then the reason after a blank line.
        const QStringList linhas = linhasMemo(v.janela);
        QCOMPARE(linhas.first(), memo.first());
        QVERIFY2(linhas.last().startsWith(memo.last()), qPrintable(linhas.last()));
        QCOMPARE(linhas.size() > 1, memo.size() > 1);
        QCOMPARE(v.janela.paginas[u"ntbClient"_s], u"pageErros"_s);
        QVERIFY(!v.janela.ocupada);
    }

    // A connection that drops while the update manifest arrives ends on the
    // download's own failure, not on a manifest taken for invalid XML.
    void conexaoEncerradaNoManifesto() {
        Ambiente::Opcoes o;
        o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
        o.servicosReais = true;
        o.relogioReal = true;
        Ambiente v(o);
        auto& utils = *v.modulos->dmUtils;
        const QString ini = u"C:\\Nortavo\\Atualizador.ini"_s;
        utils.setToConfig(u"ATUALIZADOR"_s, u"UrlDownload"_s,
                          servidor->url(u"cortar=nvtrrupd00.xml"_s), ini);
        publica(u"atualizador.xml"_s, "<ATUALIZADOR><Versao>" + utils.getAppVersionStr().toUtf8() +
                                          "</Versao></ATUALIZADOR>");
        publica(u"nvtrrupd00.xml"_s, manifesto(versao("2502000", arquivo("a.sql", "1"))));
        verifica(v);
        utils.deleteFromConfig(u"ATUALIZADOR"_s, u"UrlDownload"_s, ini);
        const QString memo = v.janela.textos.value(u"memErros"_s);
        QVERIFY2(memo.contains(u"foi encerrada antes do fim do arquivo"_s), qPrintable(memo));
        QVERIFY2(!memo.contains(u"XML"_s), qPrintable(memo));
        QCOMPARE(v.janela.paginas[u"ntbClient"_s], u"pageErros"_s);
        QVERIFY(!v.janela.ocupada);
    }
};

QTEST_GUILESS_MAIN(TstManifesto)
#include "tst_manifesto.moc"
