// Packing and unpacking real ZIP files, the progress they report, and the
// folder helpers.
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "common/erro.h"
#include "disco_cheio.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "sem_acesso.h"

using namespace Qt::StringLiterals;

namespace {

// Builds an archive with Python's zipfile, so the names can be anything.
void criaZip(const QString& destino, const QString& entradas, int quantidade = 0) {
    QDir().mkpath(QFileInfo(destino).path());
    QProcess p;
    p.start(u"python3"_s,
            QStringList{
                u"-c"_s,
                u"import sys, zipfile\n"
                u"z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                u"for n in sys.argv[3:]:\n    z.writestr(n, 'conteudo de ' + n)\n"
                u"for i in range(int(sys.argv[2])):\n    z.writestr('muitos/%06d.txt' % i, '')\n"
                u"z.close()\n"_s,
                destino, QString::number(quantidade)} +
                entradas.split(u'|', Qt::SkipEmptyParts));
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
}

// Runs a Python program that writes an archive at sys.argv[1].
void criaZipPython(const QString& destino, const QString& programa) {
    QDir().mkpath(QFileInfo(destino).path());
    QProcess p;
    p.start(u"python3"_s, {u"-c"_s, u"import sys, zipfile\n"_s + programa, destino});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
}

QString log(Ambiente& a) {
    return QString::fromLatin1(
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
}

}  // namespace

class TstArquivosZip : public QObject {
    Q_OBJECT

private slots:
    void compactaEDescompactaComProgresso() {
        Ambiente a;
        a.escreve(u"C:\\Nortavo\\reports\\vendas.rpt"_s, QByteArray(300000, 'v'));
        a.escreve(u"C:\\Nortavo\\reports\\sub\\notas.rpt"_s, "notas");
        a.escreve(u"C:\\Nortavo\\reports\\vazio.txt"_s, "");
        QDir().mkpath(a.host(u"C:\\Nortavo\\reports\\pasta vazia"_s));
        auto& atu = *a.modulos->dmAtualizador;
        QCOMPARE(atu.contaArquivosDiretorio(u"C:\\Nortavo\\reports"_s), 5);
        QCOMPARE(atu.retornaTamanhoPastaBytes(u"C:\\Nortavo\\reports"_s), 300005);

        QString erro;
        QVERIFY2(
            atu.compactarPasta(u"C:\\Nortavo\\reports"_s, u"C:\\Nortavo\\backup\\reports.zip"_s,
                               u"Compactando a pasta reports"_s, erro),
            qPrintable(erro));
        QCOMPARE(atu.contaArquivosZip(u"C:\\Nortavo\\backup\\reports.zip"_s), 4);
        QCOMPARE(a.janela.barras[u"pgbProcessado"_s].posicao, 100);
        QVERIFY(a.janela.textos[u"lblProgresso"_s].startsWith(u"Compactando a pasta reports: "_s));
        QCOMPARE(a.janela.visiveis[u"pnlProcessado"_s], false);

        // Info-ZIP reads what was written.
        QProcess teste;
        teste.start(u"unzip"_s, {u"-tq"_s, a.host(u"C:\\Nortavo\\backup\\reports.zip"_s)});
        QVERIFY(teste.waitForFinished(30000));
        QCOMPARE(teste.exitCode(), 0);

        a.janela.barras.clear();
        QVERIFY2(atu.descompactarPasta(u"C:\\Nortavo\\backup\\reports.zip"_s,
                                       u"C:\\Nortavo\\restaurado"_s, u"Restaurando"_s, erro),
                 qPrintable(erro));
        QCOMPARE(a.le(u"C:\\Nortavo\\restaurado\\vendas.rpt"_s), QByteArray(300000, 'v'));
        QCOMPARE(a.le(u"C:\\Nortavo\\restaurado\\sub\\notas.rpt"_s), QByteArray("notas"));
        QVERIFY(QFileInfo(a.host(u"C:\\Nortavo\\restaurado\\pasta vazia"_s)).isDir());
        QCOMPARE(a.janela.barras[u"pgbProcessado"_s].posicao, 100);
        QCOMPARE(a.janela.barras[u"pgbProgresso"_s].posicao, 100);
    }

