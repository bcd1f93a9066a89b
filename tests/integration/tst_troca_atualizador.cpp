// The updater's replacement of itself when it goes wrong: a rename that fails,
// an archive that cannot be unpacked whole, a file that cannot go back. The
// installation must always keep an updater under its required name, or the
// administrator must be told which file to rename.
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

const QString kFalhaDescompactar =
    u"Falha ao descompactar o arquivo \"Renovix.zip\", não será possível prosseguir com a atualização."_s;

// An archive written by Python's zipfile from a few lines of its code, with
// `z` open on it.
QByteArray zip(const QString& linhas) {
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(u"r.zip"_s);
    QProcess p;
    p.start(u"python3"_s, {u"-c"_s,
                           u"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"_s +
                               linhas + u"\nz.close()\n"_s,
                           caminho});
    p.waitForFinished(30000);
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Corrupts the stored data `de` of an archive, so that its CRC no longer matches.
QByteArray corrompe(QByteArray arquivo, const QByteArray& de) {
    return arquivo.replace(de, de.toUpper());
}

QStringList linhasMemo(const JanelaGravadora& j) {
    return j.textos.value(u"memErros"_s).split(u"\r\n"_s);
}

}  // namespace

class TstTrocaAtualizador : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;

    void publica(const QString& arquivo, const QByteArray& conteudo) {
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/"_s + arquivo, conteudo);
    }

    // A machine that passes the requirements, with an installed updater, its
    // companion program and the credentials library.
    std::unique_ptr<Ambiente> instalacao() {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nadmin=1\ninternet=1\n"_s;
        auto a = std::make_unique<Ambiente>(o);
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url()).toUtf8());
        a->escreve(u"C:\\Nortavo\\Atualizador.exe"_s, "atualizador velho");
        a->escreve(u"C:\\Nortavo\\Renovix.exe"_s, "renovix velho");
        a->escreve(u"C:\\Nortavo\\credix.dll"_s, "credix velha");
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        return a;
    }

    static void verifica(Ambiente& a) {
        a.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.modulos->dmAtualizador->tmrVerificandoTimer();
    }

    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    // Every file of the replacement is back under its own name, unchanged.
    static void instalacaoIntacta(Ambiente& a) {
        QCOMPARE(a.le(u"C:\\Nortavo\\Atualizador.exe"_s), QByteArray("atualizador velho"));
        QCOMPARE(a.le(u"C:\\Nortavo\\Renovix.exe"_s), QByteArray("renovix velho"));
        QCOMPARE(a.le(u"C:\\Nortavo\\credix.dll"_s), QByteArray("credix velha"));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Atualizador_deletar.exe"_s));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Renovix_deletar.exe"_s));
        QVERIFY(!a.existe(u"C:\\Nortavo\\credix_invalida.dll"_s));
        QCOMPARE(a.janela.finalizacoes, 0);
        QCOMPARE(a.janela.paginas[u"ntbClient"_s], u"pageErros"_s);
    }

