// The program itself, started from a machine on a virtual display: the window
// appears when it runs as C:\Nortavo\Atualizador.exe, and a wrong name or
// folder shows the name message and ends the program once it is answered.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "mundo.h"
#include "tela_virtual.h"

using namespace Qt::StringLiterals;

namespace {

// How long a wait for the program's window (or its log) may take: only a
// limit, reached when something is wrong; a machine busy with other tests
// may take many seconds to start a program.
constexpr int kPrazo = 60000;

// Titles of the top-level windows of the display.
QString janelas(const QString& display) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    p.setProcessEnvironment(env);
    p.start(u"xwininfo"_s, {u"-root"_s, u"-tree"_s});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString criaMaquina(const QString& raiz, const QString& relativo) {
    QDir().mkpath(raiz + u"/drive_c/Nortavo"_s);
    QFile ini(raiz + u"/machine.ini"_s);
    if (ini.open(QIODevice::WriteOnly)) ini.write("[system]\nlocale=pt_BR\nansi_codepage=1252\n");
    const QString exe = raiz + u"/drive_c/"_s + relativo;
    QDir().mkpath(QFileInfo(exe).path());
    QFile::copy(QStringLiteral(PASTA_BIN "/Atualizador.exe"), exe);
    return exe;
}

QStringList linhasDoLog(const QString& raiz) {
    const QDir pasta(raiz + u"/drive_c/Nortavo/logs/atualizador"_s);
    const auto arquivos = pasta.entryList({u"logatualizacao*.txt"_s}, QDir::Files);
    if (arquivos.size() != 1) return {};
    QFile f(pasta.filePath(arquivos[0]));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

// What a start could have touched below drive_c: every folder and file with
// its size, and the first line of each log.
QStringList retrato(const QString& raiz) {
    QStringList itens;
    QDirIterator it(raiz + u"/drive_c"_s, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString item = info.filePath().mid(raiz.size());
        if (info.isFile()) {
            if (info.path().endsWith(u"logs/atualizador"_s)) {
                QFile f(info.filePath());
                if (f.open(QIODevice::ReadOnly))
                    item += u" | "_s + QString::fromLatin1(f.readLine());
            } else {
                item += u" %1"_s.arg(info.size());
            }
        }
        itens << item;
    }
    itens.sort();
    return itens;
}

}  // namespace

class TstPrograma : public QObject {
    Q_OBJECT

    TelaVirtual tela;
    QString display;

    QProcessEnvironment ambienteDoPrograma() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        return env;
    }

    // Answers a message box as a person would: Enter on the window of that title.
    void pressionaEnter(const QString& titulo) const {
        QProcess tecla;
        tecla.setProcessEnvironment(ambienteDoPrograma());
        tecla.start(u"xdotool"_s, {u"search"_s, u"--name"_s, u'^' + titulo + u'$', u"key"_s,
                                   u"--window"_s, u"%1"_s, u"Return"_s});
        tecla.waitForFinished(10000);
    }

private slots:
    void initTestCase() {
        const QString semTela = tela.inicia();
        QVERIFY2(semTela.isEmpty(), qPrintable(semTela));
        display = tela.display();
    }

    void janelaApareceNoCaminhoCerto() {
        QTemporaryDir d;
        const QString exe = criaMaquina(d.path(), u"Nortavo/Atualizador.exe"_s);
        QProcess programa;
        programa.setProcessEnvironment(ambienteDoPrograma());
        programa.start(exe, {});
        QVERIFY(programa.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            janelas(display).contains(u"\"Atualização de Sistema - v1.0.0.1\""_s), kPrazo);
        QTRY_VERIFY_WITH_TIMEOUT(linhasDoLog(d.path()).size() >= 12, kPrazo);
        const QStringList log = linhasDoLog(d.path());
        QVERIFY(QRegularExpression(
                    u"^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d Iniciando o atualizador\\.$"_s)
                    .match(log.first())
                    .hasMatch());
        QVERIFY(
            log[11].endsWith(u" Iniciando as verificações dos requisitos para a atualização."_s));
        for (const char* pasta : {"backup", "consultas", "dwd"}) {
            QVERIFY(QFileInfo(d.path() + u"/drive_c/Nortavo/"_s + QLatin1String(pasta)).isDir());
        }
        QCOMPARE(programa.state(), QProcess::Running);
        programa.kill();
        programa.waitForFinished(5000);
    }

