// A file swap of the deployment killed at each of its steps, then the next
// start of the updater on the same machine: the target has the whole new
// file or the one it had before, never nothing, and nothing of the swap is
// left beside it.
#include <QtTest>
#include <csignal>

#include "ambiente.h"
#include "disco_cheio.h"
#include "engine/abertura.h"
#include "engine/andamento_atualizacao.h"
#include "engine/dm_atualizador.h"
#include "run/copia_arquivos.h"
#include "run/troca_arquivo.h"

using namespace Qt::StringLiterals;

namespace {

const QString kBase = u"C:\\Nortavo"_s;
const QString kDwd = u"C:\\Nortavo\\dwd"_s;
const char* const kArgumentoFilho = "--troca-cortada";

TPassoTroca passoDe(const QString& nome) {
    if (nome == u"CopiaGravada"_s) return TPassoTroca::CopiaGravada;
    if (nome == u"NovoCompleto"_s) return TPassoTroca::NovoCompleto;
    if (nome == u"AnteriorFora"_s) return TPassoTroca::AnteriorFora;
    return TPassoTroca::NovoNoLugar;
}

// The child: the swap on the machine at `raiz`, killed by the system the
// moment it reaches `passo`, as a window ended from the task manager is.
int trocaCortada(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6) return 2;
    Ambiente::Opcoes o;
    o.raizExistente = QString::fromLocal8Bit(argv[2]);
    Ambiente a(o);
    auto& atu = *a.modulos->dmAtualizador;
    atu.logAtualizacao(u"início"_s, 0);
    const TPassoTroca corte = passoDe(QString::fromLocal8Bit(argv[5]));
    instalaArquivo(atu, *a.modulos, QString::fromLocal8Bit(argv[3]),
                   QString::fromLocal8Bit(argv[4]), true, [corte](TPassoTroca p) {
                       if (p == corte) std::raise(SIGKILL);
                   });
    return 3;  // the swap ended without reaching its cut
}

// Larger than one block of the copy.
QByteArray conteudo(char letra) {
    return QByteArray(600 * 1024, letra);
}

