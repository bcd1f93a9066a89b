// The database server's upgrade and the postal-code tables on real parts: an
// old installation built by the world builder (a 4.1.29-reporting MariaDB as
// the service "MySQL", two company databases at 30904), the vendor's packages
// made by our script and served on loopback.
#include <QCryptographicHash>
#include <QtTest>

#include "ambiente.h"
#include "common/dm_utils.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDados41 = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 4.1\\data"_s;
const QString kServidor57 = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"_s;
const QString kSenha = u"K71m58T42w93"_s;

// Every file below a host folder with its contents' digest, by relative path.
QMap<QString, QByteArray> conteudo(const QString& pasta) {
    QMap<QString, QByteArray> m;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile arq(f);
        arq.open(QIODevice::ReadOnly);
        m.insert(QDir(pasta).relativeFilePath(f),
                 QCryptographicHash::hash(arq.readAll(), QCryptographicHash::Sha256));
    }
    return m;
}

QString log(Ambiente& a) {
    return QString::fromLatin1(
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
}

}  // namespace

class TstAtualizacaoMySQL57 : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    QByteArray pacoteBom;
    std::unique_ptr<ServidorHttp> servidor;

    QString pacote() const { return vendedor.path() + u"/nortdownloads/MySQL57.zip"_s; }

    // A query on the machine's running server, as the suite's account.
    QString consulta(const MundoDeTeste& m, const QString& sql) {
        QProcess p;
        p.start(u"mariadb"_s, {u"--no-defaults"_s, u"--socket="_s + m.raiz() + u"/run/mysql.sock"_s,
                               u"-unortavo"_s, u"-p"_s + kSenha, u"-N"_s, u"-B"_s, u"-e"_s, sql});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    std::unique_ptr<Ambiente> ambiente(const QString& raiz, bool real) {
        Ambiente::Opcoes o;
        o.raizExistente = raiz;
        o.servicosReais = real;
        o.relogioReal = real;
        o.processosReais = real;
        auto a = std::make_unique<Ambiente>(o);
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        auto& atu = *a->modulos->dmAtualizador;
        atu.logAtualizacao(u"início"_s, 0);
        atu.cdsBanco.recria();
        atu.cdsBanco.append({u"nortavo_loja"_s, 1, u"Comercio"_s});
        atu.cdsBanco.append({u"nortavo_matriz"_s, 2, u"Comercio"_s});
        atu.gPastaData = kDados41 + u'\\';
        atu.gUltimaVersaoAntesAtualizacao = 30904;
        return a;
    }

private slots:
    void initTestCase() {
        QProcess p;
        p.start(u"bash"_s,
                {QStringLiteral(RAIZ_PROJETO "/scripts/pacotes_vendedor.sh"), vendedor.path()});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QFile f(pacote());
        QVERIFY(f.open(QIODevice::ReadOnly));
        pacoteBom = f.readAll();
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
    }

    void init() { gravaArquivo(pacote(), pacoteBom); }

    // The whole upgrade, then the new postal-code tables, on the old server's machine.
    void atualizaServidorEBancos() {
        MundoDeTeste mundo({u"--url"_s, servidor->url(), u"--mysql-version"_s, u"4.1.29"_s,
                            u"--installed-version"_s, u"30904"_s, u"--no-start"_s});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        auto a = ambiente(mundo.raiz(), true);
        auto& atu = *a->modulos->dmAtualizador;
        a->escreve(u"C:\\Nortavo\\libmySQL.dll"_s, "cliente 4.1");
        const auto antes41 = conteudo(a->host(kDados41));
        QVERIFY(antes41.contains(u"nortavo_loja/tabprecos.MYD"_s));

        QString erro;
        QVERIFY2(atu.instalarMySQL57(erro), qPrintable(erro));
        QCOMPARE(a->janela.textos[u"lblAtuMySQL57"_s], u"1/1"_s);
        QCOMPARE(a->servicosDaMaquina->state("MySQL57"), 4);
        QCOMPARE(a->servicosDaMaquina->state("MySQL"), 1);
        QCOMPARE(consulta(mundo, u"select version()"_s), u"5.7.38-log"_s);
        QVERIFY(consulta(mundo, u"select @@datadir"_s).endsWith(u"/MySQL Server 5.7/data/"_s));
        // Every company database, file for file, and read by the new server.
        const auto depois57 = conteudo(a->host(kServidor57 + u"\\data"_s));
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            for (auto it = antes41.cbegin(); it != antes41.cend(); ++it) {
                if (!it.key().startsWith(banco + u'/')) continue;
                QCOMPARE(depois57.value(it.key()), it.value());
            }
            QCOMPARE(
                consulta(mundo, u"select count(*) from %1.tabver where VER = 30904"_s.arg(banco)),
                u"1"_s);
            QVERIFY(!a->existe(kServidor57 + u"\\data\\"_s + banco + u"_MySQL57.zip"_s));
        }
        QCOMPARE(conteudo(a->host(kDados41)), antes41);
        QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s), QByteArray("cliente 4.1"));
        QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL.dll"_s), QByteArray("libmySQL 5.7.38\r\n"));
        QVERIFY(a->existe(u"C:\\Nortavo\\requisitos\\vcredist_x86.exe"_s));
        QVERIFY(a->modulos->dmUtils->verificaVisualCInstalado());
        QVERIFY(
            log(*a).contains(u"Executando o arquivo \"c:\\nortavo\\dwd\\MySQL57\\MySQ57.bat\""_s));

        // The 2019 postal-code tables, into the server that now runs.
        const QString cepAntes =
            consulta(mundo, u"select count(*) from nortavo_loja.tabcependereco"_s);
        QCOMPARE(cepAntes, u"1"_s);
        erro.clear();
        QVERIFY2(atu.novasTabelasCEP(erro), qPrintable(erro));
        QCOMPARE(a->servicosDaMaquina->state("MySQL57"), 4);
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            QCOMPARE(consulta(mundo, u"select count(*) from %1.tabcependereco"_s.arg(banco)),
                     u"4"_s);
            QCOMPARE(consulta(mundo,
                              u"select NOME from %1.tabcepbairro where CODBAIRRO = 3"_s.arg(banco)),
                     u"Savassi"_s);
            QCOMPARE(consulta(mundo, u"select count(*) from %1.tabprecos"_s.arg(banco)), u"1"_s);
        }
        QCOMPARE(conteudo(a->host(kDados41)), antes41);
        const QString l = log(*a);
        QVERIFY(l.contains(u"serviço MySQL parado"_s));
        QVERIFY(
            l.contains(u"copiada nova tabcependereco para o banco de dados \"nortavo_matriz\""_s));
        QVERIFY(l.contains(u"troca de tabelas de CEP concluída"_s));
        QVERIFY(atu.gDetalhes.contains(u"troca de tabelas de CEP concluída"_s));
    }

    // Failures before anything is installed: the stage ends with the
    // system's or the stage's words, the old data folder untouched.
    void falhas_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("texto");
        QTest::newRow("dll da tentativa anterior")
            << u"dll"_s << u"Não é possível criar um arquivo já existente."_s;
        QTest::newRow("pasta MySQL Server 5.7 existente")
            << u"pasta"_s << u"Não é possível criar um arquivo já existente."_s;
        QTest::newRow("32 bits, pasta MySQL Server 5.7 existente")
            << u"pasta32"_s << u"Não é possível criar um arquivo já existente."_s;
        QTest::newRow("pacote sem uma entrada")
            << u"pacote"_s
            << u"Falha na atualização, foram realizadas 30 verificações e a quantidade de arquivos do diretório \"c:\\nortavo\\dwd\\MySQL57\" está incorreta."_s;
    }

    void falhas() {
        QFETCH(QString, caso);
        QFETCH(QString, texto);
        QTemporaryDir maquina;
        gravaArquivo(maquina.path() + u"/machine.ini"_s,
                     caso == u"pasta32"_s
                         ? "[system]\ncomputer_name=SERVIDOR\nwindows64=0\nlocale=pt_BR\n"
                         : "[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n");
        gravaArquivo(maquina.path() + u"/drive_c/Nortavo/Atualizador.ini"_s,
                     (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url() + u"\r\n"_s).toUtf8());
        gravaArquivo(
            maquina.path() +
                u"/drive_c/Program Files (x86)/MySQL/MySQL Server 4.1/data/nortavo_loja/tabver.MYD"_s,
            "dados");
        auto a = ambiente(maquina.path(), false);
        a->escreve(u"C:\\Nortavo\\libmySQL.dll"_s, "cliente 4.1");
        if (caso == u"dll"_s) a->escreve(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s, "anterior");
        if (caso == u"pasta"_s) a->escreve(kServidor57 + u"\\my.ini"_s, "antigo");
        const QString servidor32 = u"C:\\Program Files\\MySQL\\MySQL Server 5.7"_s;
        if (caso == u"pasta32"_s) a->escreve(servidor32 + u"\\my.ini"_s, "antigo");
        if (caso == u"pacote"_s) {
            // An entry the unpacked folder does not have: the archive's own folder.
            QProcess z;
            z.setWorkingDirectory(maquina.path());
            QDir().mkpath(maquina.path() + u"/MySQL57"_s);
            z.start(u"zip"_s, {u"-q"_s, pacote(), u"MySQL57/"_s});
            QVERIFY(z.waitForFinished());
        }
        const auto antes41 = conteudo(a->host(kDados41));

        QString erro;
        QVERIFY(!a->modulos->dmAtualizador->instalarMySQL57(erro));
        QCOMPARE(erro, texto);
        QVERIFY(log(*a).contains(texto));
        QCOMPARE(a->janela.textos[u"lblAtuMySQL57"_s], u"0/1"_s);
        QCOMPARE(conteudo(a->host(kDados41)), antes41);
        if (caso == u"dll"_s) {
            QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL.dll"_s), QByteArray("cliente 4.1"));
            QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s), QByteArray("anterior"));
        }
        if (caso == u"pasta"_s) QCOMPARE(a->le(kServidor57 + u"\\my.ini"_s), QByteArray("antigo"));
        if (caso == u"pacote"_s) QCOMPARE(a->relogio.dormidoMs(), 60000);
        // On 32-bit Windows the package's settings point at Program Files.
        const QString ini = u"C:\\Nortavo\\dwd\\MySQL57\\MySQL Server 5.7\\my.ini"_s;
        auto& utils = *a->modulos->dmUtils;
        if (caso == u"pasta32"_s) {
            QCOMPARE(a->le(servidor32 + u"\\my.ini"_s), QByteArray("antigo"));
            QCOMPARE(utils.getFromConfig(u"mysqld"_s, u"basedir"_s, ini), u'"' + servidor32 + u'"');
            QCOMPARE(utils.getFromConfig(u"mysqld"_s, u"datadir"_s, ini),
                     u'"' + servidor32 + u"\\data\""_s);
            QCOMPARE(utils.getFromConfig(u"mysqld"_s, u"secure-file-priv"_s, ini),
                     u'"' + servidor32 + u"\\uploads\""_s);
            QVERIFY(log(*a).contains(
                u"Alterando o valor da tag \"datadir\" do arquivo \"c:\\nortavo\\dwd\\MySQL57\\MySQL Server 5.7\\my.ini\" para \"C:\\Program Files\\MySQL\\MySQL Server 5.7\\data\"."_s));
        } else if (caso == u"pasta"_s) {
            QCOMPARE(utils.getFromConfig(u"mysqld"_s, u"basedir"_s, ini),
                     u"\"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\""_s);
        }
    }
};

QTEST_MAIN(TstAtualizacaoMySQL57)
#include "tst_atualizacao_mysql57.moc"