    // The first start replaces the updater and ends with the box; the
    // replaced program was still running, so its file stays until the second
    // start removes it and goes on with the verification.
    void trocaDoAtualizadorEmDuasExecucoes() {
        QTemporaryDir d, vendedor;
        const QString exe = criaMaquina(d.path(), u"Nortavo/Atualizador.exe"_s);
        gravaArquivo(d.path() + u"/machine.ini"_s, "[system]\nadmin=1\ninternet=1\n");
        gravaArquivo(d.path() + u"/drive_c/Nortavo/Config.ini"_s,
                     "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        gravaArquivo(d.path() + u"/drive_c/Nortavo/credix.dll"_s, "velha");
        ServidorHttp servidor(vendedor.path());
        gravaArquivo(d.path() + u"/drive_c/Nortavo/Atualizador.ini"_s,
                     (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor.url() + u"\r\n"_s).toUtf8());
        const QString upd = vendedor.path() + u"/Nortavo/upd/"_s;
        gravaArquivo(upd + u"atualizador.xml"_s,
                     "<ATUALIZADOR><Versao>9.9.9.9</Versao></ATUALIZADOR>");
        QProcess zip;
        zip.start(u"zip"_s, {u"-q"_s, u"-j"_s, upd + u"Renovix.zip"_s,
                             QStringLiteral(PASTA_BIN "/Atualizador.exe"),
                             QStringLiteral(PASTA_BIN "/credix.dll")});
        QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);

        QProcess primeira;
        primeira.setProcessEnvironment(ambienteDoPrograma());
        primeira.start(exe, {});
        QVERIFY(primeira.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(janelas(display).contains(u"\"Concluído\""_s), kPrazo);
        pressionaEnter(u"Concluído"_s);
        QVERIFY(primeira.waitForFinished(15000));
        QCOMPARE(primeira.exitCode(), 0);
        const QString base = d.path() + u"/drive_c/Nortavo/"_s;
        QVERIFY(QFileInfo::exists(base + u"Atualizador_deletar.exe"_s));
        QVERIFY(QFileInfo::exists(base + u"Atualizador.exe"_s));
        QVERIFY(
            !QFileInfo::exists(base + u"credix_invalida.dll"_s));  // not in use: already removed
        QVERIFY(QFileInfo(base + u"credix.dll"_s).size() > 100);

        gravaArquivo(upd + u"atualizador.xml"_s,
                     "<ATUALIZADOR><Versao>1.0.0.1</Versao></ATUALIZADOR>");
        QProcess segunda;
        segunda.setProcessEnvironment(ambienteDoPrograma());
        segunda.start(exe, {});
        QVERIFY(segunda.waitForStarted());
        // No database server on this machine: the verification goes on past the
        // updater's version and stops at the service.
        // Two starts in the same second share one log file, which the second empties.
        const auto logDaSegunda = [&] {
            const QDir pasta(base + u"logs/atualizador"_s);
            QFile f(pasta.filePath(pasta.entryList(QDir::Files, QDir::Time).value(0)));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(logDaSegunda().contains(u"Executando o serviço: MySQL"_s), kPrazo);
        QVERIFY(logDaSegunda().contains(
            u"Verificando se existe o executável \"c:\\nortavo\\Atualizador_deletar.exe\", se existir tenta excluir."_s));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(base + u"Atualizador_deletar.exe"_s), kPrazo);
        QTRY_VERIFY_WITH_TIMEOUT(
            janelas(display).contains(u"\"Atualização de Sistema - v1.0.0.1\""_s), kPrazo);
        segunda.kill();
        segunda.waitForFinished(5000);
    }

    // One updater at a time: a second start while the first runs says so and
    // ends without touching the installation; once the first has ended, however
    // it ended, the next start runs.
    void umAtualizadorPorVez() {
        QTemporaryDir d;
        const QString exe = criaMaquina(d.path(), u"Nortavo/Atualizador.exe"_s);
        gravaArquivo(d.path() + u"/machine.ini"_s,
                     "[system]\nadmin=1\ninternet=0\nlocale=pt_BR\nansi_codepage=1252\n");
        QProcess primeira;
        primeira.setProcessEnvironment(ambienteDoPrograma());
        primeira.start(exe, {});
        QVERIFY(primeira.waitForStarted());
        // Without internet the verification ends on the requirements page.
        QTRY_VERIFY_WITH_TIMEOUT(linhasDoLog(d.path()).join(u'\n').contains(
                                     u"Não foi possível prosseguir com a atualização"_s),
                                 kPrazo);
        QTest::qWait(500);
        const QStringList antes = retrato(d.path());
        QVERIFY(!janelas(display).contains(u"\"Atenção\""_s));

        QProcess segunda;
        segunda.setProcessEnvironment(ambienteDoPrograma());
        segunda.start(exe, {});
        QVERIFY(segunda.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(janelas(display).contains(u"\"Atenção\""_s), kPrazo);
        QCOMPARE(retrato(d.path()), antes);
        pressionaEnter(u"Atenção"_s);
        QVERIFY(segunda.waitForFinished(15000));
        QCOMPARE(segunda.exitStatus(), QProcess::NormalExit);
        QCOMPARE(retrato(d.path()), antes);
        QCOMPARE(primeira.state(), QProcess::Running);

        primeira.kill();
        QVERIFY(primeira.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!janelas(display).contains(u"Atualização de Sistema"_s), kPrazo);
        QProcess terceira;
        terceira.setProcessChannelMode(QProcess::MergedChannels);
        terceira.setProcessEnvironment(ambienteDoPrograma());
        terceira.start(exe, {});
        QVERIFY(terceira.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(
            janelas(display).contains(u"\"Atualização de Sistema - v1.0.0.1\""_s),
            qPrintable(u"estado %1, saída %2: %3"_s.arg(int(terceira.state()))
                           .arg(terceira.exitCode())
                           .arg(QString::fromLocal8Bit(terceira.readAll()))),
            kPrazo);
        QVERIFY(!janelas(display).contains(u"\"Atenção\""_s));
        terceira.kill();
        terceira.waitForFinished(5000);
    }

    void nomeOuPastaErradaMostraAvisoETermina_data() {
        QTest::addColumn<QString>("relativo");
        QTest::addColumn<bool>("dentroDaMaquina");
        QTest::newRow("outro nome") << u"Nortavo/Atualizador_copia.exe"_s << true;
        QTest::newRow("outra pasta") << u"Programas/Atualizador.exe"_s << true;
        QTest::newRow("fora de uma máquina") << u"Atualizador.exe"_s << false;
    }
    void nomeOuPastaErradaMostraAvisoETermina() {
        QFETCH(QString, relativo);
        QFETCH(bool, dentroDaMaquina);
        QTemporaryDir d;
        QString exe = criaMaquina(d.path(), relativo);
        if (!dentroDaMaquina) {
            QFile::remove(d.path() + u"/machine.ini"_s);
        }
        QProcess programa;
        programa.setProcessEnvironment(ambienteDoPrograma());
        programa.start(exe, {});
        QVERIFY(programa.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(janelas(display).contains(u"\"Atenção\""_s), kPrazo);
        if (dentroDaMaquina) {
            QCOMPARE(linhasDoLog(d.path()).size(), 2);
            QVERIFY(!QFileInfo::exists(d.path() + u"/drive_c/Nortavo/dwd"_s));
        }
        QVERIFY(!janelas(display).contains(u"Atualização de Sistema"_s));

        pressionaEnter(u"Atenção"_s);
        QVERIFY(programa.waitForFinished(15000));
        QCOMPARE(programa.exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TstPrograma)
#include "tst_programa.moc"