// What the swap leaves beside its files, in the folder of `caminho`.
QStringList sobrasAoLado(const Ambiente& a, const QString& caminho) {
    const QFileInfo alvo(a.host(caminho));
    return alvo.dir().entryList({alvo.fileName() + u".*"_s}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TstTrocaInterrompida : public QObject {
    Q_OBJECT

private slots:
    void cortadaEmCadaPasso_data() {
        QTest::addColumn<QString>("destino");
        QTest::addColumn<QString>("passo");
        QTest::addColumn<bool>("ficaONovo");
        QTest::addColumn<QString>("anteriorGuardado");  // where a program's old copy ends
        const QString dll = kBase + u"\\libmySQL.dll"_s;
        const QString exe = kBase + u"\\NorComanda.exe"_s;
        const QString guardado = kBase + u"\\backup\\exeanteriores\\NorComanda_ant.exe"_s;
        const QString sistema = u"C:\\Windows\\System32\\libmySQL.dll"_s;
        QTest::newRow("dll, cópia pela metade") << dll << u"CopiaGravada"_s << false << QString();
        QTest::newRow("dll, cópia completa") << dll << u"NovoCompleto"_s << false << QString();
        QTest::newRow("dll, anterior fora") << dll << u"AnteriorFora"_s << true << QString();
        QTest::newRow("dll, novo no lugar") << dll << u"NovoNoLugar"_s << true << QString();
        QTest::newRow("System32, anterior fora")
            << sistema << u"AnteriorFora"_s << true << QString();
        QTest::newRow("programa, cópia completa") << exe << u"NovoCompleto"_s << false << QString();
        QTest::newRow("programa, anterior fora") << exe << u"AnteriorFora"_s << true << guardado;
        QTest::newRow("programa, novo no lugar") << exe << u"NovoNoLugar"_s << true << guardado;
    }

    void cortadaEmCadaPasso() {
        QFETCH(QString, destino);
        QFETCH(QString, passo);
        QFETCH(bool, ficaONovo);
        QFETCH(QString, anteriorGuardado);
        Ambiente a;
        const QString origem = kDwd + u'\\' + destino.section(u'\\', -1);
        a.escreve(destino, conteudo('v'));
        a.escreve(origem, conteudo('n'));

        QProcess filho;
        filho.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kArgumentoFilho), a.raiz(), origem, destino, passo});
        QVERIFY(filho.waitForFinished(60000));
        QCOMPARE(filho.exitStatus(), QProcess::CrashExit);

        // The administrator starts the updater again.
        Ambiente::Opcoes o;
        o.raizExistente = a.raiz();
        Ambiente proxima(o);
        QVERIFY(preparaAbertura(*proxima.modulos));

        QVERIFY2(proxima.existe(destino), "o destino ficou sem arquivo");
        QCOMPARE(proxima.le(destino), conteudo(ficaONovo ? 'n' : 'v'));
        QCOMPARE(sobrasAoLado(proxima, destino), QStringList());
        if (!anteriorGuardado.isEmpty()) QCOMPARE(proxima.le(anteriorGuardado), conteudo('v'));
        // The new file is still in dwd for the continued run.
        QCOMPARE(proxima.le(origem), conteudo('n'));
    }

    // Only the old copy is left, the whole new one lost: the old one comes
    // back. With the target in place, neither leftover replaces it.
    void sobrasSemOParDoOutro() {
        Ambiente a;
        const QString dll = kBase + u"\\libmySQL.dll"_s;
        const QString gsdll = kBase + u"\\gsdll32.dll"_s;
        a.escreve(dll + QString::fromLatin1(kSufixoSubstituido), "velha");
        a.escreve(gsdll, "instalada");
        a.escreve(gsdll + QString::fromLatin1(kSufixoCompleto), "outra nova");
        a.escreve(gsdll + QString::fromLatin1(kSufixoSubstituido), "velha");

        Ambiente::Opcoes o;
        o.raizExistente = a.raiz();
        Ambiente proxima(o);
        QVERIFY(preparaAbertura(*proxima.modulos));

        QCOMPARE(proxima.le(dll), QByteArray("velha"));
        QCOMPARE(proxima.le(gsdll), QByteArray("instalada"));
        QCOMPARE(sobrasAoLado(proxima, dll), QStringList());
        QCOMPARE(sobrasAoLado(proxima, gsdll), QStringList());
        const QString log = QString::fromLatin1(proxima.le(
            u"C:\\Nortavo\\logs\\atualizador\\"_s + proxima.modulos->dmAtualizador->gArqLog));
        QVERIFY2(log.contains(u"O arquivo anterior \"c:\\nortavo\\libmySQL.dll.substituido\" "
                              u"voltou para \"c:\\nortavo\\libmySQL.dll\""_s),
                 qPrintable(log));
    }

    // With the record of the interrupted run, the next start also walks the
    // base folder's tree: the unpacking's partial copies go, a file of the
    // administrator that only looks like a swap's stays, and the swap in
    // the base folder is finished as without a record.
    void comORegistroDaAtualizacao() {
        Ambiente a;
        const QString dll = kBase + u"\\libmySQL.dll"_s;
        a.escreve(dll + QString::fromLatin1(kSufixoCompleto), "nova");
        a.escreve(dll + QString::fromLatin1(kSufixoSubstituido), "velha");
        const QString parcial = kDwd + u"\\reports\\vendas\\Pedido.fr3.atualizando2"_s;
        a.escreve(parcial, "pela metade");
        const QString doAdministrador = kBase + u"\\reports\\vendas\\notas.txt.atualizado"_s;
        a.escreve(doAdministrador, "minhas notas");
        TAndamentoAtualizacao registro;
        registro.inicia(a.host(TAndamentoAtualizacao::caminhoWindows()), 2501000, u"25.01.000"_s,
                        {{3240000, u"32.40.000"_s}});

        Ambiente::Opcoes o;
        o.raizExistente = a.raiz();
        Ambiente proxima(o);
        QVERIFY(preparaAbertura(*proxima.modulos));

        QCOMPARE(proxima.le(dll), QByteArray("nova"));
        QCOMPARE(sobrasAoLado(proxima, dll), QStringList());
        QVERIFY(!proxima.existe(parcial));
        QCOMPARE(proxima.le(doAdministrador), QByteArray("minhas notas"));
        QVERIFY(!proxima.existe(kBase + u"\\reports\\vendas\\notas.txt"_s));
    }

    // A folder the system no longer lets change: the whole copy cannot take
    // its place, stays where it is, and the start says what to do.
    void copiaCompletaQueNaoPodeIrParaOLugar() {
        Ambiente a;
        const QString pasta = u"C:\\Windows\\System"_s;
        const QString alvo = pasta + u"\\gsdll32.dll"_s;
        const QString novo = alvo + QString::fromLatin1(kSufixoCompleto);
        DiscoCheio disco(a.host(pasta), 256);
        if (!disco.montado()) QSKIP(qPrintable(u"tmpfs: "_s + disco.erro()));
        a.escreve(novo, "nova");
        QVERIFY(::mount(nullptr, QFile::encodeName(a.host(pasta)).constData(), nullptr,
                        MS_REMOUNT | MS_RDONLY, nullptr) == 0);

        Ambiente::Opcoes o;
        o.raizExistente = a.raiz();
        Ambiente proxima(o);
        QVERIFY(preparaAbertura(*proxima.modulos));

        QCOMPARE(proxima.le(novo), QByteArray("nova"));
        QCOMPARE(proxima.janela.mensagens.size(), size_t(1));
        QCOMPARE(proxima.janela.mensagens[0].titulo, u"Atenção"_s);
        const QString texto = proxima.janela.mensagens[0].texto;
        QVERIFY2(
            texto.startsWith(u"Uma atualização interrompida deixou arquivos fora do lugar:"_s) &&
                texto.contains(u"Renomeie \"C:\\Windows\\System\\gsdll32.dll.atualizado\" "
                               u"para \"C:\\Windows\\System\\gsdll32.dll\""_s),
            qPrintable(texto));
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kArgumentoFilho) == 0) return trocaCortada(argc, argv);
    QCoreApplication app(argc, argv);
    TstTrocaInterrompida t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_troca_interrompida.moc"
