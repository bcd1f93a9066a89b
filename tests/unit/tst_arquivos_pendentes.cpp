// What a run could not install, as the administrator meets it: the end of
// the run that names it with the cause and what to do, the copies kept past
// the clean-up, and the next start of the updater that installs them, or
// says what is still pending.
#include <QtTest>

#include "ambiente.h"
#include "engine/abertura.h"
#include "engine/dm_atualizador.h"
#include "programa_rodando.h"
#include "run/arquivos_pendentes.h"
#include "run/atualizacao.h"
#include "run/copia_arquivos.h"

using namespace Qt::StringLiterals;

namespace {

const QString kBase = u"C:\\Nortavo"_s;
const QString kDwd = u"C:\\Nortavo\\dwd"_s;
const QString kPendentes = u"C:\\Nortavo\\pendentes"_s;

// An installation on the 5.7 server with a program of its own (not one the
// closing summary compares) and the reports with a customer's layout.
struct Instalacao {
    Ambiente a;
    TdmAtualizador& atu = *a.modulos->dmAtualizador;
    // Someone left a folder with the name the old reports folder takes at
    // the moment of the deployment, so that it cannot step aside.
    bool ocupaReportsAntigo = false;
    QString reportsAntigo;

    Instalacao() {
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        QDir().mkpath(a.host(u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s));
        QDir().mkpath(a.host(u"C:\\Nortavo\\backup"_s));
        a.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s, "meu pedido");
        a.escreve(u"C:\\Nortavo\\reports\\vendas\\Pedido.fr3"_s, "velho");
    }

    // What the download stage leaves: the module and the report folder in
    // dwd, listed for the deployment.
    void baixados() {
        a.escreve(kDwd + u"\\NorEtiquetas.exe"_s, "etiquetas novo");
        a.escreve(kDwd + u"\\reports\\vendas\\Pedido.fr3"_s, "novo");
        QDir().mkpath(a.host(kDwd + u"\\reports\\vendas\\personalizados"_s));
        atu.cdsACopiar.recria();
        atu.cdsACopiar.append({u"NorEtiquetas.zip"_s, kDwd + u"\\NorEtiquetas.exe"_s,
                               kBase + u"\\NorEtiquetas.exe"_s});
        atu.cdsACopiar.append({u"reports.zip"_s, kDwd + u"\\reports"_s, kBase + u"\\reports"_s});
    }

    // The whole run, with the deployment and the clean-up for real.
    QStringList executa() {
        QStringList chamadas;
        TOperacoesAtualizacao op;
        op.carregaConexoes = [] { return false; };
        op.baixaArquivosAtualizacaoNortavo = [this](QString&) {
            baixados();
            return true;
        };
        op.executarBackupNortavo = [](QString&) { return true; };
        op.confereBancosNoServidor = [](QString&) { return true; };
        op.atualizaScriptsSQLNortavo = [](QString&) { return true; };
        op.copiaArquivosNortavo = [this] {
            if (ocupaReportsAntigo) {
                reportsAntigo = u"c:\\nortavo\\"_s + nomeReportsAntigo(*a.modulos);
                a.escreve(reportsAntigo + u"\\copia.txt"_s, "de alguém");
            }
            atu.copiaArquivosNortavo();
        };
        op.atualizaTabVerNortavo = [&] { chamadas << u"tabver"_s; };
        op.setVersaoNortavoINI = [&] { chamadas << u"ini"_s; };
        op.desligarAoTerminar = [] { return false; };
        executaAtualizacao(*a.modulos, op);
        return chamadas;
    }
};

// The next start of the updater on the same machine.
struct ProximaAbertura {
    explicit ProximaAbertura(const Ambiente& anterior)
        : a([&] {
              Ambiente::Opcoes o;
              o.raizExistente = anterior.raiz();
              return o;
          }()) {}

    Ambiente a;

    QString log() {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }
};

}  // namespace

