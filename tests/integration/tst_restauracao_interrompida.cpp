// A restore that does not hold, on real parts: a machine with its MariaDB
// server, company databases with MyISAM and InnoDB tables, the vendor's
// folder on a loopback HTTP server and the program itself on a virtual
// display. The restore is cut by a real kill at each of its steps (for some
// rows with the database server killed too, as a power cut), or meets a
// backup whose server does not start or whose table does not open. What
// counts is what the administrator finds next: the installation either
// wholly restored or wholly as it was, never a mix; the server running; a
// page that says which; and a start after that verifying as before.
#include <signal.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "platform/text.h"
#include "processo_teste.h"
#include "restore/restauracao.h"
#include "services/dm_serv_monitor.h"
#include "tela_virtual.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaRoot = u"K71m58T42w93"_s;
const QString kPastaDados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;
const QString kRegistro = u"C:\\Nortavo\\restauracao_em_andamento.json"_s;

QStringList consulta(const QString& socket, const QString& sql) {
    const Saida s = roda(u"mariadb"_s, {u"--no-defaults"_s, u"--socket="_s + socket, u"-uroot"_s,
                                        u"-p"_s + kSenhaRoot, u"-N"_s, u"-B"_s, u"-e"_s, sql});
    if (!s.ok) qWarning("%s", qPrintable(s.texto));
    return s.texto.split(u'\n', Qt::SkipEmptyParts);
}

// CHECKSUM TABLE of every table of the company databases: "banco.tabela" -> sum.
QMap<QString, QString> somasDasTabelas(const QString& socket) {
    const QStringList tabelas =
        consulta(socket,
                 u"select concat(table_schema, '.', table_name) from information_schema.tables "
                 u"where table_schema like 'nortavo%' and table_type = 'BASE TABLE' order by 1"_s);
    QMap<QString, QString> somas;
    if (tabelas.isEmpty()) return somas;
    for (const QString& linha : consulta(socket, u"checksum table "_s + tabelas.join(u", "_s))) {
        const QStringList c = linha.split(u'\t');
        if (c.size() == 2) somas[c[0]] = c[1];
    }
    return somas;
}

bool servidorResponde(const QString& socket) {
    return roda(u"mariadb-admin"_s,
                {u"--no-defaults"_s, u"--socket="_s + socket, u"--connect-timeout=2"_s, u"ping"_s})
        .ok;
}

const QString kTabelasInnoDB =
    u"create table tabcaixa (ID int primary key, VALOR decimal(12,2)) engine=InnoDB;"
    u"insert into tabcaixa values (1, 10.50), (2, 99.90);"
    u"create table tabmovimento (ID int auto_increment primary key, DESCR varchar(50)) "
    u"engine=InnoDB;"
    u"insert into tabmovimento (DESCR) values ('abertura'), ('venda');"_s;

// What happened after the backup: MyISAM and InnoDB tables changed, one
// dropped, one made.
const QString kMudancas =
    u"insert into nortavo_loja.tabmovimento (DESCR) values ('depois');"
    u"update nortavo_loja.tabcaixa set VALOR = 1;"
    u"drop table nortavo_matriz.tabmovimento;"
    u"create table nortavo_matriz.tabnova (ID int primary key) engine=InnoDB;"
    u"insert into nortavo_loja.tabver (VER, ATU, BAIXADA, RESUMO, VERFORM) "
    u"values (2501000, 1, 1, 'outra', '25.01.000');"_s;

// Rebuilds one inner archive of a backup without the entries whose name
// holds one of `retirar` (comma separated), with the description's size of
// it made right: a backup that passes every check but does not hold.
bool retiraDoBackup(const QString& arquivo, const QString& interno, const QString& retirar) {
    const QString script =
        u"import sys, zipfile, io, json, shutil\n"
        u"a, interno, retirar = sys.argv[1], sys.argv[2], sys.argv[3].split(',')\n"
        u"with zipfile.ZipFile(a) as v:\n"
        u"    nomes = [e.filename for e in v.infolist()]\n"
        u"    dados = {n: v.read(n) for n in nomes}\n"
        u"buf = io.BytesIO()\n"
        u"with zipfile.ZipFile(io.BytesIO(dados[interno])) as iv, "
        u"zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as iz:\n"
        u"    for e in iv.infolist():\n"
        u"        if not any(r in e.filename for r in retirar): iz.writestr(e, "
        u"iv.read(e.filename))\n"
        u"dados[interno] = buf.getvalue()\n"
        u"d = json.loads(dados['backup.json'])\n"
        u"for x in d['arquivos']:\n"
        u"    if x['nome'] == interno: x['tamanho'] = len(dados[interno])\n"
        u"dados['backup.json'] = json.dumps(d).encode()\n"
        u"with zipfile.ZipFile(a + '.novo', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        u"    for n in nomes: z.writestr(n, dados[n])\n"
        u"shutil.move(a + '.novo', a)\n"_s;
    const Saida s = roda(u"python3"_s, {u"-c"_s, script, arquivo, interno, retirar});
    if (!s.ok) qWarning("%s", qPrintable(s.texto));
    return s.ok;
}

