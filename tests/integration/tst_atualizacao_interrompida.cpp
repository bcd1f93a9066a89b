// The real program killed in each stage of an update, then started again, as
// a power cut or a killed window leaves a small company's server: each row is
// a machine of its own with its MariaDB server, the vendor's files on a
// loopback HTTP server and the window on a virtual display, driven as a
// person would (xdotool). For the power-cut rows the database server is
// killed with the program. After the second start: no script applied twice
// (the yearly 10% price adjustment and a support row are not idempotent),
// every company database at one version, the customer's report layouts in
// place, nothing half-written left, and the run concluded or a page that
// says how to restore the backup.
//
// The rows run side by side, each in a process of its own (this program
// started again for one row), so the whole table takes about as long as its
// slowest row.
#include <signal.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include "mundo.h"
#include "platform/text.h"
#include "processo_teste.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaRoot = u"K71m58T42w93"_s;
// Set in the processes that run one row; the row's table is the same in both.
const char* const kVarLinha = "ATUALIZACAO_INTERROMPIDA_LINHA";
const char* const kVarUrl = "ATUALIZACAO_INTERROMPIDA_URL";

enum class Fim { Concluida, Restauracao, JaAtualizado };

struct Linha {
    const char* nome;
    // The log line of the stage; the program is killed `depoisMs` after it.
    QString marca;
    int depoisMs;
    bool quedaDeEnergia;  // the database server is killed too
    Fim fim;
    // What holds the stage long enough to be killed in it.
    enum class Pausa { Nenhuma, Download, ScriptLoja, RegistroMatriz, Relatorios } pausa;
    // What the second start logs when the kill landed in that stage.
    QStringList evidencias;
};

const Linha kLinhas[] = {
    {"download",
     u"Iniciando o download do arquivo \"NorComanda.zip\"."_s,
     500,
     false,
     Fim::Concluida,
     Linha::Pausa::Download,
     {u"A atualização interrompida não chegou a alterar a instalação; ela será oferecida novamente."_s}},
    {"backup",
     u"onde serão salvos os arquivos de backup."_s,
     1000,
     true,
     Fim::Concluida,
     Linha::Pausa::Nenhuma,
     {u"A atualização não chegou a alterar a instalação: o que ela parou volta a ser executado."_s,
      u"\", deixado por uma atualização interrompida."_s}},
    {"scripts do primeiro banco",
     u"Atualizando o banco de dados \"nortavo_loja\" para a versão nortavo3240000.sql"_s,
     2500,
     false,
     Fim::Restauracao,
     Linha::Pausa::ScriptLoja,
     {u"durante a execução do script \"nortavo3240000.sql\" no banco de dados \"nortavo_loja\""_s}},
    {"scripts do segundo banco",
     u"Otimizando o banco de dados \"nortavo_loja\": tabverarquivos"_s,
     0,
     true,
     Fim::Concluida,
     Linha::Pausa::Nenhuma,
     {u"O banco de dados \"nortavo_loja\" já foi atualizado para a versão nortavo3250000.sql (atualização interrompida)."_s}},
    {"implantação",
     u"copia diretório reports para o diretório Nortavo"_s,
     300,
     false,
     Fim::Concluida,
     Linha::Pausa::Nenhuma,
     {u"Recuperando os arquivos personalizados do diretório"_s}},
    {"registros de versão",
     u"atualizando informações de versão no banco de dados nortavo_matriz na tabver"_s,
     1000,
     true,
     Fim::Concluida,
     Linha::Pausa::RegistroMatriz,
     {u"O banco de dados nortavo_loja já está na versão 3.25.00.00, gravada pela atualização interrompida"_s}},
    {"relatórios",
     u"enviando ao banco online as informações de"_s,
     500,
     false,
     Fim::JaAtualizado,
     Linha::Pausa::Relatorios,
     {u"As informações da atualização interrompida não foram enviadas ao fornecedor e não serão enviadas novamente."_s}},
};

// The same update cut twice in its deployment, once in the first run and
// once in the run that continued it.
const Linha kDuasInterrupcoes{"duas interrupções",
                              u"copia diretório reports para o diretório Nortavo"_s,
                              300,
                              false,
                              Fim::Restauracao,
                              Linha::Pausa::Nenhuma,
                              {}};

