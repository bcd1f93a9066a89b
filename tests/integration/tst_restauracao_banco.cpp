// Restores on real parts: machines with a MariaDB server whose company
// databases keep MyISAM and InnoDB tables, the vendor's folder on a loopback
// HTTP server, and the program itself on a virtual display. What counts is
// what the administrator finds afterwards: every table as before the update,
// and the next start of the updater offering the update again.
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "processo_teste.h"
#include "restore/restauracao.h"
#include "run/atualizacao.h"
#include "services/dm_serv_monitor.h"
#include "tela_virtual.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaRoot = u"K71m58T42w93"_s;
const QString kPastaDados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;

// Runs the client as root and returns one string per row, with tabs between columns and no header.
// A failed query only warns and still returns its text, so the caller's comparison is what fails
// the test.
QStringList consulta(const QString& socket, const QString& sql) {
    const Saida s = roda(u"mariadb"_s, {u"--no-defaults"_s, u"--socket="_s + socket, u"-uroot"_s,
                                        u"-p"_s + kSenhaRoot, u"-N"_s, u"-B"_s, u"-e"_s, sql});
    if (!s.ok) qWarning("%s", qPrintable(s.texto));
    return s.texto.split(u'\n', Qt::SkipEmptyParts);
}

// CHECKSUM TABLE of every table of the company databases, with its engine:
// "banco.tabela" -> "engine sum".
QMap<QString, QString> somasDasTabelas(const QString& socket) {
    // CHECKSUM TABLE does not tell the engine, so a first query keeps it by table name for the
    // second pass to join.
    QMap<QString, QString> motores;
    for (const QString& linha :
         consulta(socket,
                  u"select concat(table_schema, '.', table_name), engine from "
                  u"information_schema.tables where table_schema like 'nortavo%' and "
                  u"table_type = 'BASE TABLE' order by 1"_s)) {
        const QStringList c = linha.split(u'\t');
        motores[c.value(0)] = c.value(1);
    }
    QMap<QString, QString> somas;
    // With no tables the joined list would be empty and the checksum statement a syntax error.
    if (motores.isEmpty()) return somas;
    for (const QString& linha :
         consulta(socket, u"checksum table "_s + motores.keys().join(u", "_s))) {
        const QStringList c = linha.split(u'\t');
        // A row "nortavo_loja.tabcaixa<tab>123" under InnoDB is kept as "InnoDB 123", so a table
        // that came back with the same rows but another engine still compares as different.
        if (c.size() == 2) somas[c[0]] = motores.value(c[0]) + u' ' + c[1];
    }
    return somas;
}

// InnoDB tables beside the suite's MyISAM ones, in each company database.
const QString kTabelasInnoDB =
    u"create table tabcaixa (ID int primary key, VALOR decimal(12,2)) engine=InnoDB;"
    u"insert into tabcaixa values (1, 10.50), (2, 99.90);"
    u"create table tabmovimento (ID int auto_increment primary key, DESCR varchar(50)) "
    u"engine=InnoDB;"
    u"insert into tabmovimento (DESCR) values ('abertura'), ('venda'), ('sangria');"
    u"create table tabantiga (ID int primary key) engine=InnoDB;"
    u"insert into tabantiga values (7);"_s;

// After the backup: InnoDB tables dropped, rebuilt, altered and filled.
const QString kMudancasInnoDB =
    u"drop table nortavo_loja.tabantiga;"
    u"optimize table nortavo_loja.tabmovimento;"
    u"alter table nortavo_matriz.tabcaixa add column OBS varchar(10), force;"
    u"insert into nortavo_matriz.tabmovimento (DESCR) values ('depois');"
    u"create table nortavo_matriz.tabnova (ID int primary key);"_s;

QString socket(const MundoDeTeste& m) {
    return m.raiz() + u"/run/mysql.sock"_s;
}