std::unique_ptr<Ambiente> ambiente(const MundoDeTeste& m) {
    Ambiente::Opcoes o;
    o.raizExistente = m.raiz();
    o.servicosReais = true;
    o.relogioReal = true;
    return std::make_unique<Ambiente>(o);
}

QString textoDoLog(const QString& arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return QString::fromStdString(
        plat::codePageToUtf8(std::string_view(b.constData(), b.size()), 1252));
}

// A machine whose update changed the databases after its backup.
struct Maquina {
    std::unique_ptr<MundoDeTeste> mundo;
    QString nome;                    // the backup's name
    QMap<QString, QString> backup;   // the tables as the backup holds them
    QMap<QString, QString> mudadas;  // as the update left them

    // The world's own stop first; then any server process of this machine
    // that outlived the killed program's starts, by its id.
    ~Maquina() {
        if (!mundo) return;
        const QString raiz = mundo->raiz();
        mundo.reset();
        for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile linha(u"/proc/"_s + pid + u"/cmdline"_s);
            if (pid.toInt() > 0 && linha.open(QIODevice::ReadOnly) &&
                QString::fromLocal8Bit(linha.readAll()).contains(raiz + u'/')) {
                ::kill(pid.toInt(), SIGKILL);
            }
        }
    }

    QString socket() const { return mundo->raiz() + u"/run/mysql.sock"_s; }
    QString host(const QString& relativo) const {
        return mundo->raiz() + u"/drive_c/"_s + relativo;
    }

    void prepara(const QString& url) {
        mundo = std::make_unique<MundoDeTeste>(
            QStringList{u"--exe"_s, QStringLiteral(PASTA_BIN "/Atualizador.exe"), u"--url"_s, url});
        QVERIFY2(mundo->ok(), qPrintable(mundo->erro()));
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            QVERIFY(mundo->sql(kTabelasInnoDB, banco));
        }
        backup = somasDasTabelas(socket());
        // The backup stage, with the server stopped as the run stops it.
        {
            auto a = ambiente(*mundo);
            auto& atu = *a->modulos->dmAtualizador;
            atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
            atu.gPastaData = kPastaDados;
            atu.gUltimaVersaoAntesAtualizacao = 2501000;
            atu.cdsBanco.recria();
            atu.cdsBanco.append({u"nortavo_loja"_s, 1, QString()});
            atu.cdsBanco.append({u"nortavo_matriz"_s, 2, QString()});
            QString erro;
            QVERIFY2(atu.executaServicoShell(0, 30, u"MySQL57"_s, erro), qPrintable(erro));
            QTRY_VERIFY_WITH_TIMEOUT(a->modulos->dmServMonitor->servicoParado(u"MySQL57"_s), 60000);
            QVERIFY2(atu.executarBackupNortavo(erro), qPrintable(erro));
            QVERIFY2(atu.executaServicoShell(1, 30, u"MySQL57"_s, erro), qPrintable(erro));
            const QStringList zips =
                QDir(a->host(u"C:\\Nortavo\\backup"_s)).entryList({u"*.zip"_s}, QDir::Files);
            QCOMPARE(zips.size(), 1);
            nome = zips[0].chopped(4);
        }
        QVERIFY(mundo->sql(kMudancas));
        mudadas = somasDasTabelas(socket());
        QVERIFY(mudadas != backup);
    }

    // No restore left half-done, nothing set aside left behind.
    void nadaPendente() const {
        QVERIFY(!QFile::exists(host(u"Nortavo/restauracao_em_andamento.json"_s)));
        QCOMPARE(QDir(host(u"Nortavo/backup"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{nome + u".zip"_s});
    }

    // A start after all that, in this process: it verifies and offers the
    // update, as before the update.
    void verificaComoAntes() const {
        auto a = ambiente(*mundo);
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        a->modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a->modulos->dmAtualizador->tmrVerificandoTimer();
        QCOMPARE(a->janela.textos.value(u"lblStatus"_s), u"Nova versão disponível: "_s);
        QCOMPARE(a->janela.textos.value(u"lblVersaoAtual"_s), u"Versão atual: 25.01.000"_s);
    }
};

}  // namespace

