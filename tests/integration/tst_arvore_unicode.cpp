// A customer's base folder with names outside the ANSI code page (report
// folders in Greek, an emoji in a layout's and a program's name), walked
// through what the update does with it on a real machine: the backup, the
// deployment of the new release from real ZIP archives, and the restore of
// that backup. Every name and every content must come out as it went in.
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "restore/restauracao.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;
const QString kDwd = u"C:\\Nortavo\\dwd"_s;
const QString kNome = u"v2501000_03022024_090507"_s;
// A library: a program of a name the suite does not ship would be removed by
// the deployment as a foreign one.
const QString kBiblioteca = u"Ταμείο 🧾.dll"_s;

// A ZIP archive written by Python's zipfile (names in UTF-8, flagged so):
// entry name -> content.
bool criaZip(const QString& arquivo, const QMap<QString, QByteArray>& entradas) {
    QStringList argumentos{u"-c"_s,
                           u"import sys, zipfile\n"
                           u"with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           u"    for n, d in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                           u"        z.writestr(n, d.encode())\n"_s,
                           arquivo};
    for (auto it = entradas.begin(); it != entradas.end(); ++it) {
        argumentos << it.key() << QString::fromUtf8(it.value());
    }
    QDir().mkpath(QFileInfo(arquivo).path());
    QProcess p;
    p.start(u"python3"_s, argumentos);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// The entry names of an archive, or of an archive inside it, as another
// program reads them: a name not flagged as UTF-8 would come out in cp437
// letters.
QStringList nomesDentro(const QString& arquivo, const QString& interno = {}) {
    QProcess p;
    p.start(u"python3"_s,
            {u"-c"_s,
             u"import sys, zipfile, io\n"
             u"with zipfile.ZipFile(sys.argv[1]) as z:\n"
             u"    d = z.read(sys.argv[2]) if sys.argv[2] else open(sys.argv[1], 'rb').read()\n"
             u"with zipfile.ZipFile(io.BytesIO(d)) as y:\n"
             u"    sys.stdout.buffer.write('\\n'.join(y.namelist()).encode())\n"_s,
             arquivo, interno});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {u"<ilegível>"_s};
    QStringList nomes = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    nomes.sort();
    return nomes;
}

struct Instalacao {
    Ambiente a;
    TdmAtualizador& atu = *a.modulos->dmAtualizador;

    Instalacao() {
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        const QDateTime inicio(QDate(2024, 2, 3), QTime(9, 5, 7));
        a.relogio.define(
            plat::Clock::TimePoint(std::chrono::milliseconds(inicio.toMSecsSinceEpoch())));
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.gPastaData = kDados;
        atu.gUltimaVersaoAntesAtualizacao = 2501000;
        atu.cdsBanco.recria();
        atu.cdsBanco.append({u"nortavo_loja"_s, 1, QString()});
        for (const char* f : {"nortavo_loja\\tabver.frm", "nortavo_loja\\tabver.MYD", "ibdata1"}) {
            a.escreve(kDados + QLatin1String(f), QByteArray("dados: ") + f);
        }
        a.escreve(u"C:\\Nortavo\\Config.ini"_s, "[DIV]\r\nVER=V25.01.000\r\n");
        for (auto it = arvore.begin(); it != arvore.end(); ++it) {
            a.escreve(u"C:\\Nortavo\\"_s + it.key(), it.value());
        }
    }

    // The customer's layout: Greek folders, a layout of their own with an
    // emoji, a sound and a library with names of the same kind.
    const QMap<QString, QByteArray> arvore{
        {u"reports\\Πελάτες\\Κατάλογος.fr3"_s, "κατάλογος 2501"},
        {u"reports\\Πελάτες\\personalizados\\Τιμολόγιο 😀.fr3"_s, "τιμολόγιο του πελάτη"},
        {u"reports\\Αποθήκη 📦\\Απογραφή.fr3"_s, "απογραφή 2501"},
        {u"beep\\beeps\\Ήχος 🔔.wav"_s, "ήχος 2501"},
        {kBiblioteca, "ταμείο 2501"},
    };

    // Every file below the base folder but the update's own, by its name
    // relative to the base folder.
    QMap<QString, QByteArray> retrato() const {
        QMap<QString, QByteArray> r;
        const QDir raiz(a.host(u"C:\\Nortavo"_s));
        QDirIterator it(raiz.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString nome = raiz.relativeFilePath(it.next());
            if (nome.startsWith(u"backup/"_s) || nome.startsWith(u"logs/"_s) ||
                nome.startsWith(u"dwd/"_s) || nome.startsWith(u"pendentes/"_s) ||
                nome == u"instalacao.id"_s) {
                // The installation's id is made by its first backup and is
                // never put back by a restore: it says whose installation this is.
                continue;
            }
            QFile f(it.filePath());
            r[nome] = f.open(QIODevice::ReadOnly) ? f.readAll() : "?";
        }
        return r;
    }

    // The release, as the download stage leaves it in dwd and lists it.
    void novaVersao() {
        QVERIFY(criaZip(a.host(kDwd + u"\\reports.zip"_s),
                        {{u"reports/Πελάτες/Κατάλογος.fr3"_s, "κατάλογος 2502"},
                         {u"reports/Πελάτες/personalizados/"_s, ""},
                         {u"reports/Αποθήκη 📦/Απογραφή.fr3"_s, "απογραφή 2502"},
                         {u"reports/Νέα 🆕/Σύνοψη.fr3"_s, "σύνοψη 2502"}}));
        QVERIFY(criaZip(a.host(kDwd + u"\\beep.zip"_s),
                        {{u"beep/beeps/Ήχος 🔔.wav"_s, "ήχος 2502"},
                         {u"beep/beeps/Καλωσόρισμα 👋.wav"_s, "καλωσόρισμα 2502"}}));
        QVERIFY(criaZip(a.host(kDwd + u"\\Ταμείο.zip"_s), {{kBiblioteca, "ταμείο 2502"}}));
        for (const QString& zip : {u"reports.zip"_s, u"beep.zip"_s, u"Ταμείο.zip"_s}) {
            QString erro;
            QVERIFY2(atu.descompactarPasta(kDwd + u'\\' + zip, kDwd, zip, erro), qPrintable(erro));
        }
        atu.cdsACopiar.recria();
        atu.cdsACopiar.append({u"reports.zip"_s, kDwd + u"\\reports"_s, u"C:\\Nortavo\\reports"_s});
        atu.cdsACopiar.append({u"beep.zip"_s, kDwd + u"\\beep"_s, u"C:\\Nortavo\\beep"_s});
        atu.cdsACopiar.append(
            {u"Ταμείο.zip"_s, kDwd + u'\\' + kBiblioteca, u"C:\\Nortavo\\"_s + kBiblioteca});
    }
};

// The relative names of a map as they are kept on disk, '/' between folders.
QMap<QString, QByteArray> comBarras(const QMap<QString, QByteArray>& arvore) {
    QMap<QString, QByteArray> r;
    for (auto it = arvore.begin(); it != arvore.end(); ++it) {
        r[QString(it.key()).replace(u'\\', u'/')] = it.value();
    }
    return r;
}

}  // namespace