private slots:
    void initTestCase() {
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        publica(u"atualizador.xml"_s,
                "<?xml version=\"1.0\"?><ATUALIZADOR><Versao>9.9.9.9</Versao></ATUALIZADOR>");
    }

    // A rename that fails moves back the files renamed before it.
    void renomeacaoQueFalhaDesfazAsAnteriores_data() {
        QTest::addColumn<QString>("ocupado");
        QTest::addColumn<QString>("linha");
        QTest::newRow("Renovix.exe")
            << u"Renovix_deletar.exe"_s
            << u"Falha ao renomear o arquivo \"Renovix.exe\" para \"Renovix_deletar.exe\", não será possível prosseguir com a atualização."_s;
        QTest::newRow("credix.dll")
            << u"credix_invalida.dll"_s
            << u"Falha ao renomear a dll \"credix.dll\" para \"credix_invalida.dll\", não será possível prosseguir com a atualização."_s;
    }
    void renomeacaoQueFalhaDesfazAsAnteriores() {
        QFETCH(QString, ocupado);
        QFETCH(QString, linha);
        publica(u"Renovix.zip"_s, zip(u"z.writestr('Atualizador.exe', 'novo')"_s));
        auto ambiente = instalacao();
        Ambiente& a = *ambiente;
        // A leftover of an earlier replacement that could not be deleted: the
        // plain rename never replaces it.
        a.escreve(u"C:\\Nortavo\\"_s + ocupado, "sobra");
        verifica(a);
        QCOMPARE(linhasMemo(a.janela), QStringList{linha});
        QCOMPARE(a.le(u"C:\\Nortavo\\Atualizador.exe"_s), QByteArray("atualizador velho"));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Atualizador_deletar.exe"_s));
        QCOMPARE(a.le(u"C:\\Nortavo\\Renovix.exe"_s), QByteArray("renovix velho"));
        QCOMPARE(a.le(u"C:\\Nortavo\\credix.dll"_s), QByteArray("credix velha"));
        QVERIFY(log(a).contains(u"O arquivo \"c:\\nortavo\\Atualizador.exe\" foi restaurado."_s));
        QCOMPARE(a.janela.finalizacoes, 0);
    }

    // An archive that cannot be unpacked whole leaves the installation as it
    // was: no damaged file replaces a live one, and the updater is back.
    void arquivoQueNaoDescompactaDeixaTudoComoEstava_data() {
        QTest::addColumn<QByteArray>("arquivo");
        QTest::newRow("Config.ini com CRC errado")
            << corrompe(zip(u"z.writestr('Atualizador.exe', 'novo')\n"
                            u"z.writestr('credix.dll', 'nova')\n"
                            u"z.writestr('Config.ini', '[CONEXAO]\\r\\nestragado')"_s),
                        "estragado");
        QTest::newRow("atualizador.exe como pasta")
            << zip(u"z.writestr('credix.dll', 'nova')\n"
                   u"z.writestr('atualizador.exe/', '')\n"
                   u"z.writestr('atualizador.exe/leiame.txt', 'x')"_s);
        QTest::newRow("Atualizador.exe com CRC errado")
            << corrompe(zip(u"z.writestr('Atualizador.exe', 'estragado')"_s), "estragado");
    }
    void arquivoQueNaoDescompactaDeixaTudoComoEstava() {
        QFETCH(QByteArray, arquivo);
        publica(u"Renovix.zip"_s, arquivo);
        auto ambiente = instalacao();
        Ambiente& a = *ambiente;
        const QByteArray config = a.le(u"C:\\Nortavo\\Config.ini"_s);
        verifica(a);
        QCOMPARE(linhasMemo(a.janela), QStringList{kFalhaDescompactar});
        instalacaoIntacta(a);
        QCOMPARE(a.le(u"C:\\Nortavo\\Config.ini"_s), config);
        QVERIFY(!a.existe(u"C:\\Nortavo\\atualizador.exe\\leiame.txt"_s));
    }

    // A file that cannot go back to its name is logged and shown, with what
    // the administrator has to rename.
    void restauracaoQueFalhaEhMostrada() {
        publica(u"Renovix.zip"_s, corrompe(zip(u"z.writestr('Atualizador.exe', 'novo')\n"
                                               u"z.writestr('z.txt', 'estragado')"_s),
                                           "estragado"));
        auto ambiente = instalacao();
        Ambiente& a = *ambiente;
        // Something holds the new updater once it is in place (the archive's
        // own copy, made read-only as by another program), so it cannot make
        // way for the old one.
        a.janela.aoProcessar = [&] {
            const QString novo = a.host(u"C:\\Nortavo\\Atualizador.exe"_s);
            if (QFile::exists(novo) && a.le(u"C:\\Nortavo\\Atualizador.exe"_s) == "novo")
                QFile::setPermissions(novo, QFileDevice::ReadOwner);
        };
        verifica(a);
        const QString restauracao =
            u"Não foi possível restaurar o arquivo \"c:\\nortavo\\Atualizador_deletar.exe\" para \"c:\\nortavo\\Atualizador.exe\"; renomeie-o manualmente antes de abrir o atualizador novamente."_s;
        QCOMPARE(linhasMemo(a.janela), (QStringList{kFalhaDescompactar, QString(), restauracao}));
        QVERIFY(log(a).contains(restauracao));
        QCOMPARE(a.le(u"C:\\Nortavo\\Atualizador_deletar.exe"_s), QByteArray("atualizador velho"));
        QCOMPARE(a.le(u"C:\\Nortavo\\Renovix.exe"_s), QByteArray("renovix velho"));
        QCOMPARE(a.janela.finalizacoes, 0);
    }
};

QTEST_GUILESS_MAIN(TstTrocaAtualizador)
#include "tst_troca_atualizador.moc"
