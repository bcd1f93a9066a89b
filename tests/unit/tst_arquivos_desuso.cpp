// The obsolete files of earlier versions on a real machine folder: deleted
// from the base folder and the old system folder, renamed aside in the 32-bit
// system folder (System32 on 32-bit Windows, SysWOW64 on 64-bit Windows).
#include <QDir>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "platform/text.h"

using namespace Qt::StringLiterals;

namespace {

Ambiente::Opcoes maquina(bool windows64) {
    Ambiente::Opcoes o;
    o.fatos =
        u"[system]\ncomputer_name=SERVIDOR\nlocale=pt_BR\nansi_codepage=1252\nwindows64=%1\n"_s.arg(
            windows64 ? 1 : 0);
    return o;
}

// The files under a host folder, relative and sorted.
QStringList arvore(const QString& pasta) {
    QStringList l;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) l << QDir(pasta).relativeFilePath(it.next());
    l.sort();
    return l;
}

QStringList log(Ambiente& a) {
    const QByteArray bytes =
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog);
    const QString texto = QString::fromStdString(
        plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
    QStringList linhas;
    for (const QString& l : texto.split(u"\r\n"_s, Qt::SkipEmptyParts))
        linhas << l.section(u' ', 2);
    return linhas;
}

}  // namespace

class TstArquivosDesuso : public QObject {
    Q_OBJECT

private slots:
    void instalacaoAntiga_data();
    void instalacaoAntiga();
    void semArquivosListados();
    void nomeApagarJaTomado();
};

void TstArquivosDesuso::instalacaoAntiga_data() {
    QTest::addColumn<bool>("windows64");
    QTest::addColumn<QString>("sistema32");  // the host folder the 32-bit system folder is
    QTest::newRow("64 bits") << true << u"Windows/SysWOW64"_s;
    QTest::newRow("32 bits") << false << u"Windows/System32"_s;
}

void TstArquivosDesuso::instalacaoAntiga() {
    QFETCH(bool, windows64);
    QFETCH(QString, sistema32);
    Ambiente a(maquina(windows64));
    auto& atu = *a.modulos->dmAtualizador;
    atu.logAtualizacao(u"início"_s, 0);

    const QStringList base = {
        u"estatix.exe"_s,    u"Agendix.exe"_s,     u"__Nortavo.exe"_s,
        u"Nortavo.zip"_s,    u"BemaFI32.dll"_s,    u"DarumaFrameWork.dll"_s,
        u"SiUSBXp.dll"_s,    u"libpq721.dll"_s,    u"SQL\\tabelas.sql"_s,
        u"DLL\\velha.dll"_s, u"DLL\\sub\\x.dll"_s, u"boletobancario\\bancos\\001.txt"_s,
    };
    const QStringList mantidos = {
        u"Nortavo.exe"_s,
        u"libmySQL.dll"_s,
        u"credix.dll"_s,
        u"Config.ini"_s,
        u"Nortavo_velho.exe"_s,
        u"boletobancario\\boleto.rtm"_s,
        u"reports\\SQL\\vendas.rtm"_s,
    };
    for (const QString& f : base + mantidos) a.escreve(u"C:\\Nortavo\\"_s + f, "x");
    for (const QString& f : {u"DarumaFrameWork.xml"_s, u"InterfaceEpson.dll"_s, u"outra.dll"_s}) {
        a.escreve(u"C:\\Windows\\System\\"_s + f, "x");
    }
    for (const QString& f : {u"BemaFI32.ini"_s, u"libmysql.dll"_s, u"PrinterTools.dll"_s,
                             u"gsdll32.dll"_s, u"kernel32.dll"_s}) {
        a.escreve(u"C:\\Windows\\System32\\"_s + f, "x");
    }

    atu.deletaArquivosDesuso();

    QStringList esperadoBase = mantidos;
    esperadoBase.replaceInStrings(u"\\"_s, u"/"_s);
    esperadoBase.sort();
    QCOMPARE(arvore(a.host(u"C:\\Nortavo"_s)).filter(QRegularExpression(u"^(?!logs/)"_s)),
             esperadoBase);
    QVERIFY(a.existe(u"C:\\Nortavo\\boletobancario"_s));
    QCOMPARE(arvore(a.host(u"C:\\Windows\\System"_s)), QStringList{u"outra.dll"_s});
    const QStringList esperado32 = {u"apagar_BemaFI32.ini"_s, u"apagar_PrinterTools.dll"_s,
                                    u"apagar_gsdll32.dll"_s, u"apagar_libmysql.dll"_s,
                                    u"kernel32.dll"_s};
    QCOMPARE(arvore(a.raiz() + u"/drive_c/"_s + sistema32), esperado32);
    QCOMPARE(log(a).mid(1), (QStringList{u"Excluindo arquivos em desuso"_s,
                                         u"Excluindo arquivos em desuso (Ok)"_s}));
}

void TstArquivosDesuso::semArquivosListados() {
    Ambiente a(maquina(true));
    auto& atu = *a.modulos->dmAtualizador;
    atu.logAtualizacao(u"início"_s, 0);
    a.escreve(u"C:\\Nortavo\\Nortavo.exe"_s, "programa");
    const QStringList antes = arvore(a.raiz());
    atu.deletaArquivosDesuso();
    QCOMPARE(arvore(a.raiz()).filter(QRegularExpression(u"^(?!drive_c/Nortavo/logs/)"_s)),
             antes.filter(QRegularExpression(u"^(?!drive_c/Nortavo/logs/)"_s)));
    QCOMPARE(log(a).mid(1), (QStringList{u"Excluindo arquivos em desuso"_s,
                                         u"Excluindo arquivos em desuso (Ok)"_s}));
}

// An earlier run's renamed file keeps the name taken: the library stays in
// place under its own name and the earlier file is not replaced; the files
// after it are still handled.
void TstArquivosDesuso::nomeApagarJaTomado() {
    Ambiente a(maquina(true));
    auto& atu = *a.modulos->dmAtualizador;
    atu.logAtualizacao(u"início"_s, 0);
    a.escreve(u"C:\\Windows\\System32\\apagar_libmysql.dll"_s, "anterior");
    a.escreve(u"C:\\Windows\\System32\\libmysql.dll"_s, "atual");
    a.escreve(u"C:\\Windows\\System32\\ssleay32.dll"_s, "ssl");
    a.escreve(u"C:\\Nortavo\\LanzorTouch.exe"_s, "x");

    atu.deletaArquivosDesuso();

    QCOMPARE(a.le(u"C:\\Windows\\SysWOW64\\apagar_libmysql.dll"_s), QByteArray("anterior"));
    QCOMPARE(a.le(u"C:\\Windows\\SysWOW64\\libmysql.dll"_s), QByteArray("atual"));
    QCOMPARE(a.le(u"C:\\Windows\\SysWOW64\\apagar_ssleay32.dll"_s), QByteArray("ssl"));
    QVERIFY(!a.existe(u"C:\\Nortavo\\LanzorTouch.exe"_s));
    QVERIFY(a.existe(u"C:\\Nortavo\\logs"_s));
}

QTEST_GUILESS_MAIN(TstArquivosDesuso)
#include "tst_arquivos_desuso.moc"