class TstRestauracaoInterrompida : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;
    TelaVirtual tela;
    QString display;

    // The program on the machine with `argumentos`, killed (SIGKILL) at once
    // when the log of this start shows `marca`, or left to run until it
    // shows `fim` and then ended as the administrator closes it. The log of
    // this start.
    QString rodaPrograma(const Maquina& m, const QStringList& argumentos, const QString& marca,
                         const QStringList& fins, bool* chegou = nullptr) {
        const QString logs = m.host(u"Nortavo/logs/atualizador"_s);
        // Each start's log is named after its second.
        QTest::qWait(1100);
        const QStringList antes = QDir(logs).entryList(QDir::Files);
        QProcess programa;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        programa.setProcessEnvironment(env);
        programa.setStandardOutputFile(QProcess::nullDevice());
        programa.start(m.host(u"Nortavo/Atualizador.exe"_s), argumentos);
        if (!programa.waitForStarted(10000)) return {};
        const auto logDestaVez = [&] {
            QStringList novos = QDir(logs).entryList(QDir::Files, QDir::Time);
            for (const QString& velho : antes) novos.removeAll(velho);
            return novos.isEmpty() ? QString() : textoDoLog(logs + u'/' + novos.first());
        };
        QElapsedTimer t;
        t.start();
        bool achou = false;
        QString log;
        while (!achou && t.elapsed() < 180000 && programa.state() != QProcess::NotRunning) {
            log = logDestaVez();
            if (!marca.isEmpty() && log.contains(marca)) {
                ::kill(static_cast<pid_t>(programa.processId()), SIGKILL);
                achou = true;
            }
            for (const QString& fim : fins) achou = achou || (!fim.isEmpty() && log.contains(fim));
            if (!achou) QTest::qWait(5);
        }
        if (!achou) qWarning("%s", qPrintable(u"never came to its end:\n"_s + log));
        programa.kill();
        programa.waitForFinished(10000);
        if (chegou) *chegou = achou;
        return logDestaVez();
    }

    void quedaDeEnergia(const Maquina& m) {
        QFile pid(m.mundo->raiz() + u"/run/MySQL57.pid"_s);
        if (pid.open(QIODevice::ReadOnly)) ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!servidorResponde(m.socket()), 20000);
    }

