// The restore on a machine with scripted services and clock, from a real
// backup archive of the backup stage: archives that are damaged, incomplete
// or of another installation are refused before anything is stopped or
// replaced; a good one goes in whole, or, when one piece cannot, nothing
// stays replaced.
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "disco_cheio.h"
#include "engine/dm_atualizador.h"
#include "restore/restauracao.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;
const QString kBackup = u"C:\\Nortavo\\backup\\"_s;
// The name the backup stage gives the fixture's archive: v, the version 2501000, then day, month,
// year and time of the clock set in Instalacao, 03/02/2024 09:05:07. Changing either of them there
// breaks the tests that look for this name.
const QString kNome = u"v2501000_03022024_090507"_s;

// Rewrites a ZIP archive with Python's zipfile: `acao` is the body of a loop
// over the old archive's entries `e` (data `d`) writing into the new one `z`.
bool reescreveZip(const QString& arquivo, const QString& acao) {
    // acao is pasted at the depth of the loop's body, so it has to fit on one line. An entry it
    // does not write is missing from the new archive, which is how the tests drop one. The move
    // stands outside the with, so both archives are closed, and the new one has its directory
    // written, before it takes the old name.
    const QString script =
        u"import sys, zipfile, shutil\n"
        u"a = sys.argv[1]\n"
        u"with zipfile.ZipFile(a) as v, zipfile.ZipFile(a + '.novo', 'w', zipfile.ZIP_DEFLATED) as "
        u"z:\n"
        u"    for e in v.infolist():\n"
        u"        d = v.read(e.filename)\n"
        u"        "_s +
        acao + u"\nshutil.move(a + '.novo', a)\n"_s;
    QProcess p;
    p.start(u"python3"_s, {u"-c"_s, script, arquivo});
    // False when Python does not start, takes over 30 seconds or raises an error, so that a test
    // wrapping the call in QVERIFY does not go on with an archive left as it was.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Rewrites the archive's description: `corpo` is Python run with the
// description read into `j` (a dict); a `j` left as bytes is written as is.
bool reescreveDescricao(const QString& arquivo, const QString& corpo) {
    // corpo travels as an argument and is run by exec, so it can hold quotes without being escaped
    // for the script. Run at the top level, it may also assign j anew: with bytes, json.dumps is
    // skipped and the description can be broken JSON. The other entries keep their data.
    const QString script =
        u"import sys, zipfile, shutil, json\n"
        u"a = sys.argv[1]\n"
        u"with zipfile.ZipFile(a) as v, zipfile.ZipFile(a + '.novo', 'w', zipfile.ZIP_DEFLATED) as "
        u"z:\n"
        u"    for e in v.infolist():\n"
        u"        d = v.read(e.filename)\n"
        u"        if e.filename == 'backup.json':\n"
        u"            j = json.loads(d)\n"
        u"            exec(sys.argv[2])\n"
        u"            d = j if isinstance(j, bytes) else json.dumps(j).encode()\n"
        u"        z.writestr(e, d)\n"
        u"shutil.move(a + '.novo', a)\n"_s;
    QProcess p;
    p.start(u"python3"_s, {u"-c"_s, script, arquivo, corpo});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// The description inside a backup archive.
QJsonObject descricaoDe(const QString& arquivo) {
    QProcess p;
    p.start(u"python3"_s,
            {u"-c"_s,
             u"import sys, zipfile\n"
             u"sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('backup.json'))\n"_s,
             arquivo});
    p.waitForFinished(30000);
    // A run that fails or prints no valid JSON gives an empty object, not an error; toString and
    // toInt on its values then give empty text and 0.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// What a backup made before installations had an id says: format 1,
// whose backup it is told by the computer's name alone.
const QString kFormato1 = u"j['formato'] = 1; j.pop('instalacao'); j.pop('versaoServidor')"_s;

// Flips one byte in the middle of an entry's compressed data, leaving every
// header as it was: only the entry's checksum can tell.
bool estragaEntrada(const QString& arquivo, const QString& entrada) {
    // The data begins after the local header: 30 fixed bytes, then the name and the extra field,
    // whose lengths are at bytes 26 and 28. They are read from that header because the copy in the
    // archive's directory can have an extra field of another length. XOR with 0xFF changes the
    // byte whatever it was, and the size stays.
    QProcess p;
    p.start(u"python3"_s, {u"-c"_s,
                           u"import sys, zipfile, struct\n"
                           u"a, n = sys.argv[1], sys.argv[2]\n"
                           u"i = zipfile.ZipFile(a).getinfo(n)\n"
                           u"f = open(a, 'r+b'); f.seek(i.header_offset); h = f.read(30)\n"
                           u"ini = i.header_offset + 30 + struct.unpack('<H', h[26:28])[0] + "
                           u"struct.unpack('<H', h[28:30])[0]\n"
                           u"f.seek(ini + i.compress_size // 2); b = f.read(1); f.seek(-1, 1)\n"
                           u"f.write(bytes([b[0] ^ 0xFF])); f.close()\n"_s,
                           arquivo, entrada});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// An installation on the 5.7 server with MyISAM and InnoDB files, and its
// backup made by the backup stage.
struct Instalacao {
    // Declared before atu, which is bound to a module reached through a: members are built in this
    // order.
    Ambiente a;
    TdmAtualizador& atu = *a.modulos->dmAtualizador;

    Instalacao() {
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        // Both the clock and gUltimaVersaoAntesAtualizacao have to be set before
        // executarBackupNortavo: together they make kNome.
        const QDateTime inicio(QDate(2024, 2, 3), QTime(9, 5, 7));
        a.relogio.define(
            plat::Clock::TimePoint(std::chrono::milliseconds(inicio.toMSecsSinceEpoch())));
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.gPastaData = kDados;
        atu.gUltimaVersaoAntesAtualizacao = 2501000;
        atu.cdsBanco.recria();
        atu.cdsBanco.append({u"nortavo_loja"_s, 1, QString()});
        atu.cdsBanco.append({u"nortavo_matriz"_s, 2, QString()});
        // nortavo_loja holds both kinds of table, nortavo_matriz MyISAM alone, and beside them are
        // the server's shared files and two of the mysql database. Each file's content carries its
        // path, so a file restored to the wrong place differs in the comparison.
        for (const char* f :
             {"nortavo_loja\\tabver.frm", "nortavo_loja\\tabver.MYD", "nortavo_loja\\tabinno.frm",
              "nortavo_loja\\tabinno.ibd", "nortavo_matriz\\tabver.frm",
              "nortavo_matriz\\tabver.MYD", "ibdata1", "ib_logfile0", "aria_log_control",
              "mysql\\innodb_table_stats.ibd", "mysql\\global_priv.MAD"}) {
            a.escreve(kDados + QLatin1String(f), QByteArray("antes: ") + f);
        }
        a.escreve(u"C:\\Nortavo\\Config.ini"_s, "[DIV]\r\nVER=V25.01.000\r\n");
        a.escreve(u"C:\\Nortavo\\Vendix.exe"_s, "vendix antes");
        a.escreve(u"C:\\Nortavo\\reports\\vendas.fr3"_s, "layout antes");
        QString erro;
        // Nothing below can be tested without the backup, so a failure here ends the whole program
        // instead of one test.
        if (!atu.executarBackupNortavo(erro)) qFatal("backup: %s", qPrintable(erro));
    }

    QString arquivo() const { return a.host(kBackup + kNome + u".zip"_s); }

    // Every file below a folder with its contents.
    QMap<QString, QByteArray> retrato(const QString& pastaWindows) const {
        // Keys are paths relative to the folder, with forward slashes as Qt gives them. A file
        // that cannot be opened is kept with "?" as its content, so it shows as a difference
        // rather than as a missing file.
        QMap<QString, QByteArray> r;
        const QString raiz = a.host(pastaWindows);
        QDirIterator it(raiz, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            r[QDir(raiz).relativeFilePath(f.fileName())] =
                f.open(QIODevice::ReadOnly) ? f.readAll() : "?";
        }
        return r;
    }
    QMap<QString, QByteArray> instalacao() const {
        // The whole data folder goes in, so a file left over or missing there changes the map as
        // much as a changed one. Of C:\Nortavo three files are taken; the update's record, the
        // pending files and the id are not in the map and are compared by the tests that need
        // them.
        auto r = retrato(kDados);
        for (const char* f : {"Config.ini", "Vendix.exe", "reports\\vendas.fr3"}) {
            r[QLatin1String(f)] = a.le(u"C:\\Nortavo\\"_s + QLatin1String(f));
        }
        return r;
    }

    // What the update did after the backup, and the record it left.
    void mudaTudo() {
        // Gives the restore three kinds of difference to undo: files with new content, files the
        // backup does not have (a table in nortavo_loja and the shared file undo001), and a file
        // that is gone (tabver.MYD of nortavo_matriz).
        for (const char* f : {"nortavo_loja\\tabinno.ibd", "ibdata1", "ib_logfile0",
                              "mysql\\innodb_table_stats.ibd", "nortavo_loja\\tabver.MYD"}) {
            a.escreve(kDados + QLatin1String(f), "depois");
        }
        a.escreve(kDados + u"nortavo_loja\\tabfidelidade.frm"_s, "criada depois");
        a.escreve(kDados + u"nortavo_loja\\tabfidelidade.ibd"_s, "criada depois");
        a.escreve(kDados + u"undo001"_s, "criado depois");
        QFile::remove(a.host(kDados + u"nortavo_matriz\\tabver.MYD"_s));
        a.escreve(u"C:\\Nortavo\\Config.ini"_s, "[DIV]\r\nVER=V3.25.00.00\r\n");
        a.escreve(u"C:\\Nortavo\\Vendix.exe"_s, "vendix depois");
        a.escreve(u"C:\\Nortavo\\reports\\vendas.fr3"_s, "layout depois");
        a.escreve(u"C:\\Nortavo\\atualizacao_em_andamento.json"_s, "{}");
    }

    bool restaura(const QString& nome, bool valido = true) {
        // The command is built by hand, with the two options that confirm a restore left out. The
        // overload with a list goes through leComandoRestauracao instead, so options are read
        // there as on a real command line.
        return executaRestauracao(*a.modulos, {true, nome, valido});
    }
    bool restaura(const QStringList& argumentos) {
        return executaRestauracao(
            *a.modulos,
            leComandoRestauracao(QStringList{u"Atualizador.exe"_s, u"/restaurar"_s} + argumentos));
    }
    // What the installation holds once the whole backup is in place: seen
    // when the restore begins to open the restored tables, which without a
    // real server fails and puts everything back.
    QMap<QString, QByteArray> noLugar;
    void observaNoLugar() {
        noLugar.clear();
        // Runs when the window processes its events. The first call under that label takes the
        // snapshot; the isEmpty test keeps later calls, when files may already be going back, from
        // replacing it. The lambda holds this, so the object has to stay where it is.
        a.janela.aoProcessar = [this] {
            if (noLugar.isEmpty() && a.janela.textos.value(u"lblProgresso"_s) ==
                                         u"Verificando as tabelas restauradas."_s) {
                noLugar = instalacao();
            }
        };
    }
    // The restore went through to the table check, then put everything back.
    bool chegouAConferenciaEDevolveu() const {
        // The pieces together tell this end from others: a restore refused early has another
        // beginning, one that failed while replacing lacks the middle text, and the last says that
        // the pieces went back.
        const QString m = memo();
        return m.startsWith(u"A restauração do backup \""_s) &&
               m.contains(u"para verificar as tabelas restauradas"_s) &&
               m.contains(u"Tudo o que havia sido substituído voltou ao lugar."_s);
    }
    // Without the line end, so that it can be put into an expected message or compared with the
    // JSON value.
    QString identificacao() const { return QString::fromLatin1(a.le(kIdentificacao)).trimmed(); }
    static inline const QString kIdentificacao = u"C:\\Nortavo\\instalacao.id"_s;
    QString memo() const { return a.janela.textos.value(u"memErros"_s); }
    QString log() const {
        // Latin-1 reads a log in code page 1252 correctly for the Portuguese letters, which have
        // the same codes in both.
        return QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu.gArqLog));
    }
};

}  // namespace

// The restore tests build an Instalacao, change its disk or its archive, run the restore and
// compare what is on disk before and after. The services are fake and no database server answers,
// so even a good backup ends in failure at the table check; such a backup is judged by the log or
// by the snapshot taken before everything goes back. The tests of an interrupted restore write its
// record and folders by hand instead.
class TstRestauracao : public QObject {
    Q_OBJECT

private slots:
    void linhaDeComando_data() {
        QTest::addColumn<QStringList>("argumentos");
        // pedida says that /restaurar was given and valido that the command can be obeyed; a start
        // without arguments is therefore valid and asks for nothing. incompleta and outra stand
        // for the two confirming options.
        QTest::addColumn<bool>("pedida");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<bool>("valido");
        QTest::addColumn<bool>("incompleta");
        QTest::addColumn<bool>("outra");
        const QString exe = u"Atualizador.exe"_s;
        const QString r = u"/restaurar"_s;
        QTest::newRow("sem argumentos")
            << QStringList{exe} << false << QString() << true << false << false;
        QTest::newRow("o mais recente")
            << QStringList{exe, r} << true << QString() << true << false << false;
        QTest::newRow("pelo nome, em maiúsculas")
            << QStringList{exe, u"/RESTAURAR"_s, kNome} << true << kNome << true << false << false;
        // The first name is kept although the command is not valid, and the second is dropped.
        QTest::newRow("dois nomes")
            << QStringList{exe, r, u"a"_s, u"b"_s} << true << u"a"_s << false << false << false;
        QTest::newRow("atualização incompleta depois do nome")
            << QStringList{exe, r, kNome, u"/atualizacao-incompleta"_s} << true << kNome << true
            << true << false;
        QTest::newRow("outra instalação antes do nome, em maiúsculas")
            << QStringList{exe, r, u"/OUTRA-INSTALACAO"_s, kNome} << true << kNome << true << false
            << true;
        QTest::newRow("as duas, sem nome")
            << QStringList{exe, r, u"/outra-instalacao"_s, u"/atualizacao-incompleta"_s} << true
            << QString() << true << true << true;
        // A mistyped option confirms nothing: it is one name too many.
        QTest::newRow("opção errada") << QStringList{exe, r, kNome, u"/atualizacao-incompleto"_s}
                                      << true << kNome << false << false << false;
        // Options count from /restaurar on: one given before it is ignored, and the command stays
        // valid without the confirmation.
        QTest::newRow("opção antes de /restaurar") << QStringList{exe, u"/outra-instalacao"_s, r}
                                                   << true << QString() << true << false << false;
    }
    void linhaDeComando() {
        QFETCH(QStringList, argumentos);
        const TComandoRestauracao c = leComandoRestauracao(argumentos);
        // QTEST compares the value with the column of that name in the current row.
        QTEST(c.pedida, "pedida");
        QTEST(c.nome, "nome");
        QTEST(c.valido, "valido");
        QTEST(c.aceitaAtualizacaoIncompleta, "incompleta");
        QTEST(c.aceitaOutraInstalacao, "outra");
    }

    // Refused before anything stops: no service request, the installation
    // as it was, nothing left in the backup folder but the archives.
    void backupRecusado_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("motivo");
        // A "-" matches no branch of backupRecusado: the archive stays good and the name alone is
        // what gets refused.
        QTest::newRow("inexistente")
            << u"-"_s << u"v2501000_01012020_000000"_s
            << u"O backup \"C:\\Nortavo\\backup\\v2501000_01012020_000000.zip\" não existe."_s;
        QTest::newRow("nome com diretório")
            << u"-"_s << u"..\\Config"_s << u"O nome de backup \"..\\Config\" é inválido"_s;
        QTest::newRow("dois nomes") << u"dois nomes"_s << kNome << u"um nome de backup só"_s;
        QTest::newRow("cortado ao meio") << u"cortado"_s << kNome << u"está danificado"_s;
        QTest::newRow("dados de um banco estragados")
            << u"estragado"_s << kNome << kNome + u".zip\" está corrompido"_s;
        QTest::newRow("sem a descrição")
            << u"sem descrição"_s << kNome << u"está incompleto: falta a descrição do backup"_s;
        QTest::newRow("sem um banco")
            << u"sem banco"_s << kNome
            << u"está incompleto: falta o arquivo \"nortavo_matriz.zip\""_s;
        QTest::newRow("sem os arquivos do InnoDB")
            << u"sem innodb"_s << kNome << u"está incompleto: falta o arquivo \"innodb.zip\""_s;
        QTest::newRow("de outro computador, sem identificação")
            << u"outro computador"_s << kNome
            << u"é de outra instalação: foi feito no computador \"SERVIDOR\", e este é o computador \"CAIXA01\". Para restaurá-lo nesta instalação de propósito (num servidor novo, por exemplo): Atualizador.exe /restaurar v2501000_03022024_090507 /outra-instalacao."_s;
        // %1 waits for the installation's id, which is not known until the test has built the
        // fixture and fills it in. The computer has the same name on both sides, so the id alone
        // decides.
        QTest::newRow("de outra instalação com o mesmo nome de computador")
            << u"outra instalação"_s << kNome
            << u"é de outra instalação: foi feito na instalação %1, do computador \"SERVIDOR\", e esta é a instalação 0b6f1c2e-54d7-4a8e-9a11-3f2c6d7e8f90, do computador \"SERVIDOR\". Para restaurá-lo nesta instalação de propósito (num servidor novo, por exemplo): Atualizador.exe /restaurar v2501000_03022024_090507 /outra-instalacao."_s;
        QTest::newRow("instalação sem identificação")
            << u"sem identificação aqui"_s << kNome
            << u"e esta instalação não tem identificação (falta o arquivo \"c:\\nortavo\\instalacao.id\")"_s;
        QTest::newRow("identificação daqui danificada")
            << u"identificação daqui danificada"_s << kNome
            << u"e esta instalação não tem identificação (o arquivo \"c:\\nortavo\\instalacao.id\" não contém uma identificação de instalação)"_s;
        QTest::newRow("descrição danificada")
            << u"descrição danificada"_s << kNome
            << u"v2501000_03022024_090507.zip\" não pode ser restaurado: a descrição do backup (\"backup.json\") está danificada e não pode ser lida."_s;
        QTest::newRow("descrição sem formato")
            << u"descrição sem formato"_s << kNome
            << u"a descrição do backup (\"backup.json\") está danificada: o formato dela não é um dos que o atualizador grava"_s;
        QTest::newRow("descrição de um atualizador mais novo")
            << u"formato mais novo"_s << kNome
            << u"não pode ser restaurado: a descrição do backup (\"backup.json\") foi gravada por uma versão mais nova do atualizador (formato 3; esta versão lê até o formato 2)"_s;
        QTest::newRow("formato 2 sem a identificação")
            << u"sem a identificação do backup"_s << kNome
            << u"a descrição do backup (\"backup.json\") está danificada: falta a identificação da instalação"_s;
        QTest::newRow("continuação estragada")
            << u"continuação estragada"_s << kNome
            << u"a parte que diz de qual atualização interrompida o backup é não pode ser lida"_s;
        QTest::newRow("servidor que não há aqui")
            << u"outro servidor"_s << kNome
            << u"O serviço \"MySQL80\" do servidor de banco de dados não existe neste computador."_s;
        QTest::newRow("nome de banco que sai do diretório")
            << u"nome perigoso"_s << kNome
            << u"a descrição do backup (\"backup.json\") tem um nome inválido, \"..\\..\\Windows\""_s;
        QTest::newRow("restauração anterior por terminar")
            << u"restauração pendente"_s << kNome
            << u"Uma restauração anterior não terminou (\"c:\\nortavo\\restauracao_em_andamento.json\")"_s;
        // The InnoDB shared files are replaced as one set for all databases, so tables of a
        // database outside the backup would be left without their entries in it. mudaTudo also
        // adds an .ibd file, but inside nortavo_loja, which the backup has and replaces whole;
        // that one is accepted.
        QTest::newRow("banco InnoDB que o backup não tem")
            << u"banco novo"_s << kNome
            << u"O banco de dados \"nortavo_filial\" tem tabelas InnoDB e não está no backup"_s;
    }
    void backupRecusado() {
        QFETCH(QString, caso);
        QFETCH(QString, nome);
        QFETCH(QString, motivo);
        Instalacao i;
        const QString zip = i.arquivo();
        // Drops one entry by copying all the others; the rest of the archive stays readable, so
        // the refusal has to come from the missing entry.
        const auto semEntrada = [&](const QString& entrada) {
            return reescreveZip(zip, u"if e.filename != '%1': z.writestr(e, d)"_s.arg(entrada));
        };
        if (caso == u"cortado"_s) {
            // A ZIP file keeps its directory at the end, so half of the file has none and cannot
            // be opened as an archive. The next case leaves the directory whole and damages data
            // instead, hence the other message: corrompido, not danificado.
            QVERIFY(QFile(zip).resize(QFileInfo(zip).size() / 2));
        } else if (caso == u"estragado"_s) {
            QVERIFY(estragaEntrada(zip, u"nortavo_loja.zip"_s));
        } else if (caso == u"sem descrição"_s) {
            QVERIFY(semEntrada(u"backup.json"_s));
        } else if (caso == u"sem banco"_s) {
            QVERIFY(semEntrada(u"nortavo_matriz.zip"_s));
        } else if (caso == u"sem innodb"_s) {
            QVERIFY(semEntrada(u"innodb.zip"_s));
        } else if (caso == u"outro computador"_s) {
            // Format 1 has no id, so the computer's name is what is left to compare. The backup
            // was made as SERVIDOR when the fixture was built; machine.ini is rewritten after that
            // and makes this machine CAIXA01.
            QVERIFY(reescreveDescricao(zip, kFormato1));
            QFile::remove(i.a.host(Instalacao::kIdentificacao));
            QFile fatos(i.a.raiz() + u"/machine.ini"_s);
            // Truncate drops the old facts, so the locale and the code page are given again with
            // the new name. The file closes at the end of this branch, which puts the text on disk
            // before the restore runs.
            QVERIFY(fatos.open(QIODevice::WriteOnly | QIODevice::Truncate));
            fatos.write("[system]\ncomputer_name=CAIXA01\nlocale=pt_BR\nansi_codepage=1252\n");
        } else if (caso == u"outra instalação"_s) {
            // Reads the id before the next line replaces it: the message has to name the backup's
            // installation first and this one second.
            motivo = motivo.arg(i.identificacao());
            i.a.escreve(Instalacao::kIdentificacao, "0b6f1c2e-54d7-4a8e-9a11-3f2c6d7e8f90\r\n");
        } else if (caso == u"sem identificação aqui"_s) {
            QVERIFY(QFile::remove(i.a.host(Instalacao::kIdentificacao)));
        } else if (caso == u"identificação daqui danificada"_s) {
            // The file is there but holds a text that is not an id, which gives a different
            // message from a missing file.
            i.a.escreve(Instalacao::kIdentificacao, "SERVIDOR-01");
        } else if (caso == u"descrição danificada"_s) {
            // The first 200 bytes are JSON cut short. As bytes they go into the archive unchanged,
            // under a checksum that matches, so the archive is whole and just its description is
            // unreadable.
            QVERIFY(reescreveDescricao(zip, u"j = json.dumps(j).encode()[:200]"_s));
        } else if (caso == u"descrição sem formato"_s) {
            QVERIFY(reescreveDescricao(zip, u"j.pop('formato')"_s));
        } else if (caso == u"formato mais novo"_s) {
            // One above the highest format this program reads, with a key beside it that it does
            // not know.
            QVERIFY(reescreveDescricao(zip, u"j['formato'] = 3; j['novidade'] = {'x': 1}"_s));
        } else if (caso == u"sem a identificação do backup"_s) {
            // The format stays 2, where the id is required; a description without an id passes for
            // an old backup when it says format 1.
            QVERIFY(reescreveDescricao(zip, u"j.pop('instalacao')"_s));
        } else if (caso == u"continuação estragada"_s) {
            // Text where a list of steps is expected. Reading it as no continuation at all would
            // let a half-updated installation pass for a normal backup, so it is refused.
            QVERIFY(reescreveDescricao(zip, u"j['continuacao'] = {'etapas': 'scripts'}"_s));
        } else if (caso == u"outro servidor"_s) {
            // The quotes are part of the search, so that a whole value MySQL57 is changed and not
            // a part of a longer one. The fixture installs MySQL57 and no MySQL80.
            QVERIFY(reescreveZip(
                zip,
                u"z.writestr(e, d.replace(b'\"MySQL57\"', b'\"MySQL80\"') if e.filename == "
                u"'backup.json' else d)"_s));
        } else if (caso == u"nome perigoso"_s) {
            // The backslashes are halved three times on the way: eight in this literal are four in
            // the Python source, two in the JSON and one in the name read, ..\..\Windows.
            QVERIFY(reescreveZip(zip,
                                 u"z.writestr(e, d.replace(b'\"nortavo_matriz\"', "
                                 u"b'\"..\\\\\\\\..\\\\\\\\Windows\"') "
                                 u"if e.filename == 'backup.json' else d)"_s));
        } else if (caso == u"restauração pendente"_s) {
            // The record's presence is enough to refuse a new restore: the earlier one may still
            // have pieces to put back.
            i.a.escreve(u"C:\\Nortavo\\restauracao_em_andamento.json"_s, "{}");
        } else if (caso == u"banco novo"_s) {
            // An .ibd file is enough to make the new folder a database with InnoDB tables.
            i.a.escreve(kDados + u"nortavo_filial\\tabcaixa.ibd"_s, "criada depois");
        }
        // Taken after the case has done its damage, so that a file the case adds or changes
        // belongs to the state that has to stay.
        const auto antes = i.instalacao();
        const QByteArray arquivo = i.a.le(kBackup + kNome + u".zip"_s);
        // Forgets what was asked of the services while the fixture was built; an empty list below
        // then speaks for the restore alone.
        i.a.servicosFalsos.pedidos.clear();

        // In the case with valido false the name is good and the archive intact: the extra name
        // alone refuses the command.
        QVERIFY(!i.restaura(nome, caso != u"dois nomes"_s));

        QVERIFY2(i.memo().contains(motivo), qPrintable(i.memo()));
        QVERIFY(i.memo().endsWith(u"\r\nNada foi parado nem substituído."_s));
        QCOMPARE(i.a.janela.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(i.a.janela.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        QCOMPARE(i.a.janela.textos.value(u"lblStatus"_s), u"Falha na restauração do backup"_s);
        QVERIFY(!i.a.janela.ocupada);
        QVERIFY(i.a.servicosFalsos.pedidos.empty());
        QCOMPARE(i.a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
        QCOMPARE(i.instalacao(), antes);
        // One entry means that no unpacking folder or temporary file is left beside the archive.
        QCOMPARE(QDir(i.a.host(kBackup)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{kNome + u".zip"_s});
        QCOMPARE(i.a.le(kBackup + kNome + u".zip"_s), arquivo);
        // The log is searched for the first 40 characters; the full text was looked for in the
        // memo above.
        QVERIFY(i.log().contains(motivo.left(40)));
    }

    // The backup is unpacked whole before anything stops: a disk too full
    // for it refuses the restore there, with nothing stopped and nothing
    // left beside the archive.
    void discoCheioRecusaAntesDeParar() {
        Instalacao i;
        // Read before the mount, which hides what the folder held; the archive is then written
        // again on the small disk and the rest of it filled. Without that the restore would fail
        // for lack of an archive, not of space.
        const QByteArray arquivo = i.a.le(kBackup + kNome + u".zip"_s);
        DiscoCheio disco(i.a.host(kBackup), 1024);
        // Mounting can be impossible where the tests run, and then there is nothing to test.
        if (!disco.montado()) QSKIP(qPrintable(u"sem tmpfs: "_s + disco.erro()));
        i.a.escreve(kBackup + kNome + u".zip"_s, arquivo);
        disco.enche();
        const auto antes = i.instalacao();
        i.a.servicosFalsos.pedidos.clear();

        QVERIFY(!i.restaura(kNome));

        QVERIFY2(i.memo().contains(u"não há espaço suficiente no disco"_s), qPrintable(i.memo()));
        QVERIFY(i.memo().endsWith(u"Nada foi parado nem substituído."_s));
        QVERIFY(i.a.servicosFalsos.pedidos.empty());
        QCOMPARE(i.instalacao(), antes);
        QCOMPARE(disco.conteudo(), QStringList{kNome + u".zip"_s});
    }

    // Without a name, the newest archive that holds a description: an
    // unfinished one (its temporary name) and one without a description are
    // not backups to restore.
    void semNomeRestauraOMaisRecenteCompleto() {
        Instalacao i;
        // The later dates in the names make the copies newer than the fixture's own archive. The
        // one of the 4th is the right choice: the 5th has a temporary name, the 6th loses its
        // description and the 7th is not named as this program names its backups.
        const QByteArray completo = i.a.le(kBackup + kNome + u".zip"_s);
        i.a.escreve(kBackup + u"v2501000_04022024_100000.zip"_s, completo);
        i.a.escreve(kBackup + u"v2501000_05022024_100000.zip.Xa81Qz"_s, completo.left(1000));
        i.a.escreve(kBackup + u"v2501000_06022024_100000.zip"_s, completo);
        QVERIFY(reescreveZip(i.a.host(kBackup + u"v2501000_06022024_100000.zip"_s),
                             u"if e.filename != 'backup.json': z.writestr(e, d)"_s));
        i.a.escreve(kBackup + u"NortavoBackup_07022024.zip"_s, completo);

        // The result is not looked at: the table check fails here anyway, and the log tells which
        // archive was taken.
        i.restaura(QString());

        const QString log = i.log();
        QVERIFY2(
            log.contains(
                u"Verificando o backup \"C:\\Nortavo\\backup\\v2501000_04022024_100000.zip\"."_s),
            qPrintable(log));
        QVERIFY(log.contains(
            u"O arquivo \"C:\\Nortavo\\backup\\v2501000_06022024_100000.zip\" não tem a descrição do backup e não é restaurado."_s));

        // A damaged newest one is named, not passed over for an older one.
        Instalacao j;
        j.a.escreve(kBackup + u"v2501000_04022024_100000.zip"_s, "não é um zip");
        // Skipping is for archives without a description. This one cannot even be opened, so
        // whether it holds a description is unknown, and quietly taking an older backup would put
        // back older data than the administrator expects.
        QVERIFY(!j.restaura(QString()));
        QVERIFY2(
            j.memo().startsWith(
                u"O backup mais recente, \"C:\\Nortavo\\backup\\v2501000_04022024_100000.zip\", está danificado"_s),
            qPrintable(j.memo()));
        QVERIFY(j.a.servicosFalsos.pedidos.empty());

        // So is one this program cannot read: it might be a continuation's.
        Instalacao k;
        const QString novo = kBackup + u"v2501000_04022024_100000.zip"_s;
        k.a.escreve(novo, k.a.le(kBackup + kNome + u".zip"_s));
        QVERIFY(reescreveDescricao(k.a.host(novo), u"j['formato'] = 3"_s));
        QVERIFY(!k.restaura(QString()));
        QVERIFY2(
            k.memo().startsWith(
                u"O backup mais recente, \"C:\\Nortavo\\backup\\v2501000_04022024_100000.zip\", não pode ser restaurado: a descrição do backup (\"backup.json\") foi gravada por uma versão mais nova do atualizador"_s),
            qPrintable(k.memo()));
        QVERIFY(k.a.servicosFalsos.pedidos.empty());
    }

    // Backups this installation may take: an old one without an id (format
    // 1) by the computer's name as before, and another installation's when
    // the administrator says so. Each goes in whole, and the id kept here
    // stays what it was.
    void backupAceito_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QStringList>("opcoes");
        QTest::addColumn<QString>("registro");
        // An empty registro means that no confirmation is looked for in the log: this backup is
        // accepted without an option.
        QTest::newRow("formato 1, deste computador")
            << u"formato 1"_s << QStringList() << QString();
        QTest::newRow("formato 1, de outro computador, com a opção")
            << u"formato 1 de outro computador"_s << QStringList{u"/outra-instalacao"_s}
            << u"foi feito no computador \"SERVIDOR\", e este é o computador \"CAIXA01\". Ele é restaurado porque a opção /outra-instalacao foi informada."_s;
        QTest::newRow("de outra instalação, com a opção")
            << u"outra instalação"_s << QStringList{u"/outra-instalacao"_s}
            << u"e esta é a instalação 0b6f1c2e-54d7-4a8e-9a11-3f2c6d7e8f90, do computador \"SERVIDOR\". Ele é restaurado porque a opção /outra-instalacao foi informada."_s;
        QTest::newRow("num servidor novo, sem identificação, com a opção")
            << u"servidor novo"_s << QStringList{u"/outra-instalacao"_s}
            << u"e esta instalação não tem identificação"_s;
    }
    void backupAceito() {
        QFETCH(QString, caso);
        QFETCH(QStringList, opcoes);
        QFETCH(QString, registro);
        Instalacao i;
        // Nothing has changed since the backup, so this is what the archive holds.
        const auto antes = i.instalacao();
        const QString zip = i.arquivo();
        // Covers both format 1 cases. The id file goes too, so neither side has an id and the
        // computer's name decides.
        if (caso.startsWith(u"formato 1"_s)) {
            QVERIFY(reescreveDescricao(zip, kFormato1));
            QVERIFY(QFile::remove(i.a.host(Instalacao::kIdentificacao)));
        }
        if (caso == u"formato 1 de outro computador"_s) {
            QFile fatos(i.a.raiz() + u"/machine.ini"_s);
            QVERIFY(fatos.open(QIODevice::WriteOnly | QIODevice::Truncate));
            fatos.write("[system]\ncomputer_name=CAIXA01\nlocale=pt_BR\nansi_codepage=1252\n");
        } else if (caso == u"outra instalação"_s) {
            i.a.escreve(Instalacao::kIdentificacao, "0b6f1c2e-54d7-4a8e-9a11-3f2c6d7e8f90\r\n");
        } else if (caso == u"servidor novo"_s) {
            QVERIFY(QFile::remove(i.a.host(Instalacao::kIdentificacao)));
        }
        // Read after the case has set or removed the file. A restore that brought the backup's id
        // along would change it.
        const QByteArray identificacao = i.a.le(Instalacao::kIdentificacao);
        i.mudaTudo();
        const auto mexida = i.instalacao();
        // Has to be set before the restore, since the backup's files are in place just for a while
        // during it.
        i.observaNoLugar();

        i.restaura(QStringList{kNome} + opcoes);

        // Without a real server only the table check fails, and with it the
        // restore: the backup was all in place, then everything went back.
        QVERIFY2(i.chegouAConferenciaEDevolveu(), qPrintable(i.memo()));
        // Equal maps mean more than the right contents: the table and undo001 made after the
        // backup are gone, and nortavo_matriz has its tabver.MYD again.
        QCOMPARE(i.noLugar, antes);
        QCOMPARE(i.instalacao(), mexida);
        QCOMPARE(i.a.le(Instalacao::kIdentificacao), identificacao);
        if (!registro.isEmpty()) QVERIFY2(i.log().contains(registro), qPrintable(i.log()));
    }

    // A run that continues an interrupted update backs up what that update
    // already changed. Its backup says so by its name and inside, with the
    // update's own backup and the steps done; /restaurar without a name
    // takes the update's own backup, with the record and without it, and the
    // continuation's is restored only with the option.
    void backupDaContinuacao() {
        Instalacao i;
        auto& atu = i.atu;
        const QString identificacao = i.identificacao();
        QVERIFY(!identificacao.isEmpty());
        QVERIFY(!descricaoDe(i.arquivo()).contains(u"continuacao"_s));
        const QString registro = u"C:\\Nortavo\\atualizacao_em_andamento.json"_s;
        // Plays an update that was cut while running its scripts: started from 2501000 towards
        // 3250000, its own backup taken, the scripts step begun and one script finished.
        // gAndamento stays set in atu, which is what makes the next executarBackupNortavo a
        // continuation's.
        atu.gAndamento.inicia(i.a.host(registro), 2501000, u"25.01.000"_s,
                              {{3250000, u"3.25.00.00"_s}});
        atu.gAndamento.registraBackup(kNome);
        atu.gAndamento.marca(TAndamentoAtualizacao::Passo::Scripts,
                             TAndamentoAtualizacao::Estado::Iniciado);
        atu.gAndamento.marcaScript(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s,
                                   TAndamentoAtualizacao::Estado::Concluido);
        // A content that the first backup does not have, to recognise this second backup by when
        // it is restored.
        i.a.escreve(kDados + u"nortavo_loja\\tabver.MYD"_s, "loja na 3.24");
        // 10:00:00 on the same day gives the second archive a name of its own, with 100000 in
        // place of 090507, which sorts after the first one.
        const QDateTime depois(QDate(2024, 2, 3), QTime(10, 0, 0));
        i.a.relogio.define(
            plat::Clock::TimePoint(std::chrono::milliseconds(depois.toMSecsSinceEpoch())));
        QString erro;
        QVERIFY2(atu.executarBackupNortavo(erro), qPrintable(erro));

        const QString continuacao = u"v2501000_03022024_100000_continuacao"_s;
        QCOMPARE(QDir(i.a.host(kBackup)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{kNome + u".zip"_s, continuacao + u".zip"_s}));
        const QJsonObject d = descricaoDe(i.a.host(kBackup + continuacao + u".zip"_s));
        QCOMPARE(d.value(u"nome"_s).toString(), continuacao);
        QCOMPARE(d.value(u"instalacao"_s).toString(), identificacao);
        const QJsonObject c = d.value(u"continuacao"_s).toObject();
        QCOMPARE(c.value(u"backupAntes"_s).toString(), kNome);
        QCOMPARE(c.value(u"versaoAnterior"_s).toInt(), 2501000);
        // One step is listed: the finished script. The scripts step itself is begun and not
        // finished, and has no line of its own.
        QCOMPARE(
            c.value(u"etapas"_s).toArray(),
            QJsonArray{
                u"a execução do script \"nortavo3240000.sql\" no banco de dados \"nortavo_loja\": concluída"_s});
        QCOMPARE(i.identificacao(), identificacao);

        // Without a name, by the record and then without it.
        const QString escolhido =
            u"Verificando o backup \"C:\\Nortavo\\backup\\"_s + kNome + u".zip\"."_s;
        // The order matters: the turn without the record deletes it from the shared disk, so the
        // turn with it has to come first.
        for (const bool comRegistro : {true, false}) {
            Ambiente::Opcoes o;
            o.raizExistente = i.a.raiz();
            // A new environment on the same disk does not have the gAndamento that i.atu holds in
            // memory, so the choice rests on what is on disk, as after a real restart. Its fake
            // services are its own, so MySQL57 has to be installed in it again.
            Ambiente outra(o);
            outra.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
            if (!comRegistro) QVERIFY(QFile::remove(i.a.host(registro)));
            auto& atuOutra = *outra.modulos->dmAtualizador;
            atuOutra.logAtualizacao(u"Iniciando o atualizador."_s, 0);
            executaRestauracao(*outra.modulos, {true, QString(), true});
            const QString log = QString::fromLatin1(
                outra.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atuOutra.gArqLog));
            QVERIFY2(log.contains(escolhido), qPrintable(log));
            // Compares two truth values: the line has to be in the log when the record exists and
            // absent when it does not.
            QVERIFY2(comRegistro == log.contains(u"A atualização interrompida registrada em"_s),
                     qPrintable(log));
            // Without the record the continuation's archive is still the newest by date, and the
            // log has to say why it was passed over.
            if (!comRegistro) {
                QVERIFY(log.contains(
                    u"O backup \"C:\\Nortavo\\backup\\"_s + continuacao +
                    u".zip\" foi feito pela continuação de uma atualização interrompida"_s));
            }
        }

        // By its name: refused, saying what it holds and what to type.
        i.a.escreve(kDados + u"nortavo_loja\\tabver.MYD"_s, "loja mexida depois");
        // The content written just before differs from both backups, so a refused restore that
        // touched the file would show.
        i.a.servicosFalsos.pedidos.clear();
        QVERIFY(!i.restaura(QStringList{continuacao}));
        const QString memo = i.memo();
        // Four parts of the message: what the backup holds, which one is from before the update,
        // how to restore this one anyway, and that nothing was touched.
        for (
            const QString& trecho :
            {u"O backup \"C:\\Nortavo\\backup\\"_s + continuacao +
                 u".zip\" foi feito pela continuação da atualização interrompida da versão 25.01.000, depois que ela já havia alterado a instalação (a execução do script \"nortavo3240000.sql\" no banco de dados \"nortavo_loja\": concluída): ele guarda uma instalação atualizada pela metade"_s,
             u"O backup feito antes da atualização é \"v2501000_03022024_090507\": Atualizador.exe /restaurar v2501000_03022024_090507."_s,
             u"Para restaurá-lo assim mesmo: Atualizador.exe /restaurar "_s + continuacao +
                 u" /atualizacao-incompleta."_s,
             u"\r\nNada foi parado nem substituído."_s}) {
            QVERIFY2(memo.contains(trecho), qPrintable(memo));
        }
        QVERIFY(i.a.servicosFalsos.pedidos.empty());
        QCOMPARE(i.a.le(kDados + u"nortavo_loja\\tabver.MYD"_s), QByteArray("loja mexida depois"));

        // With the option it goes in, and it is the half-updated one.
        i.observaNoLugar();
        // The option comes before the name here; leComandoRestauracao takes them in either order.
        i.restaura(QStringList{u"/atualizacao-incompleta"_s, continuacao});
        QVERIFY2(i.chegouAConferenciaEDevolveu(), qPrintable(i.memo()));
        // The key has a forward slash because the snapshot comes from retrato. The first backup
        // has "antes: " and the path in this file, so the text shows which archive went in.
        QCOMPARE(i.noLugar.value(u"nortavo_loja/tabver.MYD"_s), QByteArray("loja na 3.24"));
        QVERIFY(i.log().contains(
            u"Ele é restaurado porque a opção /atualizacao-incompleta foi informada."_s));
        QCOMPARE(i.identificacao(), identificacao);
    }

    // Everything the backup holds goes in its place (the company databases
    // whole, the server's InnoDB set with a shared file made since set aside,
    // Config.ini, the programs, the reports), but without a real server the
    // table check fails, and with it the restore: every piece goes back as
    // the update left it, the update's record and its pending files
    // included, and the server starts again on it.
    void tudoVoltaAoLugar() {
        Instalacao i;
        i.mudaTudo();
        // Files of the update still waiting to be put in place. They belong to the installation
        // that is replaced, so the restore takes them away and has to bring them back when it
        // fails.
        i.a.escreve(u"C:\\Nortavo\\pendentes\\pendentes.txt"_s, "Vendix.exe|Vendix.exe");
        i.a.escreve(u"C:\\Nortavo\\pendentes\\Vendix.exe"_s, "vendix novo");
        // Taken after mudaTudo: what has to come back is the installation as the update left it,
        // not the backup's content.
        const auto antes = i.instalacao();
        const auto pendentes = i.retrato(u"C:\\Nortavo\\pendentes"_s);

        QVERIFY(!i.restaura(kNome));

        QCOMPARE(i.instalacao(), antes);
        QCOMPARE(i.retrato(u"C:\\Nortavo\\pendentes"_s), pendentes);
        // Two records: the update's is part of what comes back, the restore's own has to be gone,
        // or the next start would take it for a restore cut short.
        QCOMPARE(i.a.le(u"C:\\Nortavo\\atualizacao_em_andamento.json"_s), QByteArray("{}"));
        QVERIFY(!i.a.existe(u"C:\\Nortavo\\restauracao_em_andamento.json"_s));
        const QStringList memo = i.memo().split(u"\r\n"_s);
        QCOMPARE(memo.value(0), u"A restauração do backup \"C:\\Nortavo\\backup\\"_s + kNome +
                                    u".zip\" falhou:"_s);
        // Compared up to the colon; what follows it is the detail of the connection failure and is
        // left open.
        QVERIFY2(
            memo.value(1).startsWith(
                u"Não foi possível conectar ao servidor de banco de dados para verificar as tabelas restauradas:"_s),
            qPrintable(memo.join(u'|')));
        QVERIFY(memo.contains(u"Tudo o que havia sido substituído voltou ao lugar."_s));
        QVERIFY(
            memo.contains(u"Nada foi alterado: a instalação está como antes da restauração."_s));
        QCOMPARE(i.a.janela.textos.value(u"lblStatus"_s), u"Falha na restauração do backup"_s);
        QCOMPARE(i.a.janela.textos.value(u"lblEtapasAtu"_s), u"Etapas da restauração"_s);
        // Stopped for the restore, started with the backup's files, stopped
        // for them to go back, started on the installation as it was.
        QCOMPARE(i.a.servicosFalsos.pedidos,
                 (std::vector<std::string>{"stop MySQL57", "start MySQL57", "stop MySQL57",
                                           "start MySQL57"}));
        QCOMPARE(i.a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
        QCOMPARE(i.a.janela.textos.value(u"lblAtuServicos"_s), u"1/1"_s);
        // Two databases, two InnoDB files and mysql, reports, Config.ini, Vendix.exe.
        QCOMPARE(i.a.janela.textos.value(u"lblAtuBackup"_s), u"8/8"_s);
        QCOMPARE(i.a.janela.textos.value(u"lblAtuMySQL57"_s), u"1/1"_s);
        QCOMPARE(QDir(i.a.host(kBackup)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{kNome + u".zip"_s});
        const QString log = i.log();
        // The log names what is put in and also what is just taken out: undo001 and the pending
        // files are not in the backup, so nothing replaces them.
        for (
            const QString& linha :
            {u"Parando o serviço: MySQL57"_s,
             u"Restaurando \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\nortavo_loja\"."_s,
             u"Retirando o arquivo do InnoDB \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\undo001\"."_s,
             u"Retirando \"c:\\nortavo\\pendentes\", que é da instalação substituída e não do backup."_s,
             u"Restaurando \"c:\\nortavo\\Config.ini\"."_s, u"Executando o serviço: MySQL57"_s,
             u"Devolvendo ao lugar o que a restauração substituiu."_s}) {
            QVERIFY2(log.contains(linha), qPrintable(linha));
        }
    }

    // A piece that cannot be replaced (here the reports folder, the mount
    // point of another disk) puts back everything replaced before it and
    // starts the database server again.
    void falhaNoMeioDevolveTudo() {
        Instalacao i;
        i.mudaTudo();
        // A mount point cannot be renamed, so moving the reports folder aside fails by the file
        // system's own rules, with no error faked.
        DiscoCheio outroDisco(i.a.host(u"C:\\Nortavo\\reports"_s), 256);
        if (!outroDisco.montado()) QSKIP(qPrintable(u"sem tmpfs: "_s + outroDisco.erro()));
        // The mount hides the file mudaTudo wrote, so it is written again on the new disk before
        // the snapshot.
        i.a.escreve(u"C:\\Nortavo\\reports\\vendas.fr3"_s, "layout depois");
        const auto antes = i.instalacao();

        QVERIFY(!i.restaura(kNome));

        QCOMPARE(i.instalacao(), antes);
        const QStringList memo = i.memo().split(u"\r\n"_s);
        QVERIFY2(memo.value(0).startsWith(
                     u"A restauração do backup \"C:\\Nortavo\\backup\\"_s + kNome +
                     u".zip\" falhou: Não foi possível tirar \"C:\\Nortavo\\reports\" do lugar"_s),
                 qPrintable(memo.join(u'|')));
        QCOMPARE(memo.value(1), u"Tudo o que havia sido substituído voltou ao lugar."_s);
        // Two requests, not the four of tudoVoltaAoLugar: the server had not been started on the
        // backup's files yet, so it needs no second stop before the old ones go back.
        QCOMPARE(i.a.servicosFalsos.pedidos,
                 (std::vector<std::string>{"stop MySQL57", "start MySQL57"}));
        QCOMPARE(i.a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
        QCOMPARE(QDir(i.a.host(kBackup)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{kNome + u".zip"_s});
    }

    // The next start after a restore cut while it swapped: whatever the cut
    // left on disk (the record names each piece before it moves), every
    // piece goes back, the server starts again, the start ends on a page
    // that says so, and nothing the restore set aside is lost. An undoing
    // cut halfway and done again gives the same.
    void inicioDepoisDeTrocaCortada_data() {
        // The first four rows are moments of one swap, old reports out and new ones in; "desfeita"
        // is a moment of the undoing that follows.
        QTest::addColumn<QString>("corte");
        QTest::newRow("nada movido") << u"nada"_s;
        QTest::newRow("antigo de lado") << u"de lado"_s;
        QTest::newRow("novo pela metade") << u"metade"_s;
        QTest::newRow("novo no lugar") << u"no lugar"_s;
        QTest::newRow("desfeita pela metade") << u"desfeita"_s;
    }
    void inicioDepoisDeTrocaCortada() {
        QFETCH(QString, corte);
        Ambiente a;
        // The restore stops the server before it swaps, so a cut leaves it stopped; the undoing
        // has to start it again.
        a.servicosFalsos.instala("MySQL57", plat::kServiceStopped);
        // Folder and record are written by hand and there is no archive on the disk: the undoing
        // has to work from what was set aside.
        const QString pasta = kBackup + kNome;
        const QString guardado = pasta + u"\\anterior\\0_reports"_s;
        a.escreve(u"C:\\Nortavo\\reports\\vendas.fr3"_s, "layout do cliente");
        a.escreve(u"C:\\Nortavo\\reports\\orca\\orca.fr3"_s, "orçamento do cliente");
        const QMap<QString, QByteArray> original = [&] {
            QMap<QString, QByteArray> r;
            for (const char* f : {"vendas.fr3", "orca\\orca.fr3"}) {
                r[QLatin1String(f)] = a.le(u"C:\\Nortavo\\reports\\"_s + QLatin1String(f));
            }
            return r;
        }();
        const auto move = [&](const QString& de, const QString& para) {
            // rename does not make the folders above the target, so they are made first.
            QDir().mkpath(QFileInfo(a.host(para)).path());
            QVERIFY(QDir().rename(a.host(de), a.host(para)));
        };
        // Every cut but the first has the old folder set aside at some time; "desfeita" takes it
        // back further down.
        if (corte != u"nada"_s) move(u"C:\\Nortavo\\reports"_s, guardado);
        // The new folder exists with one file in it, so the undoing has to clear it before the old
        // one can go back.
        if (corte == u"metade"_s)
            a.escreve(u"C:\\Nortavo\\reports\\vendas.fr3"_s, "layout do backup");
        if (corte == u"no lugar"_s) {
            // The backup brings novo.fr3 and Vendix.exe, which this installation did not have, so
            // the undoing has to remove them and not just put the old files back.
            a.escreve(u"C:\\Nortavo\\reports\\vendas.fr3"_s, "layout do backup");
            a.escreve(u"C:\\Nortavo\\reports\\novo.fr3"_s, "layout do backup");
            a.escreve(u"C:\\Nortavo\\Vendix.exe"_s, "vendix do backup");
        }
        // The reports are listed for every cut, even when nothing was moved. A backslash is
        // doubled for JSON: by hand in the fixed part, by replace in the path.
        QByteArray trocas = "[{\"alvo\": \"c:\\\\nortavo\\\\reports\", \"guardado\": \"" +
                            guardado.toUtf8().replace("\\", "\\\\") + "\"}";
        if (corte == u"no lugar"_s) {
            // An empty guardado says that nothing stood in this place before, so undoing means
            // deleting the new file. A guardado that is named but not on disk means the opposite:
            // the old folder is still, or already, in its place and has to stay.
            trocas += ", {\"alvo\": \"c:\\\\nortavo\\\\Vendix.exe\", \"guardado\": \"\"}";
        }
        trocas += "]";
        // The record as it stands in the middle of a swap: the folder with what was set aside, the
        // service to start again and the pieces named so far.
        a.escreve(u"C:\\Nortavo\\restauracao_em_andamento.json"_s,
                  "{\"formato\": 1, \"fase\": \"trocando\", \"arquivo\": \"" +
                      (kBackup + kNome + u".zip"_s).toUtf8().replace("\\", "\\\\") +
                      "\", \"pasta\": \"" + pasta.toUtf8().replace("\\", "\\\\") +
                      "\", \"servicoParado\": \"MySQL57\", \"servicoRestaurado\": \"MySQL57\", "
                      "\"trocas\": " +
                      trocas + "}");
        // True lets the start go on. A hook that is not set gives false, which the first check
        // would accept; the last one, wanting true, would then fail.
        const auto inicia = [&] {
            return a.modulos->retomaRestauracaoAnterior && a.modulos->retomaRestauracaoAnterior();
        };
        // On disk the reports folder then stands as in "nada", but with an empty "anterior" folder
        // left behind.
        if (corte == u"desfeita"_s) {
            // The first undoing put the folder back and was cut before it
            // could strike the piece from the record.
            move(guardado, u"C:\\Nortavo\\reports"_s);
        }

        // False even though everything goes back: this start ends on the page with the message,
        // and the next one is the normal one.
        QVERIFY(!inicia());

        QMap<QString, QByteArray> agora;
        for (const char* f : {"vendas.fr3", "orca\\orca.fr3"}) {
            agora[QLatin1String(f)] = a.le(u"C:\\Nortavo\\reports\\"_s + QLatin1String(f));
        }
        QCOMPARE(agora, original);
        QVERIFY(!a.existe(u"C:\\Nortavo\\reports\\novo.fr3"_s));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Vendix.exe"_s));
        QVERIFY(!a.existe(u"C:\\Nortavo\\restauracao_em_andamento.json"_s));
        // The working folder goes once its content is back in place; the comparison above shows
        // that the client's files did come back.
        QVERIFY(!a.existe(pasta));
        const QString memo = a.janela.textos.value(u"memErros"_s);
        QVERIFY2(memo.startsWith(u"A restauração do backup \"C:\\Nortavo\\backup\\"_s + kNome +
                                 u".zip\" foi interrompida antes de terminar."_s),
                 qPrintable(memo));
        QVERIFY(memo.contains(u"Tudo o que havia sido substituído voltou ao lugar."_s));
        QVERIFY(memo.endsWith(
            u"Para restaurar o backup, execute novamente: Atualizador.exe /restaurar "_s + kNome));
        QCOMPARE(a.janela.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        QCOMPARE(a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
        // The start after that is a normal one.
        QVERIFY(inicia());
    }

    // A record this program cannot read: the start stops on a page that
    // names it, and nothing is touched, its folders least of all.
    void registroIlegivelParaOInicio() {
        Ambiente a;
        // JSON cut in the middle of the object. Without the list of pieces the start cannot tell
        // where a folder set aside belongs, and what lies under "anterior" may be the one copy
        // left.
        a.escreve(u"C:\\Nortavo\\restauracao_em_andamento.json"_s, "{\"formato\": 1, \"fase\"");
        a.escreve(kBackup + kNome + u"\\anterior\\0_reports\\vendas.fr3"_s, "layout do cliente");

        QVERIFY(!(a.modulos->retomaRestauracaoAnterior && a.modulos->retomaRestauracaoAnterior()));

        QVERIFY2(
            a.janela.textos.value(u"memErros"_s)
                .startsWith(
                    u"O registro da restauração em andamento \"c:\\nortavo\\restauracao_em_andamento.json\" não pode ser lido: o arquivo está danificado."_s),
            qPrintable(a.janela.textos.value(u"memErros"_s)));
        QCOMPARE(a.le(kBackup + kNome + u"\\anterior\\0_reports\\vendas.fr3"_s),
                 QByteArray("layout do cliente"));
        // The record stays, so a later start finds it again instead of going on over an
        // installation that may be half replaced.
        QVERIFY(a.existe(u"C:\\Nortavo\\restauracao_em_andamento.json"_s));
        QVERIFY(a.servicosFalsos.pedidos.empty());
    }
};

// There is no graphical application: the window is the one in Ambiente, whose texts and pages the
// tests read. The include that follows brings in what moc makes for a Q_OBJECT class declared in a
// .cpp file, and so comes after the class.
QTEST_GUILESS_MAIN(TstRestauracao)
#include "tst_restauracao.moc"