QString textoDoLog(const QString& arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return QString::fromStdString(
        plat::codePageToUtf8(std::string_view(b.constData(), b.size()), 1252));
}

// One row: its machine, its display, the program's two starts.
class Corrida {
public:
    explicit Corrida(const Linha& linha) : linha_(linha) {}
    ~Corrida() {
        if (programa_.state() != QProcess::NotRunning) {
            programa_.kill();
            programa_.waitForFinished(5000);
        }
        xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }

    std::unique_ptr<MundoDeTeste> mundo;

    QString base() const { return mundo->raiz() + u"/drive_c/Nortavo"_s; }

    void iniciaTela() {
        xvfb_.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"800x600x24"_s,
                                u"-nolisten"_s, u"tcp"_s});
        QVERIFY2(xvfb_.waitForStarted(10000), "Xvfb is needed (scripts/install-deps.sh)");
        QTRY_VERIFY_WITH_TIMEOUT(xvfb_.canReadLine(), 20000);
        display_ = u':' + QString::fromLatin1(xvfb_.readLine()).trimmed();
    }

    void iniciaPrograma(const QStringList& argumentos = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display_);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        programa_.setProcessEnvironment(env);
        programa_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        programa_.setStandardOutputFile(QProcess::nullDevice());
        programa_.start(base() + u"/Atualizador.exe"_s, argumentos);
        QVERIFY(programa_.waitForStarted(10000));
        // Each start writes a log of its own: from here on it is the newest.
        ++inicios_;
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(base() + u"/logs/atualizador"_s).entryList({u"logatualizacao*.txt"_s}).size(),
            inicios_, 60000);
    }

    // The log of the newest start (one file per start).
    QString logAtual() const {
        const QDir pasta(base() + u"/logs/atualizador"_s);
        const QStringList nomes =
            pasta.entryList({u"logatualizacao*.txt"_s}, QDir::Files, QDir::Time);
        return nomes.isEmpty() ? QString() : textoDoLog(pasta.filePath(nomes.first()));
    }
    QString logsTodos() const {
        const QDir pasta(base() + u"/logs/atualizador"_s);
        QString texto;
        for (const QString& n : pasta.entryList({u"logatualizacao*.txt"_s}, QDir::Files,
                                                QDir::Time | QDir::Reversed)) {
            texto += u"===== "_s + n + u'\n' + textoDoLog(pasta.filePath(n));
        }
        return texto;
    }

    // "Atualizar", pressed as a person would once the verification has read
    // the manifest, until the run's first stage has begun.
    void pressionaAtualizar() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000) {
            const QString log = logAtual();
            if (log.contains(u"Iniciando o download dos arquivos de atualização."_s)) return;
            if (log.contains(u"Processando XML de atualização (Ok)"_s)) {
                QProcess x;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(u"DISPLAY"_s, display_);
                x.setProcessEnvironment(env);
                x.start(u"sh"_s,
                        {u"-c"_s,
                         u"w=$(xdotool search --name '^Atualização de Sistema' | head -1) && "
                         u"xdotool mousemove --window \"$w\" 264 426 click 1"_s});
                x.waitForFinished(10000);
            }
            QTest::qWait(500);
        }
        QFAIL(qPrintable(u"the run never began:\n"_s + logsTodos()));
    }

    bool aguardaNoLog(const QString& texto, int limiteMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < limiteMs) {
            if (logAtual().contains(texto)) return true;
            if (programa_.state() == QProcess::NotRunning) return logAtual().contains(texto);
            // Some stages give a second or less to land in.
            QTest::qWait(20);
        }
        return false;
    }

    void mata() {
        programa_.kill();
        programa_.waitForFinished(10000);
        if (!linha_.quedaDeEnergia) return;
        QFile pid(mundo->raiz() + u"/run/MySQL57.pid"_s);
        if (pid.open(QIODevice::ReadOnly)) ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(
            !roda(u"mariadb-admin"_s,
                  {u"--no-defaults"_s, u"--socket="_s + mundo->raiz() + u"/run/mysql.sock"_s,
                   u"--connect-timeout=1"_s, u"ping"_s})
                 .ok,
            20000);
    }

    void encerra() {
        programa_.kill();
        programa_.waitForFinished(10000);
    }

    // Return on the last page, as the administrator closes it; the exit code.
    int fecha() {
        QProcess tecla;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display_);
        tecla.setProcessEnvironment(env);
        tecla.start(u"xdotool"_s, {u"search"_s, u"--name"_s, u"^Atualização de Sistema"_s, u"key"_s,
                                   u"--window"_s, u"%1"_s, u"Return"_s});
        tecla.waitForFinished(10000);
        if (!programa_.waitForFinished(30000)) {
            encerra();
            return -3;
        }
        return programa_.exitStatus() == QProcess::NormalExit ? programa_.exitCode() : -4;
    }

    // The program asked to restore, until its log tells `fim`; its exit code
    // once the page is closed.
    int restaura(const QStringList& argumentos, const QString& fim) {
        QTest::qWait(1100);  // a log of its own
        iniciaPrograma(QStringList{u"/restaurar"_s} + argumentos);
        if (QTest::currentTestFailed()) return -1;
        if (!aguardaNoLog(fim, 180000)) {
            qWarning("%s", qPrintable(logAtual()));
            encerra();
            return -2;
        }
        QTest::qWait(500);
        return fecha();
    }

    QStringList consulta(const QString& sql) const {
        const Saida s =
            roda(u"mariadb"_s,
                 {u"--no-defaults"_s, u"--socket="_s + mundo->raiz() + u"/run/mysql.sock"_s,
                  u"-uroot"_s, u"-p"_s + kSenhaRoot, u"-N"_s, u"-B"_s, u"-e"_s, sql});
        if (!s.ok) qWarning("%s", qPrintable(s.texto));
        return s.texto.split(u'\n', Qt::SkipEmptyParts);
    }