    void umaEntradaEscondeOPainelEPastaVazia() {
        Ambiente a;
        a.escreve(u"C:\\Nortavo\\um\\so.txt"_s, "x");
        QDir().mkpath(a.host(u"C:\\Nortavo\\vazia"_s));
        auto& atu = *a.modulos->dmAtualizador;
        QString erro;
        a.janela.visiveis[u"pnlProcessado"_s] = true;
        QVERIFY(atu.compactarPasta(u"C:\\Nortavo\\um"_s, u"C:\\Nortavo\\um.zip"_s, u"x"_s, erro));
        QCOMPARE(a.janela.visiveis[u"pnlProcessado"_s], false);
        QVERIFY(
            atu.compactarPasta(u"C:\\Nortavo\\vazia"_s, u"C:\\Nortavo\\vazia.zip"_s, u"x"_s, erro));
        QCOMPARE(atu.contaArquivosZip(u"C:\\Nortavo\\vazia.zip"_s), 0);
        QVERIFY(atu.descompactarPasta(u"C:\\Nortavo\\vazia.zip"_s, u"C:\\Nortavo\\destino"_s,
                                      u"x"_s, erro));
    }

    void entradaDeTamanhoZeroNaoMexeNoTotal() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.gZipFolderSize = atu.gZipFolderSizeUncompressed = 100;
        atu.zipProgressEvent(u"pasta/vazio.txt"_s, 0, 0);
        QCOMPARE(a.janela.barras[u"pgbProgresso"_s].posicao, 0);
        QCOMPARE(atu.gZipFolderSizeUncompressed, 100);
        QCOMPARE(a.janela.textos[u"lblProgresso"_s], u": vazio.txt"_s);
        atu.zipProgressEvent(u"a.txt"_s, 100, 40);
        atu.zipProgressEvent(u"a.txt"_s, 100, 100);
        QCOMPARE(a.janela.barras[u"pgbProcessado"_s].posicao, 100);
        QCOMPARE(atu.gZipFileOldPosition, 0);
    }

    // Nothing is written when any entry would land outside the target folder.
    void entradasQueSaemDaPastaSaoRecusadas_data() {
        QTest::addColumn<QString>("entradas");
        QTest::newRow("ponto-ponto") << u"bom.txt|../fora.txt"_s;
        QTest::newRow("ponto-ponto no meio") << u"bom.txt|a/../../fora.txt"_s;
        QTest::newRow("barra invertida") << u"bom.txt|..\\fora.txt"_s;
        QTest::newRow("letra de unidade") << u"bom.txt|C:/Windows/fora.txt"_s;
    }
    void entradasQueSaemDaPastaSaoRecusadas() {
        QFETCH(QString, entradas);
        Ambiente a;
        criaZip(a.host(u"C:\\Nortavo\\dwd\\Renovix.zip"_s), entradas);
        QString erro;
        QVERIFY(!a.modulos->dmAtualizador->descompactarPasta(
            u"C:\\Nortavo\\dwd\\Renovix.zip"_s, u"C:\\Nortavo\\destino"_s, QString(), erro));
        QVERIFY2(erro.contains(u"que sairia do diretório"_s), qPrintable(erro));
        QVERIFY(!a.existe(u"C:\\Nortavo\\destino\\bom.txt"_s));
        QVERIFY(!a.existe(u"C:\\Nortavo\\fora.txt"_s));
        QVERIFY(!a.existe(u"C:\\Windows\\fora.txt"_s));
    }

