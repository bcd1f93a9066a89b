// The database server's upgrade and the postal-code tables on real parts: an
// old installation built by the world builder (a 4.1.29-reporting MariaDB as
// the service "MySQL", two company databases at 30904), the vendor's packages
// made by our script and served on loopback. A failed upgrade leaves the old
// installation as it was, with its server started again.
#include <QCryptographicHash>
#include <QtTest>

#include "ambiente.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "disco_cheio.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDados41 = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 4.1\\data"_s;
const QString kServidor57 = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"_s;
const QString kSenha = u"K71m58T42w93"_s;
const QString kReiniciado =
    u"O serviço \"MySQL\" do MySQL 4.1 foi iniciado novamente, com os bancos de dados como estavam antes da atualização."_s;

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

    // The stage's modules as the verification leaves them on the old
    // installation: the company databases, the old server's data folder and
    // the connection's account.
    std::unique_ptr<Ambiente> ambiente(const QString& raiz, bool real,
                                       const QString& dados41 = kDados41) {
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
        atu.gPastaData = dados41 + u'\\';
        atu.gUltimaVersaoAntesAtualizacao = 30904;
        auto& conexao = a->modulos->DM->FDConnection;
        conexao.Params[u"User_Name"_s] = u"nortavo"_s;
        conexao.Params[u"Password"_s] = kSenha;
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
        const QString ini = kServidor57 + u"\\my.ini"_s;
        QCOMPARE(a->modulos->dmUtils->getFromConfig(u"mysqld"_s, u"datadir"_s, ini),
                 u'"' + kServidor57 + u"\\data\""_s);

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

    // A postal-code table that cannot be copied, on a disk that is full for
    // real: every company database keeps its old tables, file for file, and
    // the server started again answers from them.
    void cepComDiscoCheio() {
        MundoDeTeste mundo({u"--url"_s, servidor->url(), u"--mysql-version"_s, u"4.1.29"_s,
                            u"--installed-version"_s, u"30904"_s, u"--no-start"_s});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        auto a = ambiente(mundo.raiz(), true);
        // nortavo_matriz, the second database, on a small disk of its own
        // with room for three more small files.
        const QString pasta = a->host(kDados41 + u"\\nortavo_matriz"_s);
        const QString fora = pasta + u".fora"_s;
        QVERIFY(QDir().rename(pasta, fora));
        qint64 tamanho = 0;
        for (const QFileInfo& f : QDir(fora).entryInfoList(QDir::Files)) tamanho += f.size();
        DiscoCheio disco(pasta, int(tamanho / 1024) + 1024);
        if (!disco.montado()) {
            QDir().rename(fora, pasta);
            QSKIP(qPrintable(u"tmpfs: "_s + disco.erro()));
        }
        for (const QFileInfo& f : QDir(fora).entryInfoList(QDir::Files)) {
            QVERIFY(QFile::copy(f.filePath(), pasta + u'/' + f.fileName()));
        }
        QVERIFY(QDir(fora).removeRecursively());
        disco.enche(3 * 4096);
        const auto tabelasCep = [&] {
            QMap<QString, QByteArray> m;
            const auto tudo = conteudo(a->host(kDados41));
            for (auto it = tudo.cbegin(); it != tudo.cend(); ++it) {
                if (it.key().contains(u"/tabcep"_s)) m.insert(it.key(), it.value());
            }
            return m;
        };
        const auto antes = tabelasCep();
        QCOMPARE(antes.size(), 24);

        QString erro;
        QVERIFY(!a->modulos->dmAtualizador->novasTabelasCEP(erro));
        const QStringList linhas = erro.split(u"\r\n"_s);
        QVERIFY2(
            linhas.value(0).startsWith(
                u"Falha na troca das tabelas de CEP do banco de dados \"nortavo_matriz\": não foi possível copiar o arquivo \"c:\\nortavo\\dwd\\tabcep"_s),
            qPrintable(erro));
        QCOMPARE(linhas.mid(1),
                 (QStringList{
                     u"As tabelas de CEP anteriores foram mantidas em todos os bancos de dados."_s,
                     u"O serviço MySQL foi iniciado novamente."_s}));
        QVERIFY(log(*a).contains(
            u"copiada nova tabcepestado para o banco de dados \"nortavo_loja\""_s));
        QCOMPARE(tabelasCep(), antes);
        QCOMPARE(a->servicosDaMaquina->state("MySQL"), int(plat::kServiceRunning));
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            QCOMPARE(consulta(mundo, u"select count(*) from %1.tabcependereco"_s.arg(banco)),
                     u"1"_s);
            QCOMPARE(consulta(mundo,
                              u"select NOME from %1.tabcepbairro where CODBAIRRO = 1"_s.arg(banco)),
                     u"Sé"_s);
        }
        QCOMPARE(disco.conteudo().filter(u".anterior"_s), QStringList{});
    }

    // Failures of the stage, each ended with what it changed put back and
    // the old server's service started again: the conditions checked before
    // anything is downloaded, a package that does not unpack whole or lacks
    // an entry, and an initialisation that never completes after the server
    // folder was moved and the client library swapped.
    void falhas_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<bool>("x64");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("alterou");  // the machine was changed before the failure
        QTest::newRow("dll da tentativa anterior")
            << u"dll"_s << true
            << u"Falha na atualização do MySQL, o arquivo \"c:\\nortavo\\libmySQL_mysql41.dll\" já existe, deixado por uma tentativa anterior, e a \"libmySQL.dll\" atual não pode ser guardada com esse nome. Confira qual das duas é a biblioteca do MySQL 4.1, deixe-a como \"libmySQL.dll\", retire a outra da pasta \"c:\\nortavo\" e execute o atualizador novamente."_s
            << false;
        QTest::newRow("pasta MySQL Server 5.7 existente")
            << u"pasta"_s << true
            << u"Falha na atualização do MySQL, o diretório \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\" já existe, deixado por uma instalação anterior. Renomeie-o ou remova-o e execute o atualizador novamente."_s
            << false;
        QTest::newRow("32 bits, pasta MySQL Server 5.7 existente")
            << u"pasta"_s << false
            << u"Falha na atualização do MySQL, o diretório \"C:\\Program Files\\MySQL\\MySQL Server 5.7\" já existe, deixado por uma instalação anterior. Renomeie-o ou remova-o e execute o atualizador novamente."_s
            << false;
        QTest::newRow("banco fora da pasta data")
            << u"banco"_s << true
            << u"Falha na atualização do MySQL, não foi encontrada a pasta do banco de dados \"nortavo_matriz\" em \"C:\\Program Files (x86)\\MySQL\\MySQL Server 4.1\\data\\\"."_s
            << false;
        QTest::newRow("pacote sem uma entrada")
            << u"pacote"_s << true
            << u"Falha na atualização, foram realizadas 30 verificações e a quantidade de arquivos do diretório \"c:\\nortavo\\dwd\\MySQL57\" está incorreta."_s
            << false;
        QTest::newRow("pacote sem o MySQ57.bat")
            << u"semBat"_s << true
            << u"Falha na atualização, o pacote \"MySQL57.zip\" não contém \"MySQ57.bat\"."_s
            << false;
        QTest::newRow("inicialização não termina")
            << u"inicializacao"_s << true
            << u"Falha na atualização, foram realizadas 30 verificações e o MySQL 5.7 não terminou de gerar seus arquivos."_s
            << true;
        QTest::newRow("32 bits, inicialização não termina")
            << u"inicializacao"_s << false
            << u"Falha na atualização, foram realizadas 30 verificações e o MySQL 5.7 não terminou de gerar seus arquivos."_s
            << true;
    }

    void falhas() {
        QFETCH(QString, caso);
        QFETCH(bool, x64);
        QFETCH(QString, texto);
        QFETCH(bool, alterou);
        QTemporaryDir maquina;
        gravaArquivo(maquina.path() + u"/machine.ini"_s,
                     x64 ? "[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n"
                         : "[system]\ncomputer_name=SERVIDOR\nwindows64=0\nlocale=pt_BR\n");
        gravaArquivo(maquina.path() + u"/drive_c/Nortavo/Atualizador.ini"_s,
                     (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url() + u"\r\n"_s).toUtf8());
        const QString pastaMySQL =
            x64 ? u"C:\\Program Files (x86)\\MySQL"_s : u"C:\\Program Files\\MySQL"_s;
        const QString dados41 = pastaMySQL + u"\\MySQL Server 4.1\\data"_s;
        const QString servidor57 = pastaMySQL + u"\\MySQL Server 5.7"_s;
        auto a = ambiente(maquina.path(), false, dados41);
        a->escreve(dados41 + u"\\nortavo_loja\\tabver.MYD"_s, "dados da loja");
        if (caso != u"banco"_s) a->escreve(dados41 + u"\\nortavo_matriz\\tabver.MYD"_s, "dados");
        a->servicosFalsos.instala("MySQL", plat::kServiceStopped);
        a->escreve(u"C:\\Nortavo\\libmySQL.dll"_s, "cliente 4.1");
        if (caso == u"dll"_s) a->escreve(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s, "anterior");
        if (caso == u"pasta"_s) a->escreve(servidor57 + u"\\my.ini"_s, "antigo");
        if (caso == u"pacote"_s) {
            // An entry the unpacked folder does not have: the archive's own folder.
            QProcess z;
            z.setWorkingDirectory(maquina.path());
            QDir().mkpath(maquina.path() + u"/MySQL57"_s);
            z.start(u"zip"_s, {u"-q"_s, pacote(), u"MySQL57/"_s});
            QVERIFY(z.waitForFinished());
        }
        if (caso == u"semBat"_s) {
            QCOMPARE(
                QProcess::execute(u"zip"_s, {u"-q"_s, u"-d"_s, pacote(), u"MySQL57/MySQ57.bat"_s}),
                0);
        }
        // A server whose initialisation fails at once. Until the stage gives
        // up, the server is in place with its settings and the client library
        // is the new one (last seen while the server folder is there).
        if (caso == u"inicializacao"_s) {
            QTemporaryDir tmp;
            gravaArquivo(tmp.path() + u"/MySQL57/MySQ57.bat"_s, "exit 1\n");
            QProcess z;
            z.setWorkingDirectory(tmp.path());
            z.start(u"zip"_s, {u"-q"_s, pacote(), u"MySQL57/MySQ57.bat"_s});
            QVERIFY(z.waitForFinished());
            QCOMPARE(z.exitCode(), 0);
        }
        QString datadirNaEspera;
        QByteArray dllNaEspera;
        a->janela.aoProcessar = [&] {
            const QString ini = servidor57 + u"\\my.ini"_s;
            if (!a->existe(servidor57 + u"\\bin"_s)) return;
            datadirNaEspera = a->modulos->dmUtils->getFromConfig(u"mysqld"_s, u"datadir"_s, ini);
            dllNaEspera = a->le(u"C:\\Nortavo\\libmySQL.dll"_s);
        };
        const auto antes41 = conteudo(a->host(dados41));

        QString erro;
        QVERIFY(!a->modulos->dmAtualizador->instalarMySQL57(erro));
        const QStringList linhas = erro.split(u"\r\n"_s);
        QCOMPARE(linhas.value(0), texto);
        QCOMPARE(
            linhas.mid(1),
            (QStringList{alterou ? u"As alterações da instalação do MySQL 5.7 foram desfeitas."_s
                                 : u"Nenhuma alteração foi feita no MySQL 4.1."_s,
                         kReiniciado}));
        QVERIFY(log(*a).contains(texto));
        QCOMPARE(a->janela.textos[u"lblAtuMySQL57"_s], u"0/1"_s);
        QCOMPARE(a->servicosFalsos.estadoAtual("MySQL"), plat::kServiceRunning);
        QCOMPARE(conteudo(a->host(dados41)), antes41);
        // The client library as it was, the server folder as it was.
        QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL.dll"_s), QByteArray("cliente 4.1"));
        QCOMPARE(a->existe(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s), caso == u"dll"_s);
        if (caso == u"pasta"_s) {
            QCOMPARE(a->le(servidor57 + u"\\my.ini"_s), QByteArray("antigo"));
        } else {
            QVERIFY(!a->existe(servidor57));
        }
        // The checks come before the download.
        if (!alterou && caso != u"pacote"_s && caso != u"semBat"_s) {
            QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\MySQL57.zip"_s));
        }
        // 30 waits of 2 seconds, then the few seconds the old service takes
        // to start again.
        if (caso == u"pacote"_s || caso == u"inicializacao"_s) {
            QVERIFY(a->relogio.dormidoMs() >= 60000 && a->relogio.dormidoMs() < 65000);
        }
        if (caso == u"inicializacao"_s) {
            // On 32-bit Windows the package's settings point at Program Files.
            QCOMPARE(datadirNaEspera, u'"' + servidor57 + u"\\data\""_s);
            QCOMPARE(dllNaEspera, QByteArray("libmySQL 5.7.38\r\n"));
        }
    }
};

QTEST_MAIN(TstAtualizacaoMySQL57)
#include "tst_atualizacao_mysql57.moc"