// Makes a new set of modules over the same machine root. Destroying one and making another stands
// for closing the program and starting it again: only the files and the server's data carry over.
std::unique_ptr<Ambiente> ambiente(const MundoDeTeste& m) {
    Ambiente::Opcoes o;
    o.raizExistente = m.raiz();
    o.servicosReais = true;
    o.relogioReal = true;
    return std::make_unique<Ambiente>(o);
}

// Latin-1 agrees with code page 1252 outside bytes 0x80 to 0x9F, so accented letters in the log
// compare correctly with the literals here.
QString log(Ambiente& a) {
    return QString::fromLatin1(
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
}

}  // namespace

class TstRestauracaoBanco : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;
    TelaVirtual tela;
    QString display;

    // A QCOMPARE that fails in here marks the test as failed but returns only from this helper;
    // the calling test goes on. It runs both before the update and after the restore, so the same
    // two labels must come out each time.
    static void verifica(Ambiente& a) {
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        a.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.modulos->dmAtualizador->tmrVerificandoTimer();
        QCOMPARE(a.janela.textos.value(u"lblStatus"_s), u"Nova versão disponível: "_s);
        QCOMPARE(a.janela.textos.value(u"lblVersaoAtual"_s), u"Versão atual: 25.01.000"_s);
    }

    // Overrides any display or Qt platform inherited from the caller, so that the program's window
    // opens on the virtual display, where xdotool, given the same environment, can find it.
    QProcessEnvironment ambienteDoPrograma() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        return env;
    }

    // The program on the machine, asked to restore; the administrator
    // presses Enter once the log of that start tells the end. Its exit code.
    int restauraComOPrograma(const MundoDeTeste& m, const QStringList& argumentos,
                             const QString& fimNoLog) {
        const QString logs = m.raiz() + u"/drive_c/Nortavo/logs/atualizador"_s;
        // Taken before the start, so that the log of an earlier start, which may already hold the
        // awaited text, is not mistaken for this one.
        const QStringList antes = QDir(logs).entryList(QDir::Files);
        QProcess programa;
        programa.setProcessEnvironment(ambienteDoPrograma());
        programa.start(m.raiz() + u"/drive_c/Nortavo/Atualizador.exe"_s,
                       QStringList{u"/restaurar"_s} + argumentos);
        // Negative results are failures of the drill and not exit codes: -1 the program did not
        // start, -2 the awaited text never reached the log, -3 the window did not close after the
        // key, -4 the program crashed.
        if (!programa.waitForStarted()) return -1;
        const auto logDestaVez = [&] {
            // Newest first, less the names seen before. While there is no new log, value(0) is
            // empty, the path is the folder itself, opening it fails and the result is an empty
            // text, so the loop below just tries again.
            QStringList novos = QDir(logs).entryList(QDir::Files, QDir::Time);
            for (const QString& velho : antes) novos.removeAll(velho);
            QFile f(logs + u'/' + novos.value(0));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        };
        bool chegou = false;
        // 1200 turns of 100 ms give the program about two minutes, plus the time spent reading the
        // log.
        for (int i = 0; i < 1200 && !chegou; ++i) {
            chegou = logDestaVez().contains(fimNoLog);
            if (!chegou) QTest::qWait(100);
        }
        if (!chegou) {
            qWarning("%s", qPrintable(logDestaVez()));
            programa.kill();
            programa.waitForFinished(5000);
            return -2;
        }
        // The line can be in the log before the window is ready to take a key.
        QTest::qWait(500);
        QProcess tecla;
        tecla.setProcessEnvironment(ambienteDoPrograma());
        // The "%1" is for xdotool, not for QString::arg: it means the first window found by the
        // search, whose title must begin with the given text.
        tecla.start(u"xdotool"_s, {u"search"_s, u"--name"_s, u"^Atualização de Sistema"_s, u"key"_s,
                                   u"--window"_s, u"%1"_s, u"Return"_s});
        tecla.waitForFinished(10000);
        if (!programa.waitForFinished(20000)) {
            programa.kill();
            programa.waitForFinished(5000);
            return -3;
        }
        // After a crash exitCode() has no meaning, so it must not be passed on as the program's
        // answer.
        return programa.exitStatus() == QProcess::NormalExit ? programa.exitCode() : -4;
    }

