// The backup stage on a real folder tree: one dated archive with the
// databases, the report folders, the settings and the program files.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <algorithm>

#include "ambiente.h"
#include "disco_cheio.h"
#include "engine/dm_atualizador.h"
#include "sem_acesso.h"

using namespace Qt::StringLiterals;

namespace {

QStringList entradasDoZip(const QString& arquivo) {
    QProcess p;
    p.start(
        u"python3"_s,
        {u"-c"_s,
         u"import sys, zipfile; print('\\n'.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))"_s,
         arquivo});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A backup archive at a glance, read with one Python start: its entries with
// their sizes, its description, and the entries of the innodb.zip it holds.
QJsonObject conteudoDoBackup(const QString& arquivo) {
    QProcess p;
    p.start(
        u"python3"_s,
        {u"-c"_s,
         u"import io, json, sys, zipfile\n"
         u"z = zipfile.ZipFile(sys.argv[1])\n"
         u"print(json.dumps({'tamanhos': {i.filename: i.file_size for i in z.infolist()},\n"
         u"  'descricao': json.loads(z.read('backup.json')),\n"
         u"  'innodb': sorted(zipfile.ZipFile(io.BytesIO(z.read('innodb.zip'))).namelist())}))"_s,
         arquivo});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// SHA-256 of the entries of a backup's innodb.zip, read with one Python start.
QJsonObject resumosDoInnoDB(const QString& arquivo) {
    QProcess p;
    p.start(
        u"python3"_s,
        {u"-c"_s,
         u"import hashlib, io, json, sys, zipfile\n"
         u"z = zipfile.ZipFile(io.BytesIO(zipfile.ZipFile(sys.argv[1]).read('innodb.zip')))\n"
         u"print(json.dumps({n: hashlib.sha256(z.read(n)).hexdigest() for n in z.namelist()}))"_s,
         arquivo});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray aleatorio(int bytes) {
    QProcess p;
    p.start(u"head"_s, {u"-c"_s, QString::number(bytes), u"/dev/urandom"_s});
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

const QString kData = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;

// A backup of one company database, at version 2501000, about to run.
TdmAtualizador& backupDeUmBanco(Ambiente& a, const QString& banco) {
    auto& atu = *a.modulos->dmAtualizador;
    atu.gPastaData = kData;
    atu.gUltimaVersaoAntesAtualizacao = 2501000;
    atu.cdsBanco.recria();
    atu.cdsBanco.append({banco, 1, QString()});
    return atu;
}

}  // namespace

class TstBackup : public QObject {
    Q_OBJECT

private slots:
    void backupCompleto() {
        Ambiente a;
        const QDateTime inicio(QDate(2024, 2, 3), QTime(9, 5, 7));
        a.relogio.define(
            plat::Clock::TimePoint(std::chrono::milliseconds(inicio.toMSecsSinceEpoch())));
        auto& atu = *a.modulos->dmAtualizador;
        atu.gPastaData = kData;
        atu.gUltimaVersaoAntesAtualizacao = 30904;
        atu.cdsBanco.recria();
        atu.cdsBanco.append({u"nortavo_loja"_s, 12345, QString()});
        atu.cdsBanco.append({u"nortavo_matriz"_s, 12346, QString()});
        for (const char* f : {"tabver.frm", "tabver.MYD", "tabtemp.frm", "db.opt", "Thumbs.db",
                              "tabprodutos_imei.frm", "tabprodutos_imei.MYD"}) {
            a.escreve(kData + u"nortavo_loja\\"_s + QLatin1String(f), "dados");
        }
        for (const char* f : {"tabver.frm", "db.opt", "tabprodutos_imei.frm",
                              "tabprodutos_imei.MYD", "tabprodutos_imei.MYI", "tabinno.ibd"}) {
            a.escreve(kData + u"nortavo_matriz\\"_s + QLatin1String(f), "dados");
        }
        // The server's own files: InnoDB's shared ones, its temporary
        // tablespace, Aria's log, and the system databases.
        for (const char* f :
             {"ibdata1", "ib_logfile0", "ib_buffer_pool", "undo001", "ibtmp1", "aria_log_control",
              "mysql\\innodb_table_stats.ibd", "mysql\\global_priv.MAD", "sys\\sys_config.MAD"}) {
            a.escreve(kData + QLatin1String(f), "servidor");
        }
        a.escreve(u"C:\\Nortavo\\reports\\vendas.rpt"_s, "r");
        a.escreve(u"C:\\Nortavo\\Config.ini"_s, "[DIV]\r\n");
        a.escreve(u"C:\\Nortavo\\Atualizador.exe"_s, "eu");
        a.escreve(u"C:\\Nortavo\\Vendix.exe"_s, "v");
        a.escreve(u"C:\\Nortavo\\libmySQL.dll"_s, "l");
        QDir().mkpath(a.host(u"C:\\Nortavo\\pasta.exe"_s));

        QString erro;
        QVERIFY2(atu.executarBackupNortavo(erro), qPrintable(erro));
        const QString nome = u"v30904_03022024_090507"_s;
        QVERIFY(!a.existe(u"C:\\Nortavo\\backup\\"_s + nome));
        const QString arquivo = a.host(u"C:\\Nortavo\\backup\\"_s + nome + u".zip"_s);
        QCOMPARE(entradasDoZip(arquivo),
                 (QStringList{u"Config.ini"_s, u"Vendix.exe"_s, u"backup.json"_s, u"innodb.zip"_s,
                              u"libmySQL.dll"_s, u"nortavo_loja.zip"_s, u"nortavo_matriz.zip"_s,
                              u"reports.zip"_s}));
        const QJsonObject conteudo = conteudoDoBackup(arquivo);
        // InnoDB goes back only as a whole: its shared files and every other
        // database with InnoDB tablespaces, taken at the same stop.
        QCOMPARE(conteudo[u"innodb"_s].toArray(),
                 (QJsonArray{u"ib_buffer_pool"_s, u"ib_logfile0"_s, u"ibdata1"_s,
                             u"mysql/global_priv.MAD"_s, u"mysql/innodb_table_stats.ibd"_s,
                             u"undo001"_s}));
        // The description tells the restore what the archive must hold.
        const QJsonObject d = conteudo[u"descricao"_s].toObject();
        QCOMPARE(d[u"nome"_s].toString(), nome);
        QCOMPARE(d[u"computador"_s].toString(), u"SERVIDOR"_s);
        QCOMPARE(d[u"pastaDados"_s].toString(), kData);
        QCOMPARE(d[u"servico"_s].toString(), u"MySQL57"_s);
        QCOMPARE(d[u"versao"_s].toInt(), 30904);
        QCOMPARE(d[u"bancos"_s].toArray(), (QJsonArray{u"nortavo_loja"_s, u"nortavo_matriz"_s}));
        QCOMPARE(d[u"innodb"_s][u"bancos"_s].toArray(), QJsonArray{u"mysql"_s});
        QJsonObject listados;
        for (const auto& e : d[u"arquivos"_s].toArray()) {
            listados[e[u"nome"_s].toString()] = e[u"tamanho"_s];
        }
        QJsonObject tamanhos = conteudo[u"tamanhos"_s].toObject();
        tamanhos.remove(u"backup.json"_s);
        QCOMPARE(listados, tamanhos);
        // E = 1, D = 1, two databases: T = 9, and the counter ends there.
        QCOMPARE(a.janela.textos[u"lblAtuBackup"_s], u"9/9"_s);
        QCOMPARE(a.relogio.dormidoMs(), 5000);

        // Leftovers go after the database has been saved.
        QVERIFY(!a.existe(kData + u"nortavo_loja\\db.opt"_s));
        QVERIFY(!a.existe(kData + u"nortavo_loja\\Thumbs.db"_s));
        QVERIFY(!a.existe(kData + u"nortavo_loja\\tabprodutos_imei.frm"_s));
        QVERIFY(a.existe(kData + u"nortavo_loja\\tabver.MYD"_s));
        QVERIFY(a.existe(kData + u"nortavo_matriz\\tabprodutos_imei.MYI"_s));
        QVERIFY(!a.existe(kData + u"nortavo_matriz\\db.opt"_s));
        QVERIFY(atu.gDetalhes.contains(u". backups de bancos concluídos\r\n"_s));
        QVERIFY(atu.gDetalhes.endsWith(u". arquivo de backup concluído\r\n"_s));
    }

    void falhaAoCompactarUmBancoRemoveAPastaDeTrabalho() {
        Ambiente a;
        auto& atu = backupDeUmBanco(a, u"nortavo_sumido"_s);
        QString erro;
        QVERIFY(!atu.executarBackupNortavo(erro));
        QVERIFY2(erro.contains(u"nortavo_sumido"_s), qPrintable(erro));
        QVERIFY(QDir(a.host(u"C:\\Nortavo\\backup"_s)).isEmpty());
    }

    // A company database with InnoDB tables on a server whose shared InnoDB
    // files are not at the data folder's top level: such a backup could not
    // be restored, so none is made.
    void innoDBSemArquivosCompartilhadosFalha() {
        Ambiente a;
        auto& atu = backupDeUmBanco(a, u"nortavo_loja"_s);
        a.escreve(kData + u"nortavo_loja\\tabinno.ibd"_s, "dados");
        QString erro;
        QVERIFY(!atu.executarBackupNortavo(erro));
        QCOMPARE(
            erro,
            u"Os arquivos compartilhados do InnoDB (ibdata1) não estão no diretório \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\"; sem eles as tabelas InnoDB do backup não poderiam ser restauradas."_s);
        QVERIFY(QDir(a.host(u"C:\\Nortavo\\backup"_s)).isEmpty());
    }

    // A large system tablespace is packed where it lies, read once: the bars
    // move and the window answers while it goes, and what comes back out of
    // the backup is the server's files byte for byte.
    void innoDBGrandeMoveAsBarrasESaiIgual() {
        Ambiente a;
        auto& atu = backupDeUmBanco(a, u"nortavo_loja"_s);
        a.escreve(kData + u"nortavo_loja\\tabinno.ibd"_s, "empresa");
        QByteArray ibdata = aleatorio(8 << 20);
        ibdata += QByteArray(8 << 20, '\0');  // the free pages of a real one
        a.escreve(kData + u"ibdata1"_s, ibdata);
        a.escreve(kData + u"ib_logfile0"_s, aleatorio(1 << 20));
        a.escreve(kData + u"mysql\\innodb_index_stats.ibd"_s, aleatorio(200000));
        QList<qint64> noIbdata;
        // The most the backup's files grew between two turns of the window:
        // a file copied whole in one go would show here.
        qint64 escritos = 0, maiorSalto = 0;
        a.janela.aoProcessar = [&] {
            qint64 agora = 0;
            QDirIterator it(a.host(u"C:\\Nortavo\\backup"_s), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) agora += it.nextFileInfo().size();
            maiorSalto = std::max(maiorSalto, agora - escritos);
            escritos = agora;
            if (a.janela.textos[u"lblProgresso"_s] ==
                u"Compactando os arquivos do InnoDB: ibdata1"_s) {
                const qint64 p = a.janela.barras[u"pgbProgresso"_s].posicao;
                // The name is shown a moment before the bar goes back to 0.
                if (noIbdata.isEmpty() ? p == 0 : noIbdata.last() != p) noIbdata << p;
            }
        };
        QString erro;
        QVERIFY2(atu.executarBackupNortavo(erro), qPrintable(erro));
        a.janela.aoProcessar = nullptr;
        const int meio = static_cast<int>(std::count_if(noIbdata.begin(), noIbdata.end(),
                                                        [](qint64 p) { return p > 0 && p < 100; }));
        QVERIFY2(meio >= 3, qPrintable(u"posições no ibdata1: %1"_s.arg([&] {
                     QStringList t;
                     for (qint64 p : noIbdata) t << QString::number(p);
                     return t.join(u' ');
                 }())));
        QVERIFY(std::is_sorted(noIbdata.begin(), noIbdata.end()));
        QCOMPARE(noIbdata.last(), 100);
        QVERIFY2(maiorSalto <= 4 << 20, qPrintable(QString::number(maiorSalto)));

        const QDir backup(a.host(u"C:\\Nortavo\\backup"_s));
        const QStringList arquivos = backup.entryList({u"*.zip"_s}, QDir::Files);
        QCOMPARE(arquivos.size(), 1);
        QCOMPARE(backup.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), arquivos);
        const QJsonObject resumos = resumosDoInnoDB(backup.filePath(arquivos.first()));
        QJsonObject esperados;
        for (const char* f : {"ibdata1", "ib_logfile0", "mysql/innodb_index_stats.ibd"}) {
            QFile origem(a.host(kData + QString::fromLatin1(f).replace(u'/', u'\\')));
            QVERIFY(origem.open(QIODevice::ReadOnly));
            esperados[QLatin1String(f)] = QString::fromLatin1(
                QCryptographicHash::hash(origem.readAll(), QCryptographicHash::Sha256).toHex());
        }
        QCOMPARE(resumos, esperados);
        QVERIFY(a.existe(kData + u"ibdata1"_s));
    }

    // A folder of a database that cannot be read fails the stage with the
    // packing text; neither the working folder nor an archive remains.
    void pastaIlegivelNoBancoFalhaSemSobras() {
        Ambiente a;
        auto& atu = backupDeUmBanco(a, u"nortavo_loja"_s);
        atu.logAtualizacao(u"início"_s, 0);
        a.escreve(kData + u"nortavo_loja\\tabver.frm"_s, "dados");
        a.escreve(kData + u"nortavo_loja\\anexos\\nota.pdf"_s, "pdf");
        QDir().mkpath(a.host(u"C:\\Nortavo\\backup"_s));
        QString erro;
        bool fez = true;
        if (!semAcessoA(a.raiz(), a.host(kData + u"nortavo_loja\\anexos"_s),
                        [&] { fez = atu.executarBackupNortavo(erro); })) {
            QSKIP("sem como tirar o acesso à pasta");
        }
        QVERIFY(!fez);
        QVERIFY2(erro.startsWith(u"Não foi possível ler o diretório \""_s) &&
                     erro.contains(u"nortavo_loja\\anexos\": acesso negado."_s),
                 qPrintable(erro));
        QVERIFY(QDir(a.host(u"C:\\Nortavo\\backup"_s)).isEmpty());
        QVERIFY(a.existe(kData + u"nortavo_loja\\tabver.frm"_s));
    }

    // The disk fills while a large file is packed by several threads, a
    // company table or the server's InnoDB tablespace: the stage says why,
    // and neither the working folder nor an archive remains.
    void discoCheioNoBackupNaoDeixaSobras_data() {
        QTest::addColumn<QString>("grande");
        QTest::addColumn<QString>("arquivo");
        QTest::newRow("tabela da empresa")
            << u"nortavo_loja\\tabfotos.MYD"_s << u"nortavo_loja.zip"_s;
        QTest::newRow("ibdata1") << u"ibdata1"_s << u"innodb.zip"_s;
    }
    void discoCheioNoBackupNaoDeixaSobras() {
        QFETCH(QString, grande);
        QFETCH(QString, arquivo);
        Ambiente a;
        auto& atu = backupDeUmBanco(a, u"nortavo_loja"_s);
        a.escreve(kData + u"nortavo_loja\\tabfotos.frm"_s, "estrutura");
        a.escreve(kData + u"nortavo_loja\\tabinno.ibd"_s, "empresa");
        a.escreve(kData + u"ibdata1"_s, "sistema");
        a.escreve(kData + grande, aleatorio(6 << 20));
        DiscoCheio disco(a.host(u"C:\\Nortavo\\backup"_s), 2048);
        if (!disco.montado()) QSKIP(qPrintable(u"tmpfs não montado: "_s + disco.erro()));
        QString erro;
        QVERIFY(!atu.executarBackupNortavo(erro));
        QVERIFY2(erro.startsWith(u"Falha ao gravar o arquivo \"c:\\nortavo\\backup\\v2501000_"_s) &&
                     erro.endsWith(u"\\"_s + arquivo + u"\": não há espaço suficiente no disco."_s),
                 qPrintable(erro));
        QCOMPARE(disco.conteudo(), QStringList());
        QVERIFY(a.existe(kData + grande));
    }
};

QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