private:
    const Linha& linha_;
    QProcess xvfb_;
    QString display_;
    QProcess programa_;
    qsizetype inicios_ = 0;
};

}  // namespace

class TstAtualizacaoInterrompida : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;
    // A port that takes connections and never answers: the vendor's online
    // database while the reports are sent.
    QTcpServer semResposta;

    static bool nestaLinha() { return qEnvironmentVariableIsSet(kVarLinha); }

    // The vendor's 3.24.00.00 script with a pause at its end in the databases
    // that hold a "script" row in tabpausa; its other statements are the
    // adjustment and the support row that must never be applied twice.
    void preparaVendedor() {
        const Saida s =
            roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), vendedor.path()});
        QVERIFY2(s.ok, qPrintable(s.texto));
        const QString upd = vendedor.path() + u"/Nortavo/upd/"_s;
        QFile script(upd + u"nortavo3240000.sql"_s);
        QVERIFY(script.open(QIODevice::Append));
        script.write("\nselect sleep(5) from tabpausa where ETAPA = 'script';\n");
        script.close();
        QFile manifesto(upd + u"nvtrrupd00.xml"_s);
        QVERIFY(manifesto.open(QIODevice::ReadOnly));
        QString xml = QString::fromUtf8(manifesto.readAll());
        manifesto.close();
        xml.replace(QRegularExpression(u"(<NOME>nortavo3240000.sql</NOME><DESTINO>P</DESTINO>"
                                       u"<TAMANHO>)\\d+"_s),
                    u"\\1"_s + QString::number(QFileInfo(upd + u"nortavo3240000.sql"_s).size()));
        QVERIFY(manifesto.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifesto.write(xml.toUtf8());
    }

    // The installation before the update, with what holds the row's stage.
    void preparaInstalacao(Corrida& c, const Linha& l) {
        const QString base = c.base();
        QFile::copy(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/versao_1_0_0_0.exe"),
                    base + u"/NorComanda.exe"_s);
        gravaArquivo(base + u"/reports/vendas/pedido.fr3"_s, "layout pedido 25.01");
        gravaArquivo(base + u"/reports/vendas/personalizados/meupedido.fr3"_s, "meu pedido");
        gravaArquivo(base + u"/reports/orca/personalizados/meuorcamento.fr3"_s, "meu orçamento");
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            QVERIFY(
                c.mundo->sql(u"create table tabpausa (ETAPA varchar(20)) engine=MyISAM"_s, banco));
        }
        switch (l.pausa) {
            case Linha::Pausa::Nenhuma:
                break;
            case Linha::Pausa::Download:
                // NorComanda.zip stops half-way: the download stays in its stage.
                gravaArquivo(base + u"/Atualizador.ini"_s,
                             (u"[MYSQL]\r\nSocket="_s + c.mundo->raiz() +
                              u"/run/mysql.sock\r\n[ATUALIZADOR]\r\nUrlDownload="_s + c_url() +
                              u"/parar=NorComanda.zip\r\n"_s)
                                 .toUtf8());
                break;
            case Linha::Pausa::ScriptLoja:
                QVERIFY(
                    c.mundo->sql(u"insert into tabpausa values ('script')"_s, u"nortavo_loja"_s));
                break;
            case Linha::Pausa::RegistroMatriz:
                QVERIFY(c.mundo->sql(
                    u"insert into tabpausa values ('versao');\n"
                    u"delimiter //\n"
                    u"create trigger tg_pausa before insert on tabver for each row begin "
                    u"if exists (select 1 from tabpausa where ETAPA = 'versao') then "
                    u"delete from tabpausa where ETAPA = 'versao'; set @p = sleep(5); end if; "
                    u"end//\n"
                    u"delimiter ;\n"_s,
                    u"nortavo_matriz"_s));
                break;
            case Linha::Pausa::Relatorios:
                QFile::copy(QStringLiteral(PASTA_BIN "/credix.dll"), base + u"/credix.dll"_s);
                gravaArquivo(base + u"/credix.ini"_s,
                             u"[credix]\r\nnameDB=vendedor_online\r\nuserNameDB=vendedor\r\n"
                             u"passDB=x\r\nserverDB=127.0.0.1\r\nportDB=%1\r\n"_s
                                 .arg(qEnvironmentVariable("ATUALIZACAO_INTERROMPIDA_PORTA_MUDA"))
                                 .toUtf8());
                break;
        }
    }

    QString c_url() const { return qEnvironmentVariable(kVarUrl); }

    // What must hold after the second start, whatever the stage was.
    void confere(Corrida& c, const Linha& l) {
        const QString log = c.logAtual();
        const bool concluida = l.fim == Fim::Concluida;
        switch (l.fim) {
            case Fim::Concluida:
                QVERIFY2(log.contains(u"Atualização concluída."_s), qPrintable(c.logsTodos()));
                break;
            case Fim::Restauracao:
                QVERIFY2(
                    log.contains(u"e não pode ser continuada com segurança."_s) &&
                        QRegularExpression(
                            u"C:\\\\Nortavo\\\\Atualizador.exe /restaurar v2501000_\\d{8}_\\d{6}"_s)
                            .match(log)
                            .hasMatch(),
                    qPrintable(c.logsTodos()));
                break;
            case Fim::JaAtualizado:
                QVERIFY2(log.contains(u"O seu sistema já está atualizado"_s) &&
                             log.contains(u"não serão enviadas novamente"_s),
                         qPrintable(c.logsTodos()));
                break;
        }

        // Every company database at one version, each version row once.
        const QString versao = l.fim == Fim::Restauracao ? u"2501000"_s : u"3250000"_s;
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            QCOMPARE(c.consulta(u"select max(VER) from "_s + banco +
                                u".tabver where ATU = 1 and BAIXADA = 1"_s),
                     QStringList{versao});
            QCOMPARE(c.consulta(u"select count(*) from (select VER from "_s + banco +
                                u".tabver group by VER having count(*) > 1) v"_s),
                     QStringList{u"0"_s});
            QCOMPARE(c.consulta(u"select count(*) from "_s + banco + u".tabverarquivos"_s),
                     QStringList{concluida || l.fim == Fim::JaAtualizado ? u"5"_s : u"0"_s});
        }
        // The scripts: 12.50 + 10% once is 13.75 (twice would be 15.125), and
        // one support row. Cut in the first database's script, the second
        // database is untouched and the first keeps what ran of it.
        const bool soLoja = l.fim == Fim::Restauracao;
        QCOMPARE(c.consulta(u"select PRECO from nortavo_loja.tabprecos"_s),
                 QStringList{u"13.7500"_s});
        QCOMPARE(c.consulta(u"select PRECO from nortavo_matriz.tabprecos"_s),
                 QStringList{soLoja ? u"12.5000"_s : u"13.7500"_s});
        QCOMPARE(c.consulta(u"select count(*) from nortavo_loja.tabsenha where CODIGO = 2"_s),
                 QStringList{u"1"_s});
        QCOMPARE(c.consulta(u"select count(*) from nortavo_matriz.tabsenha where CODIGO = 2"_s),
                 QStringList{soLoja ? u"0"_s : u"1"_s});

        // The customer's layouts in place, and no dated copy of reports.
        const QString base = c.base();
        const auto le = [](const QString& caminho) {
            QFile f(caminho);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QCOMPARE(le(base + u"/reports/vendas/personalizados/meupedido.fr3"_s),
                 QByteArray("meu pedido"));
        QCOMPARE(le(base + u"/reports/orca/personalizados/meuorcamento.fr3"_s),
                 QByteArray("meu orçamento"));
        QCOMPARE(le(base + u"/reports/vendas/pedido.fr3"_s),
                 soLoja ? QByteArray("layout pedido 25.01") : QByteArray("layout pedido 3.24\r\n"));
        QCOMPARE(QDir(base).entryList({u"reports?*"_s}, QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList());

        // Nothing half-written: no backup working folder or temporary archive,
        // no unpacked file waiting for its place.
        // One backup of the update looks like the way back; a continued
        // run's says what it is.
        const QStringList backup =
            QDir(base + u"/backup"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& nome : backup) {
            QVERIFY2(QRegularExpression(u"^v2501000_\\d{8}_\\d{6}(_continuacao)?\\.zip$"_s)
                         .match(nome)
                         .hasMatch(),
                     qPrintable(backup.join(u", "_s)));
        }
        QCOMPARE(backup.filter(u"_continuacao"_s).size(), backup.size() - 1);
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QVERIFY2(!f.contains(u".atualizando"_s), qPrintable(f));
        }
        if (l.fim != Fim::Restauracao) {
            // Only the manifests the last verification fetched, when it
            // found nothing to update.
            const QStringList manifestos{u"atualizador.xml"_s, u"nvtrrupd00.xml"_s};
            QCOMPARE(QDir(base + u"/dwd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     l.fim == Fim::Concluida ? QStringList() : manifestos);
            QVERIFY(!QFileInfo::exists(base + u"/atualizacao_em_andamento.json"_s));
        } else {
            // Kept until the backup is restored.
            QVERIFY(QFileInfo::exists(base + u"/atualizacao_em_andamento.json"_s));
        }
        // And the kill did land in the row's stage.
        for (const QString& e : l.evidencias) QVERIFY2(log.contains(e), qPrintable(c.logsTodos()));
    }

private slots:
    void initTestCase() {
        if (nestaLinha()) return;
        preparaVendedor();
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        QVERIFY(semResposta.listen(QHostAddress::LocalHost));
    }

    // Every row at once, each in its own process; a row's failure shows its
    // own output.
    void interrompidaEmCadaEtapa() {
        if (nestaLinha()) QSKIP("one row only");
        struct Filho {
            QString nome;
            std::unique_ptr<QProcess> p;
        };
        std::vector<Filho> filhos;
        for (const Linha& l : kLinhas) {
            Filho f{QString::fromUtf8(l.nome), std::make_unique<QProcess>()};
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kVarLinha), f.nome);
            env.insert(QString::fromLatin1(kVarUrl), servidor->url());
            env.insert(u"ATUALIZACAO_INTERROMPIDA_PORTA_MUDA"_s,
                       QString::number(semResposta.serverPort()));
            f.p->setProcessEnvironment(env);
            f.p->setProcessChannelMode(QProcess::MergedChannels);
            f.p->start(QCoreApplication::applicationFilePath(), {u"linha:"_s + f.nome});
            filhos.push_back(std::move(f));
        }
        {
            Filho f{QString::fromUtf8(kDuasInterrupcoes.nome), std::make_unique<QProcess>()};
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kVarLinha), f.nome);
            env.insert(QString::fromLatin1(kVarUrl), servidor->url());
            f.p->setProcessEnvironment(env);
            f.p->setProcessChannelMode(QProcess::MergedChannels);
            f.p->start(QCoreApplication::applicationFilePath(),
                       {u"restauraDepoisDeDuasInterrupcoes"_s});
            filhos.push_back(std::move(f));
        }
        QStringList falhas;
        for (Filho& f : filhos) {
            const bool terminou = f.p->waitForFinished(550000);
            if (!terminou) f.p->kill();
            const QString saida = QString::fromUtf8(f.p->readAll());
            if (terminou && f.p->exitCode() == 0) {
                // The row's own times: when it was killed, when it was done.
                for (const QString& linha : saida.split(u'\n')) {
                    if (linha.startsWith(u"QINFO"_s))
                        qInfo("%s", qPrintable(linha.section(u") "_s, 1)));
                }
                continue;
            }
            falhas << f.nome;
            // Whole, as QTest would cut a long message.
            fprintf(stderr, "----- %s -----\n%s\n", qPrintable(f.nome), qPrintable(saida));
        }
        QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(u", "_s)));
    }

    void linha_data() {
        QTest::addColumn<int>("indice");
        for (int i = 0; i < int(std::size(kLinhas)); ++i) QTest::newRow(kLinhas[i].nome) << i;
    }
    void linha() {
        QFETCH(int, indice);
        if (!nestaLinha()) QSKIP("run by interrompidaEmCadaEtapa");
        const Linha& l = kLinhas[indice];
        QElapsedTimer tempo;
        tempo.start();
        Corrida c(l);
        c.mundo = std::make_unique<MundoDeTeste>(QStringList{
            u"--url"_s, c_url(), u"--exe"_s, QStringLiteral(PASTA_BIN "/Atualizador.exe")});
        QVERIFY2(c.mundo->ok(), qPrintable(c.mundo->erro()));
        preparaInstalacao(c, l);
        if (QTest::currentTestFailed()) return;
        c.iniciaTela();
        if (QTest::currentTestFailed()) return;

        // First start: the update, killed in its stage.
        c.iniciaPrograma();
        if (QTest::currentTestFailed()) return;
        c.pressionaAtualizar();
        if (QTest::currentTestFailed()) return;
        QVERIFY2(c.aguardaNoLog(l.marca, 240000), qPrintable(c.logsTodos()));
        QTest::qWait(l.depoisMs);
        c.mata();
        if (QTest::currentTestFailed()) return;
        qInfo("%s: killed at %.1f s", l.nome, double(tempo.elapsed()) / 1000.0);
        if (l.pausa == Linha::Pausa::Download) {
            gravaArquivo(
                c.base() + u"/Atualizador.ini"_s,
                (u"[MYSQL]\r\nSocket="_s + c.mundo->raiz() +
                 u"/run/mysql.sock\r\n[ATUALIZADOR]\r\nUrlDownload="_s + c_url() + u"\r\n"_s)
                    .toUtf8());
        }
        QTest::qWait(1100);  // the next start's log is a file of its own

        // Second start.
        c.iniciaPrograma();
        if (QTest::currentTestFailed()) return;
        if (l.fim == Fim::Concluida) {
            c.pressionaAtualizar();
            if (QTest::currentTestFailed()) return;
            QVERIFY2(c.aguardaNoLog(u"Atualização concluída."_s, 240000),
                     qPrintable(c.logsTodos()));
        } else {
            const QString fim =
                l.fim == Fim::Restauracao ? u"/restaurar"_s : u"O seu sistema já está atualizado"_s;
            QVERIFY2(c.aguardaNoLog(fim, 120000), qPrintable(c.logsTodos()));
        }
        QTest::qWait(500);
        c.encerra();
        confere(c, l);
        qInfo("%s: %.1f s", l.nome, double(tempo.elapsed()) / 1000.0);
    }

    // The same update cut twice, the second time in the run that continued
    // it, after that run had made its own backup of the half-updated
    // installation (both databases through their scripts, the version rows
    // not yet written). /restaurar without a name, as the administrator
    // types it, brings back the installation from before the update, not
    // the continuation's: every database at 25.01 with its prices as they
    // were, so the next update runs each script once. By its name the
    // continuation's backup is refused, and restored only with the option,
    // and then it is the half-updated installation.
    void restauraDepoisDeDuasInterrupcoes() {
        if (!nestaLinha()) QSKIP("run by interrompidaEmCadaEtapa");
        const Linha& l = kDuasInterrupcoes;
        QElapsedTimer tempo;
        tempo.start();
        Corrida c(l);
        c.mundo = std::make_unique<MundoDeTeste>(QStringList{
            u"--url"_s, c_url(), u"--exe"_s, QStringLiteral(PASTA_BIN "/Atualizador.exe")});
        QVERIFY2(c.mundo->ok(), qPrintable(c.mundo->erro()));
        preparaInstalacao(c, l);
        if (QTest::currentTestFailed()) return;
        c.iniciaTela();
        if (QTest::currentTestFailed()) return;
        const QString pastaBackup = c.base() + u"/backup"_s;
        const auto backups = [&] {
            return QDir(pastaBackup).entryList({u"*.zip"_s}, QDir::Files, QDir::Name);
        };

        for (int corte = 1; corte <= 2; ++corte) {
            if (corte == 2) QTest::qWait(1100);
            c.iniciaPrograma();
            if (QTest::currentTestFailed()) return;
            c.pressionaAtualizar();
            if (QTest::currentTestFailed()) return;
            QVERIFY2(c.aguardaNoLog(l.marca, 240000), qPrintable(c.logsTodos()));
            QTest::qWait(l.depoisMs);
            c.mata();
            if (QTest::currentTestFailed()) return;
            qInfo("%s: cut %d at %.1f s", l.nome, corte, double(tempo.elapsed()) / 1000.0);
        }
        QVERIFY2(c.logAtual().contains(u"Continuando a atualização interrompida"_s),
                 qPrintable(c.logsTodos()));
        const QStringList feitos = backups();
        QCOMPARE(feitos.size(), 2);
        const QString antes = feitos.filter(QRegularExpression(u"^v2501000_\\d{8}_\\d{6}\\.zip$"_s))
                                  .value(0)
                                  .chopped(4);
        const QString continuacao = feitos.filter(u"_continuacao.zip"_s).value(0).chopped(4);
        QVERIFY2(!antes.isEmpty() && !continuacao.isEmpty(), qPrintable(feitos.join(u", "_s)));
        QCOMPARE(c.consulta(u"select PRECO from nortavo_loja.tabprecos"_s),
                 QStringList{u"13.7500"_s});

        const auto precos = [&] {
            return c.consulta(u"select PRECO from nortavo_loja.tabprecos"_s) +
                   c.consulta(u"select PRECO from nortavo_matriz.tabprecos"_s) +
                   c.consulta(u"select count(*) from nortavo_matriz.tabsenha where CODIGO = 2"_s);
        };
        const QStringList antesDaAtualizacao{u"12.5000"_s, u"12.5000"_s, u"0"_s};
        const QStringList pelaMetade{u"13.7500"_s, u"13.7500"_s, u"1"_s};

        QCOMPARE(c.restaura({}, u"Backup restaurado."_s), 0);
        const QString restauracao = c.logAtual();
        QVERIFY2(restauracao.contains(u"Verificando o backup \"C:\\Nortavo\\backup\\"_s + antes +
                                      u".zip\"."_s),
                 qPrintable(restauracao));
        QCOMPARE(precos(), antesDaAtualizacao);
        // The backup knew the server it was made on.
        const QString versaoServidor = c.consulta(u"select version()"_s).value(0);
        QVERIFY(!versaoServidor.isEmpty());
        QVERIFY2(restauracao.contains(u"O backup foi feito com o servidor de banco de dados "_s +
                                      versaoServidor + u" (serviço \"MySQL57\")."_s),
                 qPrintable(restauracao));
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            QCOMPARE(c.consulta(u"select max(VER) from "_s + banco + u".tabver"_s),
                     QStringList{u"2501000"_s});
        }
        QVERIFY(!QFileInfo::exists(c.base() + u"/atualizacao_em_andamento.json"_s));

        QCOMPARE(c.restaura({continuacao}, u"Nada foi parado nem substituído."_s), 1);
        QVERIFY2(c.logAtual().contains(u"ele guarda uma instalação atualizada pela metade"_s),
                 qPrintable(c.logAtual()));
        QCOMPARE(precos(), antesDaAtualizacao);

        QCOMPARE(c.restaura({continuacao, u"/atualizacao-incompleta"_s}, u"Backup restaurado."_s),
                 0);
        QCOMPARE(precos(), pelaMetade);
        QCOMPARE(backups(), feitos);
        qInfo("%s: %.1f s", l.nome, double(tempo.elapsed()) / 1000.0);
    }
};

QTEST_GUILESS_MAIN(TstAtualizacaoInterrompida)
#include "tst_atualizacao_interrompida.moc"