private slots:
    void initTestCase() {
        const Saida s =
            roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), vendedor.path()});
        QVERIFY2(s.ok, qPrintable(s.texto));
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        const QString semTela = tela.inicia();
        QVERIFY2(semTela.isEmpty(), qPrintable(semTela));
        display = tela.display();
    }

    // `Atualizador.exe /restaurar NOME` killed right after the log line of
    // one of its steps, then a normal start. That start either finishes the
    // restore (every table as the backup has it) or puts everything back
    // (every table as the update left it) and says how to restore again;
    // doing so then restores. Never a mix, never the record left behind.
    void cortadaEmCadaPasso_data() {
        QTest::addColumn<QString>("marca");
        QTest::addColumn<bool>("semEnergia");
        QTest::newRow("ao parar os serviços") << u"Parando o serviço: MySQL57"_s << false;
        QTest::newRow("ao retirar o InnoDB") << u"Retirando o arquivo do InnoDB"_s << true;
        QTest::newRow("ao colocar os bancos")
            << u"Restaurando \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\nortavo_matriz\"."_s
            << false;
        QTest::newRow("ao colocar os programas")
            << u"Restaurando \"c:\\nortavo\\Config.ini\"."_s << true;
        QTest::newRow("ao iniciar o servidor") << u"Executando o serviço: MySQL57"_s << false;
        QTest::newRow("ao verificar as tabelas") << u"tabelas restauradas abrem."_s << true;
        QTest::newRow("ao excluir o que saiu") << u"com o que a restauração substituiu."_s << false;
    }
    void cortadaEmCadaPasso() {
        QFETCH(QString, marca);
        QFETCH(bool, semEnergia);
        Maquina m;
        m.prepara(servidor->url());
        if (QTest::currentTestFailed()) return;

        bool cortou = false;
        const QString primeiro =
            rodaPrograma(m, {u"/restaurar"_s, m.nome}, marca, {u"Backup restaurado."_s}, &cortou);
        QVERIFY2(cortou && primeiro.contains(marca), qPrintable(primeiro));
        if (semEnergia) quedaDeEnergia(m);
        QFile registro(m.host(u"Nortavo/restauracao_em_andamento.json"_s));
        qInfo("cut with the record %s", registro.open(QIODevice::ReadOnly)
                                            ? qPrintable(QJsonDocument::fromJson(registro.readAll())
                                                             .object()
                                                             .value(u"fase"_s)
                                                             .toString())
                                            : "gone");

        const QString concluida = u"Ela foi concluída agora: o backup está restaurado."_s;
        const QString devolvida =
            u"Nada foi alterado: a instalação está como antes da restauração."_s;
        const QString semTroca =
            u"A restauração interrompida não chegou a substituir nada na instalação."_s;
        // A start that puts things back logs how to restore again last: it
        // is waited for, not the line before it.
        const QString deNovo = u"Para restaurar o backup, execute novamente: "_s;
        const QString segundo =
            rodaPrograma(m, {}, {}, {concluida, deNovo, u"Processando XML de atualização (Ok)"_s});
        QVERIFY2(servidorResponde(m.socket()), qPrintable(segundo));
        m.nadaPendente();
        const QMap<QString, QString> agora = somasDasTabelas(m.socket());
        if (segundo.contains(concluida)) {
            qInfo("the next start finished the restore");
            QCOMPARE(agora, m.backup);
        } else {
            QVERIFY2(segundo.contains(devolvida) || segundo.contains(semTroca),
                     qPrintable(segundo));
            qInfo("the next start put the installation back");
            QCOMPARE(agora, m.mudadas);
            if (segundo.contains(devolvida)) {
                QVERIFY(segundo.contains(deNovo + u"Atualizador.exe /restaurar "_s + m.nome));
            }
            // What the page tells: the restore again, which now holds.
            bool restaurou = false;
            const QString terceiro = rodaPrograma(m, {u"/restaurar"_s, m.nome}, {},
                                                  {u"Backup restaurado."_s}, &restaurou);
            QVERIFY2(restaurou, qPrintable(terceiro));
            QCOMPARE(somasDasTabelas(m.socket()), m.backup);
            m.nadaPendente();
        }
        m.verificaComoAntes();
    }

    // A backup that passes every check but does not hold: its server does
    // not start (the server's own account tables left out), or one of its
    // InnoDB tables does not open (its tablespace left out). The restore
    // ends on its errors page with a non-zero result and the installation
    // exactly as the update left it, the server running on it.
    void naoSeSustenta_data() {
        QTest::addColumn<QString>("interno");
        QTest::addColumn<QString>("retirar");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("servidor não inicia")
            << u"innodb.zip"_s << u"mysql/db.,mysql/global_priv.,mysql/user."_s
            << u"O servidor de banco de dados não iniciou com os arquivos do backup:"_s;
        QTest::newRow("tabela não abre") << u"nortavo_loja.zip"_s << u"tabcaixa.ibd"_s
                                         << u"A tabela \"nortavo_loja.tabcaixa\" não abre"_s;
    }
    void naoSeSustenta() {
        QFETCH(QString, interno);
        QFETCH(QString, retirar);
        QFETCH(QString, motivo);
        Maquina m;
        m.prepara(servidor->url());
        if (QTest::currentTestFailed()) return;
        QVERIFY(
            retiraDoBackup(m.host(u"Nortavo/backup/"_s + m.nome + u".zip"_s), interno, retirar));

        {
            auto r = ambiente(*m.mundo);
            // Asked whether to keep trying the server's start, the
            // administrator answers "Não".
            r->janela.respostas.push_back(IJanela::Resposta::Nao);
            QVERIFY(preparaRestauracao(*r->modulos));
            QVERIFY(!executaRestauracao(*r->modulos, {true, m.nome, true}));
            const QString memo = r->janela.textos.value(u"memErros"_s);
            qInfo("%s", qPrintable(memo));
            QVERIFY2(memo.contains(motivo), qPrintable(memo));
            QVERIFY2(
                memo.contains(u"Nada foi alterado: a instalação está como antes da restauração."_s),
                qPrintable(memo));
            QCOMPARE(r->janela.textos.value(u"lblStatus"_s), u"Falha na restauração do backup"_s);
            QCOMPARE(r->janela.paginas.value(u"ntbClient"_s), u"pageErros"_s);
            QVERIFY(!r->janela.ocupada);
        }
        QVERIFY2(servidorResponde(m.socket()),
                 qPrintable(textoDoLog(m.mundo->raiz() + u"/run/mysqld.err"_s).right(12000)));
        QCOMPARE(somasDasTabelas(m.socket()), m.mudadas);
        m.nadaPendente();
        m.verificaComoAntes();
    }
};

QTEST_GUILESS_MAIN(TstRestauracaoInterrompida)
#include "tst_restauracao_interrompida.moc"