private slots:
    void initTestCase() {
        // The vendor's folder with the 5.7 server's package, for the upgrade.
        for (const QString& script : {u"vendedor.sh"_s, u"pacotes_vendedor.sh"_s}) {
            const Saida s = roda(
                u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/") + script, vendedor.path()});
            QVERIFY2(s.ok, qPrintable(s.texto));
        }
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        const QString semTela = tela.inicia();
        QVERIFY2(semTela.isEmpty(), qPrintable(semTela));
        display = tela.display();
    }

    // The drill: an update that fails in its scripts stage (one database went
    // through its scripts, the other was refused), more InnoDB changes made
    // afterwards, then a restore of the newest backup: every table is back
    // with its checksum from before the update, those made since are gone,
    // and the next start offers the update again.
    void restauraDepoisDeFalhaNosScripts() {
        MundoDeTeste mundo({u"--url"_s, servidor->url()});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            QVERIFY(mundo.sql(kTabelasInnoDB, banco));
        }
        auto a = ambiente(mundo);
        verifica(*a);
        const QMap<QString, QString> antes = somasDasTabelas(socket(mundo));
        QCOMPARE(antes.value(u"nortavo_loja.tabcaixa"_s).section(u' ', 0, 0), u"InnoDB"_s);
        QCOMPARE(antes.value(u"nortavo_loja.tabver"_s).section(u' ', 0, 0), u"MyISAM"_s);
        QVERIFY(
            mundo.sql(u"revoke all privileges, grant option from 'nortavo'@'%';"
                      u"grant all privileges on nortavo_loja.* to 'nortavo'@'%';"
                      u"grant reload on *.* to 'nortavo'@'%';"
                      u"flush privileges;"_s));

        executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));
        QCOMPARE(a->janela.textos.value(u"memErros"_s).section(u"\r\n"_s, 0, 0),
                 u"Falha na execução dos scripts da atualização."_s);
        // The scripts made an InnoDB table and a procedure in the first database.
        QCOMPARE(consulta(socket(mundo),
                          u"select engine from information_schema.tables where table_schema = "
                          u"'nortavo_loja' and table_name = 'tabfidelidade'"_s),
                 QStringList{u"InnoDB"_s});
        QVERIFY(mundo.sql(kMudancasInnoDB));
        a->escreve(u"C:\\Nortavo\\atualizacao_em_andamento.json"_s, "{}");
        // A program the update could not install, kept for the next start.
        a->escreve(u"C:\\Nortavo\\pendentes\\pendentes.txt"_s,
                   "Vendix.zip|Vendix.exe|c:\\nortavo\\Vendix.exe|em uso\r\n");
        a->escreve(u"C:\\Nortavo\\pendentes\\Vendix.exe"_s, "vendix da atualização");
        a.reset();

        auto r = ambiente(mundo);
        QVERIFY(preparaRestauracao(*r->modulos));
        const bool restaurado = executaRestauracao(*r->modulos, {true, QString(), true});
        QVERIFY2(restaurado, qPrintable(r->janela.textos.value(u"memErros"_s) + u"\n"_s + log(*r)));
        QCOMPARE(r->janela.textos.value(u"lblOk"_s), u"Backup restaurado"_s);
        QCOMPARE(r->janela.paginas.value(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
        QCOMPARE(r->janela.paginas.value(u"ntbBottom"_s), u"pageAtualizado"_s);
        QVERIFY(!r->janela.ocupada);
        QVERIFY(!r->existe(u"C:\\Nortavo\\atualizacao_em_andamento.json"_s));
        QVERIFY(log(*r).contains(u"Backup restaurado."_s));
        // The update's pending program is not installed over the backup, and
        // the page says so.
        QVERIFY(!r->existe(u"C:\\Nortavo\\pendentes"_s));
        const QString pendentes =
            u"Os arquivos que a atualização deixou pendentes em \"C:\\Nortavo\\pendentes\" não foram instalados sobre o backup restaurado e foram excluídos."_s;
        QCOMPARE(r->janela.textos.value(u"memErros"_s).split(u"\r\n"_s),
                 (QStringList{u"Backup restaurado."_s, pendentes}));
        QVERIFY(log(*r).contains(pendentes));
        QVERIFY(!r->existe(u"C:\\Nortavo\\restauracao_em_andamento.json"_s));

        QCOMPARE(somasDasTabelas(socket(mundo)), antes);
        QCOMPARE(consulta(socket(mundo),
                          u"select count(*) from information_schema.routines "
                          u"where routine_schema like 'nortavo%'"_s),
                 QStringList{u"0"_s});
        r.reset();

        auto proxima = ambiente(mundo);
        verifica(*proxima);
        QVERIFY(!proxima->existe(u"C:\\Nortavo\\Vendix.exe"_s));
    }

    // The program itself: exit code 0 after a restore of a named backup, 1
    // when the backup does not exist, which stops nothing.
    void codigoDeSaidaDoPrograma() {
        MundoDeTeste mundo({u"--exe"_s, QStringLiteral(PASTA_BIN "/Atualizador.exe")});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        QVERIFY(mundo.sql(kTabelasInnoDB, u"nortavo_loja"_s));
        const QMap<QString, QString> antes = somasDasTabelas(socket(mundo));

        // The backup stage, with the server stopped as the run stops it.
        QString nome;
        {
            auto a = ambiente(mundo);
            auto& atu = *a->modulos->dmAtualizador;
            atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
            atu.gPastaData = kPastaDados;
            // No update runs in this test, so the values the backup stage reads from the module
            // are set by hand.
            atu.gUltimaVersaoAntesAtualizacao = 2501000;
            atu.cdsBanco.recria();
            atu.cdsBanco.append({u"nortavo_loja"_s, 1, QString()});
            atu.cdsBanco.append({u"nortavo_matriz"_s, 2, QString()});
            QString erro;
            QVERIFY2(atu.executaServicoShell(0, 30, u"MySQL57"_s, erro), qPrintable(erro));
            // The files are copied only once the service is seen stopped, since a running server
            // may still be writing to them.
            QTRY_VERIFY_WITH_TIMEOUT(a->modulos->dmServMonitor->servicoParado(u"MySQL57"_s), 60000);
            QVERIFY2(atu.executarBackupNortavo(erro), qPrintable(erro));
            QVERIFY2(atu.executaServicoShell(1, 30, u"MySQL57"_s, erro), qPrintable(erro));
            const QStringList zips =
                QDir(a->host(u"C:\\Nortavo\\backup"_s)).entryList({u"*.zip"_s}, QDir::Files);
            QCOMPARE(zips.size(), 1);
            // The program takes the backup's name without its extension, so the four characters of
            // ".zip" are cut.
            nome = zips[0].chopped(4);
        }
        // The InnoDB tables exist only in nortavo_loja here, so just the statements naming that
        // database are kept: the drop and the optimize. The delete adds a change to a MyISAM
        // table.
        QVERIFY(mundo.sql(kMudancasInnoDB.split(u';').filter(u"nortavo_loja"_s).join(u';') +
                          u";delete from nortavo_loja.tabver;"_s));
        // Without a real difference at this point, the comparison after the restore would prove
        // nothing.
        QVERIFY(somasDasTabelas(socket(mundo)) != antes);

        QCOMPARE(restauraComOPrograma(mundo, {nome}, u"Backup restaurado."_s), 0);
        QCOMPARE(somasDasTabelas(socket(mundo)), antes);

        QCOMPARE(restauraComOPrograma(mundo, {u"v2501000_01012020_000000"_s},
                                      u"Nada foi parado nem substituído."_s),
                 1);
        // The server still answers, which shows that the refused restore did not leave it stopped.
        QVERIFY(roda(u"mariadb-admin"_s,
                     {u"--no-defaults"_s, u"--socket="_s + socket(mundo), u"ping"_s})
                    .ok);
        QCOMPARE(somasDasTabelas(socket(mundo)), antes);
    }

    // An old installation on the 4.1 server, updated with the upgrade to
    // 5.7, then restored from its backup (the newest, made before the
    // update): the old service "MySQL" runs on the old data folder with every
    // table as before, the upgrade's server and its service "MySQL57" are
    // gone, the old client library is back under its name, the page says so,
    // and the next start verifies on the old server and offers the update as
    // it did before.
    void restauraBackupDoServidor41() {
        MundoDeTeste mundo({u"--url"_s, servidor->url(), u"--mysql-version"_s, u"4.1.29"_s,
                            u"--installed-version"_s, u"30904"_s});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        const auto ambiente41 = [&] {
            Ambiente::Opcoes o;
            o.raizExistente = mundo.raiz();
            o.servicosReais = true;
            o.relogioReal = true;
            o.processosReais = true;
            return std::make_unique<Ambiente>(o);
        };
        const QString servidor57 = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"_s;
        const auto versao = [&] { return consulta(socket(mundo), u"select version()"_s).value(0); };
        auto a = ambiente41();
        a->escreve(u"C:\\Nortavo\\libmySQL.dll"_s, "cliente 4.1");
        const auto verifica41 = [&](Ambiente& x) {
            QDir().mkpath(x.host(u"C:\\Nortavo\\dwd"_s));
            x.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
            x.modulos->dmAtualizador->tmrVerificandoTimer();
            QCOMPARE(x.janela.textos.value(u"lblStatus"_s), u"Nova versão disponível: "_s);
            QCOMPARE(x.modulos->dmAtualizador->gUltimaVersaoAntesAtualizacao, 30904);
        };
        verifica41(*a);
        QVERIFY(versao().startsWith(u"4.1.29"_s));
        const QMap<QString, QString> antes = somasDasTabelas(socket(mundo));

        executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));
        QVERIFY2(a->janela.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(a->janela.textos.value(u"memErros"_s) + u"\n"_s + log(*a)));
        QCOMPARE(versao(), u"5.7.38-log"_s);
        QVERIFY(a->existe(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s));
        a.reset();

        auto r = ambiente41();
        QVERIFY(preparaRestauracao(*r->modulos));
        QVERIFY2(executaRestauracao(*r->modulos, {true, QString(), true}),
                 qPrintable(r->janela.textos.value(u"memErros"_s) + u"\n"_s + log(*r)));
        QVERIFY2(
            r->janela.textos.value(u"memErros"_s)
                .contains(
                    u"O MySQL 5.7 instalado pela atualização foi removido; o serviço \"MySQL\" voltou a ser o servidor de banco de dados."_s),
            qPrintable(r->janela.textos.value(u"memErros"_s)));
        auto& servicos = *r->servicosDaMaquina;
        QCOMPARE(servicos.state("MySQL"), int(plat::kServiceRunning));
        QCOMPARE(servicos.state("MySQL57"), int(plat::kServiceMissing));
        QVERIFY(!r->existe(servidor57));
        QCOMPARE(r->le(u"C:\\Nortavo\\libmySQL.dll"_s), QByteArray("cliente 4.1"));
        QVERIFY(!r->existe(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s));
        QVERIFY(!r->existe(u"C:\\Nortavo\\restauracao_em_andamento.json"_s));
        QVERIFY(versao().startsWith(u"4.1.29"_s));
        QCOMPARE(somasDasTabelas(socket(mundo)), antes);
        r.reset();

        auto proxima = ambiente41();
        verifica41(*proxima);
        QVERIFY(versao().startsWith(u"4.1.29"_s));
    }
};

// The test process itself needs no display; only the program it starts has a window.
QTEST_GUILESS_MAIN(TstRestauracaoBanco)
#include "tst_restauracao_banco.moc"