    void arquivoTruncadoOuAusente() {
        Ambiente a;
        criaZip(a.host(u"C:\\Nortavo\\bom.zip"_s), u"a.txt|b.txt"_s);
        QByteArray conteudo = a.le(u"C:\\Nortavo\\bom.zip"_s);
        a.escreve(u"C:\\Nortavo\\truncado.zip"_s, conteudo.left(conteudo.size() / 2));
        QString erro;
        auto& atu = *a.modulos->dmAtualizador;
        QVERIFY(!atu.descompactarPasta(u"C:\\Nortavo\\truncado.zip"_s, u"C:\\Nortavo\\d"_s,
                                       QString(), erro));
        QVERIFY2(erro.contains(u"não pôde ser aberto como arquivo ZIP"_s), qPrintable(erro));
        QVERIFY(!atu.descompactarPasta(u"C:\\Nortavo\\nada.zip"_s, u"C:\\Nortavo\\d"_s, QString(),
                                       erro));
        QVERIFY_THROWS_EXCEPTION(EErro, atu.contaArquivosZip(u"C:\\Nortavo\\truncado.zip"_s));

        // A damaged entry: its CRC no longer matches.
        const qsizetype onde = conteudo.indexOf("PK\x01\x02");
        conteudo[onde / 2] = static_cast<char>(conteudo[onde / 2] ^ 0x55);
        a.escreve(u"C:\\Nortavo\\corrompido.zip"_s, conteudo);
        QVERIFY(!atu.descompactarPasta(u"C:\\Nortavo\\corrompido.zip"_s, u"C:\\Nortavo\\d"_s,
                                       QString(), erro));
    }