class TstArquivosPendentes : public QObject {
    Q_OBJECT

private slots:
    // A program in use that cannot step aside and a report folder that cannot
    // be renamed: the run records the version and ends naming both, what was
    // installed before stays, and the next start installs them.
    void naoInstaladosNoFimEInstaladosNaProximaAbertura() {
        Instalacao i;
        i.ocupaReportsAntigo = true;
        auto programa = std::make_unique<ProgramaRodando>(i.a, kBase + u"\\NorEtiquetas.exe"_s);
        auto anterior = std::make_unique<ProgramaRodando>(i.a, kBase + u"\\NorEtiquetas_ant.exe"_s);
        const QByteArray emUso = programa->conteudo();

        QCOMPARE(i.executa(), (QStringList{u"tabver"_s, u"ini"_s}));

        const QString lista = i.a.janela.textos.value(u"memErros"_s);
        const QString antigo = i.reportsAntigo;
        const QString esperada =
            u"Os seguintes arquivos e diretórios da atualização não puderam ser instalados; o que estava instalado antes continua no lugar:\r\n\r\n"_s
            u"- C:\\Nortavo\\NorEtiquetas.exe: o processo não pode acessar o arquivo porque ele está sendo usado por outro processo. "_s
            u"Feche os programas do sistema abertos neste computador e inicie o atualizador novamente.\r\n"_s
            u"- C:\\Nortavo\\reports: o diretório \"c:\\nortavo\\reports\" não pôde ser renomeado para \"%1\": já existe \"%1\". "_s
            u"Remova ou renomeie o que ocupa esse nome e inicie o atualizador novamente.\r\n\r\n"_s
            u"Os arquivos novos estão guardados em \"c:\\nortavo\\pendentes\" e serão instalados na próxima vez que o atualizador for iniciado."_s;
        QVERIFY2(lista == esperada.arg(antigo), qPrintable(lista));
        QCOMPARE(i.a.janela.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(i.a.janela.paginas.value(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
        QCOMPARE(i.a.janela.paginas.value(u"ntbBottom"_s), u"pageAtualizado"_s);
        QCOMPARE(i.a.janela.textos.value(u"lblOk"_s), u"Atualização concluída com pendências"_s);
        QVERIFY(!i.a.janela.ocupada);
        QCOMPARE(i.a.janela.mensagens.size(), size_t(1));
        QCOMPARE(i.a.janela.mensagens[0].titulo, u"Atenção"_s);
        QCOMPARE(i.a.janela.mensagens[0].texto, lista);
        // The clean-up emptied dwd; the kept copies and the installation are as they were.
        QVERIFY(QDir(i.a.host(kDwd)).isEmpty());
        QCOMPARE(i.a.le(kBase + u"\\NorEtiquetas.exe"_s), emUso);
        QCOMPARE(i.a.le(kBase + u"\\reports\\vendas\\Pedido.fr3"_s), QByteArray("velho"));
        QCOMPARE(i.a.le(kPendentes + u"\\NorEtiquetas.exe"_s), QByteArray("etiquetas novo"));
        QCOMPARE(i.a.le(kPendentes + u"\\reports\\vendas\\Pedido.fr3"_s), QByteArray("novo"));

        // The administrator does what the list says, and starts the updater again.
        programa.reset();
        anterior.reset();
        QVERIFY(QDir(i.a.host(i.reportsAntigo)).removeRecursively());
        ProximaAbertura proxima(i.a);
        QVERIFY(preparaAbertura(*proxima.a.modulos));

        QCOMPARE(proxima.a.le(kBase + u"\\NorEtiquetas.exe"_s), QByteArray("etiquetas novo"));
        QCOMPARE(proxima.a.le(kBase + u"\\backup\\exeanteriores\\NorEtiquetas_ant.exe"_s), emUso);
        QCOMPARE(proxima.a.le(kBase + u"\\reports\\vendas\\Pedido.fr3"_s), QByteArray("novo"));
        QCOMPARE(proxima.a.le(kBase + u"\\reports\\vendas\\personalizados\\Pedido.fr3"_s),
                 QByteArray("meu pedido"));
        QVERIFY(QDir(proxima.a.host(kBase)).entryList({u"reports?*"_s}, QDir::Dirs).isEmpty());
        QVERIFY(!proxima.a.existe(kPendentes));
        QCOMPARE(proxima.a.janela.mensagens.size(), size_t(1));
        QCOMPARE(proxima.a.janela.mensagens[0].titulo, u"Concluído"_s);
        QCOMPARE(proxima.a.janela.mensagens[0].texto,
                 u"Os arquivos que a última atualização não conseguiu instalar foram instalados "
                 u"agora:\r\n\r\n"
                 u"- C:\\Nortavo\\NorEtiquetas.exe\r\n- C:\\Nortavo\\reports"_s);
        const QString log = proxima.log();
        QVERIFY(log.contains(u"Arquivo pendente instalado em \"C:\\Nortavo\\reports\"."_s));
        QVERIFY(log.indexOf(u"Arquivo pendente instalado"_s) <
                log.indexOf(u"Iniciando as verificações dos requisitos"_s));
        QVERIFY(proxima.a.modulos->dmAtualizador->tmrVerificando.isActive());
    }

    // A program still in use at the next start stays pending, and the start
    // says so; once it is closed, a later start installs it.
    void aindaEmUsoNaProximaAbertura() {
        Instalacao i;
        auto programa = std::make_unique<ProgramaRodando>(i.a, kBase + u"\\NorEtiquetas.exe"_s);
        auto anterior = std::make_unique<ProgramaRodando>(i.a, kBase + u"\\NorEtiquetas_ant.exe"_s);
        i.baixados();
        i.atu.copiaArquivosNortavo();
        QCOMPARE(i.atu.fNaoInstalados.size(), 1);

        {
            ProximaAbertura proxima(i.a);
            QVERIFY(preparaAbertura(*proxima.a.modulos));
            QCOMPARE(proxima.a.le(kBase + u"\\NorEtiquetas.exe"_s), programa->conteudo());
            QCOMPARE(proxima.a.janela.mensagens.size(), size_t(1));
            QCOMPARE(proxima.a.janela.mensagens[0].titulo, u"Atenção"_s);
            QCOMPARE(
                proxima.a.janela.mensagens[0].texto,
                u"Os seguintes arquivos e diretórios da última atualização continuam sem "
                u"instalar:\r\n\r\n"
                u"- C:\\Nortavo\\NorEtiquetas.exe: o processo não pode acessar o arquivo porque "
                u"ele está sendo usado por outro processo. "
                u"Feche os programas do sistema abertos neste computador e inicie o atualizador "
                u"novamente.\r\n\r\n"
                u"Eles continuam guardados em \"c:\\nortavo\\pendentes\" e serão instalados na próxima vez que o atualizador for iniciado."_s);
            QVERIFY(proxima.log().contains(
                u"\"C:\\Nortavo\\NorEtiquetas.exe\" continua sem instalar"_s));
        }

        programa.reset();
        anterior.reset();
        ProximaAbertura depois(i.a);
        QVERIFY(preparaAbertura(*depois.a.modulos));
        QCOMPARE(depois.a.le(kBase + u"\\NorEtiquetas.exe"_s), QByteArray("etiquetas novo"));
        QVERIFY(!depois.a.existe(kPendentes));
        QCOMPARE(depois.a.janela.mensagens.at(0).titulo, u"Concluído"_s);
    }

    // Lines that name a target the deployment never gives their file: each
    // is logged and left as it is, while a sound line beside them installs.
    void linhasDeOutrosLugaresFicam_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("destino");
        const QString dados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s;
        QTest::newRow("pasta de dados de um banco")
            << u"libmySQL.dll"_s << dados + u"\\nortavo\\libmySQL.dll"_s;
        QTest::newRow("anterior na pasta de dados")
            << kArquivoAnterior << dados + u"\\mysql\\user.MYD"_s;
        QTest::newRow("System32 com outro nome")
            << u"libmySQL.dll"_s << u"C:\\Windows\\System32\\user32.dll"_s;
        QTest::newRow("System sem ser biblioteca de lá")
            << u"libmySQL.dll"_s << u"C:\\Windows\\System\\libmySQL.dll"_s;
        QTest::newRow("outro caminho do C:")
            << u"libmySQL.dll"_s << u"C:\\Users\\Public\\libmySQL.dll"_s;
        QTest::newRow("..") << u"libmySQL.dll"_s << u"C:\\Nortavo\\..\\libmySQL.dll"_s;
        QTest::newRow("outro disco") << u"libmySQL.dll"_s << u"D:\\Nortavo\\libmySQL.dll"_s;
        QTest::newRow("pasta de arquivo em outro lugar")
            << u"reports.zip"_s << u"C:\\Windows\\reports"_s;
        QTest::newRow("nome com separador")
            << u"..\\libmySQL.dll"_s << u"C:\\Nortavo\\..\\libmySQL.dll"_s;
    }

    void linhasDeOutrosLugaresFicam() {
        QFETCH(QString, arquivo);
        QFETCH(QString, destino);
        Instalacao i;
        // What is there already, in the places the lines name.
        const QHash<QString, QByteArray> existentes{
            {u"C:\\Windows\\System32\\user32.dll"_s, "do Windows"},
            {u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\mysql\\user.MYD"_s,
             "contas"}};
        for (auto e = existentes.begin(); e != existentes.end(); ++e)
            i.a.escreve(e.key(), e.value());
        QDir().mkpath(
            i.a.host(u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\nortavo"_s));
        QDir().mkpath(i.a.host(u"C:\\Users\\Public"_s));
        i.a.escreve(kPendentes + u"\\libmySQL.dll"_s, "de fora");
        i.a.escreve(kPendentes + u"\\toque.wav"_s, "som novo");
        i.a.escreve(kBase + u"\\beep\\beeps\\toque.wav"_s, "som velho");
        const QString linhas =
            u"%1\tlibmySQL.dll\t%2\tmotivo\r\n"_s
            u"toque.wav\ttoque.wav\tC:\\Nortavo\\beep\\beeps\\toque.wav\tmotivo\r\n"_s.arg(arquivo,
                                                                                           destino);
        i.a.escreve(kPendentes + u"\\pendentes.txt"_s, linhas.toUtf8());

        ProximaAbertura proxima(i.a);
        QVERIFY(preparaAbertura(*proxima.a.modulos));

        QCOMPARE(proxima.a.le(kBase + u"\\beep\\beeps\\toque.wav"_s), QByteArray("som novo"));
        for (auto e = existentes.begin(); e != existentes.end(); ++e) {
            QCOMPARE(proxima.a.le(e.key()), e.value());
        }
        if (const QString alvo = proxima.a.host(destino);
            !alvo.isEmpty() && !existentes.contains(destino)) {
            QVERIFY2(!QFile::exists(QDir::cleanPath(alvo)), qPrintable(alvo));
        }
        QVERIFY(!proxima.a.existe(u"C:\\libmySQL.dll"_s));
        QVERIFY(!proxima.a.existe(kBase + u"\\libmySQL.dll"_s));
        // Left as it is: the line and its copy, for the administrator to look at.
        QCOMPARE(proxima.a.le(kPendentes + u"\\libmySQL.dll"_s), QByteArray("de fora"));
        QVERIFY(QString::fromUtf8(proxima.a.le(kPendentes + u"\\pendentes.txt"_s))
                    .contains(u"\t"_s + destino + u"\t"_s));
        QVERIFY2(proxima.log().contains(u"em \"%1\" foi ignorada"_s.arg(destino)),
                 qPrintable(proxima.log()));
    }
};

QTEST_GUILESS_MAIN(TstArquivosPendentes)
#include "tst_arquivos_pendentes.moc"