class TstArvoreUnicode : public QObject {
    Q_OBJECT

private slots:
    // Backup, deployment, restore: the tree after each step, name by name.
    void backupImplantacaoERestauracao() {
        Instalacao i;
        auto antes = comBarras(i.arvore);
        antes[u"Config.ini"_s] = "[DIV]\r\nVER=V25.01.000\r\n";
        QCOMPARE(i.retrato(), antes);

        // The backup holds the tree under its own names, readable by others.
        QString erro;
        QVERIFY2(i.atu.executarBackupNortavo(erro), qPrintable(erro));
        const QString backup = i.a.host(u"C:\\Nortavo\\backup\\"_s + kNome + u".zip"_s);
        QCOMPARE(
            nomesDentro(backup, u"reports.zip"_s),
            (QStringList{u"Αποθήκη 📦/Απογραφή.fr3"_s, u"Πελάτες/personalizados/Τιμολόγιο 😀.fr3"_s,
                         u"Πελάτες/Κατάλογος.fr3"_s}));
        QCOMPARE(nomesDentro(backup, u"beep.zip"_s), QStringList{u"beeps/Ήχος 🔔.wav"_s});
        QVERIFY(nomesDentro(backup).contains(kBiblioteca));

        // The deployment puts the new release in place and carries the
        // customer's own layout over into the new reports folder.
        i.novaVersao();
        i.atu.copiaArquivosNortavo();
        QVERIFY2(i.atu.fNaoInstalados.isEmpty(), qPrintable(i.atu.fNaoInstalados.join(u'\n')));
        QCOMPARE(i.atu.gListaPers, QStringList{u". Τιμολόγιο 😀.fr3 (Πελάτες)\r\n"_s});
        auto depois = comBarras({
            {u"reports\\Πελάτες\\Κατάλογος.fr3"_s, "κατάλογος 2502"},
            {u"reports\\Πελάτες\\personalizados\\Τιμολόγιο 😀.fr3"_s, "τιμολόγιο του πελάτη"},
            {u"reports\\Αποθήκη 📦\\Απογραφή.fr3"_s, "απογραφή 2502"},
            {u"reports\\Νέα 🆕\\Σύνοψη.fr3"_s, "σύνοψη 2502"},
            {u"beep\\beeps\\Ήχος 🔔.wav"_s, "ήχος 2502"},
            {u"beep\\beeps\\Καλωσόρισμα 👋.wav"_s, "καλωσόρισμα 2502"},
            {kBiblioteca, "ταμείο 2502"},
        });
        depois[u"Config.ini"_s] = antes[u"Config.ini"_s];
        QCOMPARE(i.retrato(), depois);

        // The restore puts the tree back as it was before the update: the
        // new names are gone, the old ones back with their contents, as seen
        // when it begins to open the restored tables. Without a real database
        // server that check fails, and everything goes back as the update
        // left it, names outside the code page included.
        QMap<QString, QByteArray> noLugar;
        i.a.janela.aoProcessar = [&] {
            if (noLugar.isEmpty() && i.a.janela.textos.value(u"lblProgresso"_s) ==
                                         u"Verificando as tabelas restauradas."_s) {
                noLugar = i.retrato();
                noLugar.remove(u"restauracao_em_andamento.json"_s);  // its own, while it runs
            }
        };
        executaRestauracao(*i.a.modulos, {true, kNome, true});
        const QString memo = i.a.janela.textos.value(u"memErros"_s);
        QVERIFY2(memo.contains(u"para verificar as tabelas restauradas"_s) &&
                     memo.contains(u"Tudo o que havia sido substituído voltou ao lugar."_s),
                 qPrintable(memo));
        QCOMPARE(noLugar, antes);
        QCOMPARE(i.retrato(), depois);
    }
};

QTEST_GUILESS_MAIN(TstArvoreUnicode)
#include "tst_arvore_unicode.moc"