    // Packing fails with a text, never with an escaping error, and leaves no
    // archive behind.
    void pastaIlegivelNaoEhCompactada() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"início"_s, 0);
        a.escreve(u"C:\\Nortavo\\dados\\a.txt"_s, "a");
        a.escreve(u"C:\\Nortavo\\dados\\trancada\\b.txt"_s, "b");
        QString erro;
        bool compactou = true;
        if (!semAcessoA(a.raiz(), a.host(u"C:\\Nortavo\\dados\\trancada"_s), [&] {
                compactou = atu.compactarPasta(u"C:\\Nortavo\\dados"_s, u"C:\\Nortavo\\dados.zip"_s,
                                               u"x"_s, erro);
            })) {
            QSKIP("sem como tirar o acesso à pasta");
        }
        QVERIFY(!compactou);
        QCOMPARE(
            erro,
            u"Não foi possível ler o diretório \"C:\\Nortavo\\dados\\trancada\": acesso negado."_s);
        QVERIFY(log(a).contains(erro));
        QVERIFY(!a.existe(u"C:\\Nortavo\\dados.zip"_s));
    }

    void arquivoQueSomeDuranteACompactacao() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        a.escreve(u"C:\\Nortavo\\dados\\a.txt"_s, "a");
        a.escreve(u"C:\\Nortavo\\dados\\b.txt"_s, "b");
        a.janela.aoProcessar = [&] { QFile::remove(a.host(u"C:\\Nortavo\\dados\\b.txt"_s)); };
        QString erro;
        QVERIFY(!atu.compactarPasta(u"C:\\Nortavo\\dados"_s, u"C:\\Nortavo\\dados.zip"_s, u"x"_s,
                                    erro));
        QVERIFY2(
            erro.contains(
                u"Não foi possível ler o arquivo \"C:\\Nortavo\\dados\\b.txt\": o sistema não pode encontrar o arquivo especificado."_s),
            qPrintable(erro));
        QVERIFY(!a.existe(u"C:\\Nortavo\\dados.zip"_s));
    }

    // An entry that cannot be unpacked whole leaves the file it would replace
    // as it was, and nothing of its own.
    void entradaQueFalhaNaoTocaNoArquivo_data() {
        QTest::addColumn<QString>("programa");
        QTest::addColumn<bool>("discoPequeno");
        QTest::addColumn<QString>("texto");
        QTest::newRow("CRC que não confere")
            << u"z = zipfile.ZipFile(sys.argv[1], 'w')\n"
               u"z.writestr('Config.ini', '[DIV]\\r\\nVersao=danificado\\r\\n')\n"
               u"z.close()\n"
               u"d = open(sys.argv[1], 'rb').read().replace(b'danificado', b'DANIFICADO')\n"
               u"open(sys.argv[1], 'wb').write(d)\n"_s
            << false << u"está corrompido: o CRC dos dados não confere."_s;
        QTest::newRow("entrada maior que o disco")
            << u"z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
               u"z.writestr('Config.ini', b'\\0' * (4 << 20))\n"
               u"z.close()\n"_s
            << true
            << u"Não foi possível gravar o arquivo \"C:\\Nortavo\\instalacao\\Config.ini\": não há espaço suficiente no disco."_s;
        QTest::newRow("pasta no lugar do arquivo")
            << u"z = zipfile.ZipFile(sys.argv[1], 'w')\n"
               u"z.writestr('config.ini/', '')\n"
               u"z.close()\n"_s
            << false
            << u"Não foi possível criar o diretório \"C:\\Nortavo\\instalacao\\Config.ini\": não é possível criar um arquivo já existente."_s;
        QTest::newRow("arquivo no lugar da pasta")
            << u"z = zipfile.ZipFile(sys.argv[1], 'w')\n"
               u"z.writestr('Config.ini/novo.txt', 'x')\n"
               u"z.close()\n"_s
            << false << u"Não foi possível criar o diretório"_s;
    }
    void entradaQueFalhaNaoTocaNoArquivo() {
        QFETCH(QString, programa);
        QFETCH(bool, discoPequeno);
        QFETCH(QString, texto);
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        criaZipPython(a.host(u"C:\\Nortavo\\dwd\\Renovix.zip"_s), programa);
        std::optional<DiscoCheio> disco;
        if (discoPequeno) {
            disco.emplace(a.host(u"C:\\Nortavo\\instalacao"_s), 1024);
            if (!disco->montado()) QSKIP(qPrintable(u"tmpfs não montado: "_s + disco->erro()));
        }
        const QByteArray original = "[DIV]\r\nVersao=2501000\r\n";
        a.escreve(u"C:\\Nortavo\\instalacao\\Config.ini"_s, original);
        if (disco) disco->enche(64 * 1024);
        const QStringList antes =
            QDir(a.host(u"C:\\Nortavo\\instalacao"_s))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QString erro;
        QVERIFY(!atu.descompactarPasta(u"C:\\Nortavo\\dwd\\Renovix.zip"_s,
                                       u"C:\\Nortavo\\instalacao"_s, QString(), erro));
        QVERIFY2(erro.contains(texto), qPrintable(erro));
        QCOMPARE(a.le(u"C:\\Nortavo\\instalacao\\Config.ini"_s), original);
        QCOMPARE(QDir(a.host(u"C:\\Nortavo\\instalacao"_s))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 antes);
    }

    // An archive written on a full disk: the administrator reads the cause in
    // Portuguese, the log keeps libzip's own words, and nothing is left behind.
    void compactacaoNumDiscoCheio() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"início"_s, 0);
        a.escreve(u"C:\\Nortavo\\dados\\a.bin"_s, QByteArray(200 * 1024, 'a'));
        QProcess aleatorio;
        aleatorio.start(u"head"_s, {u"-c"_s, u"300000"_s, u"/dev/urandom"_s});
        QVERIFY(aleatorio.waitForFinished(10000));
        a.escreve(u"C:\\Nortavo\\dados\\b.bin"_s, aleatorio.readAllStandardOutput());
        DiscoCheio disco(a.host(u"C:\\Nortavo\\backup"_s), 1024);
        if (!disco.montado()) QSKIP(qPrintable(u"tmpfs não montado: "_s + disco.erro()));
        disco.enche(64 * 1024);
        QString erro;
        QVERIFY(!atu.compactarPasta(u"C:\\Nortavo\\dados"_s, u"C:\\Nortavo\\backup\\dados.zip"_s,
                                    u"x"_s, erro));
        QCOMPARE(
            erro,
            u"Falha ao gravar o arquivo \"C:\\Nortavo\\backup\\dados.zip\": não há espaço suficiente no disco."_s);
        const QString registro = log(a);
        QVERIFY2(registro.contains(erro + u" (mensagem original: "_s) &&
                     registro.contains(u"No space left on device)"_s),
                 qPrintable(registro));
        QCOMPARE(disco.conteudo(), QStringList());
    }

    // A replaced file keeps what the installation gave it; a complete entry
    // does replace it.
    void entradaCompletaSubstituiOArquivo() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        criaZipPython(a.host(u"C:\\Nortavo\\dwd\\m.zip"_s),
                      u"z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                      u"z.writestr('Modulo.exe', 'novo')\n"
                      u"z.close()\n"_s);
        a.escreve(u"C:\\Nortavo\\Modulo.exe"_s, "velho e maior");
        const QString host = a.host(u"C:\\Nortavo\\Modulo.exe"_s);
        QVERIFY(QFile::setPermissions(host, QFile::permissions(host) | QFileDevice::ExeOwner));
        QString erro;
        QVERIFY2(
            atu.descompactarPasta(u"C:\\Nortavo\\dwd\\m.zip"_s, u"C:\\Nortavo"_s, QString(), erro),
            qPrintable(erro));
        QCOMPARE(a.le(u"C:\\Nortavo\\Modulo.exe"_s), QByteArray("novo"));
        QVERIFY(QFile::permissions(host) & QFileDevice::ExeOwner);
        QCOMPARE(QDir(a.host(u"C:\\Nortavo"_s))
                     .entryList({u"Modulo.exe*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"Modulo.exe"_s});
    }

    // More entries than the classic format holds: ZIP64 both ways.
    void maisDe65535Entradas() {
        Ambiente a;
        criaZip(a.host(u"C:\\Nortavo\\muitos.zip"_s), QString(), 70000);
        auto& atu = *a.modulos->dmAtualizador;
        QCOMPARE(atu.contaArquivosZip(u"C:\\Nortavo\\muitos.zip"_s), 70000);
        QString erro;
        QVERIFY2(atu.descompactarPasta(u"C:\\Nortavo\\muitos.zip"_s, u"C:\\Nortavo\\m"_s, QString(),
                                       erro),
                 qPrintable(erro));
        QCOMPARE(atu.contaArquivosDiretorio(u"C:\\Nortavo\\m\\muitos"_s), 70000);
        QVERIFY2(
            atu.compactarPasta(u"C:\\Nortavo\\m"_s, u"C:\\Nortavo\\de_novo.zip"_s, QString(), erro),
            qPrintable(erro));
        QCOMPARE(atu.contaArquivosZip(u"C:\\Nortavo\\de_novo.zip"_s), 70000);
        QProcess teste;
        teste.start(
            u"python3"_s,
            {u"-c"_s,
             u"import sys, zipfile; sys.exit(len(zipfile.ZipFile(sys.argv[1]).namelist()) != 70000)"_s,
             a.host(u"C:\\Nortavo\\de_novo.zip"_s)});
        QVERIFY(teste.waitForFinished(60000));
        QCOMPARE(teste.exitCode(), 0);
    }

    void contagemDoExemplo() {
        Ambiente a;
        a.escreve(u"C:\\Nortavo\\x\\1.txt"_s, "1");
        a.escreve(u"C:\\Nortavo\\x\\2.txt"_s, "2");
        for (const char* n : {"a", "b", "c"})
            a.escreve(u"C:\\Nortavo\\x\\sub\\"_s + QLatin1String(n), "x");
        QCOMPARE(a.modulos->dmAtualizador->contaArquivosDiretorio(u"C:\\Nortavo\\x"_s), 6);
        QCOMPARE(a.modulos->dmAtualizador->contaArquivosDiretorio(u"C:\\Nortavo\\nao"_s), 0);
    }

    void esvaziaPasta() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        a.escreve(u"C:\\Nortavo\\dwd\\a.zip"_s, "a");
        a.escreve(u"C:\\Nortavo\\dwd\\modulo\\b.rpt"_s, "b");
        QString erro;
        QVERIFY(atu.deletaArquivosPasta(u"C:\\Nortavo\\dwd"_s, erro));
        QVERIFY(QDir(a.host(u"C:\\Nortavo\\dwd"_s)).isEmpty());
        QCOMPARE(atu.gDetalhes, u". arquivos temporários excluídos\r\n"_s);

        a.escreve(u"C:\\Nortavo\\backup\\exeanteriores\\preso.exe"_s, "p");
        QFile::setPermissions(a.host(u"C:\\Nortavo\\backup\\exeanteriores\\preso.exe"_s),
                              QFileDevice::ReadOwner);
        QVERIFY(!atu.deletaArquivosPasta(u"C:\\Nortavo\\backup\\exeanteriores"_s, erro));
        QCOMPARE(
            erro,
            u"Não foi possível excluir o diretório \"C:\\Nortavo\\backup\\exeanteriores\\preso.exe\"."_s);
        QCOMPARE(atu.gDetalhes, u". arquivos temporários excluídos\r\n"_s);
    }
};

QTEST_GUILESS_MAIN(TstArquivosZip)
#include "tst_arquivos_zip.moc"
