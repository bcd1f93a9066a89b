// Who still uses the system, asked of a real MariaDB server that terminals
// reach over TCP and of the host's real processes.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

#include "ambiente.h"
#include "common/dm.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaAplicacao = u"K71m58T42w93"_s;

// The suite's programs the check looks for on the server, with the text the
// list shows, in the list's order.
const QList<std::pair<QString, QString>> kProgramas = {
    {u"AuditorNortavo.exe"_s, u"Auditor Nortavo"_s},
    {u"Autovix.exe"_s, u"Autovix"_s},
    {u"Patrimonix.exe"_s, u"Gerenciador Patrimonix"_s},
    {u"Filavox.exe"_s, u"Filavox"_s},
    {u"Prodix.exe"_s, u"Prodix"_s},
    {u"NorComandaServ.exe"_s, u"NorComandaServ"_s},
    {u"NorComanda.exe"_s, u"NorComanda"_s},
    {u"NorEntrega.exe"_s, u"NorEntrega"_s},
    {u"NorEventos.exe"_s, u"NorEventos"_s},
    {u"Nortavo.exe"_s, u"Nortavo"_s},
    {u"NortavoPDV.exe"_s, u"PDV"_s},
    {u"NortavoSenha.exe"_s, u"Nortavo Senha"_s},
    {u"NorServicos.exe"_s, u"NorServicos"_s},
};

int portaLivre() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost) ? s.serverPort() : 0;
}

struct Linha {
    QString host, db;
    int imagem;
    bool operator==(const Linha&) const = default;
};

QList<Linha> linhas(const TdmAtualizador& dm) {
    QList<Linha> l;
    for (const auto& c : dm.cdsConexoes.linhas()) l.push_back({c.HOST, c.DB, c.IMAGEM_CONEXAO});
    return l;
}

}  // namespace

namespace QTest {
template <>
char* toString(const Linha& l) {
    return qstrdup(qPrintable(u"%1 / %2 / %3"_s.arg(l.host, l.db).arg(l.imagem)));
}
}  // namespace QTest

class TstConexoes : public QObject {
    Q_OBJECT

    int porta = 0;
    std::unique_ptr<MundoDeTeste> mundo;
    QStringList conexoes;
    std::vector<std::unique_ptr<QProcess>> programas;

    std::unique_ptr<Ambiente> ambiente() {
        Ambiente::Opcoes o;
        o.raizExistente = mundo->raiz();
        o.processosReais = true;
        auto a = std::make_unique<Ambiente>(o);
        auto& con = a->modulos->DM->FDConnection;
        con.Params[u"Server"_s] = u"LocalHost"_s;
        con.Params[u"Database"_s] = u"nortavo_loja"_s;
        con.setConnected(true);
        a->modulos->dmAtualizador->logAtualizacao(u"início"_s, 0);
        return a;
    }

    // A connection that stays open until the test ends: over TCP from
    // `host` as a terminal would, or on the local socket.
    bool conecta(const QString& usuario, const QString& senha, const QString& host = {}) {
        const QString nome = u"conexao%1"_s.arg(conexoes.size());
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QMYSQL"_s, nome);
        conexoes << nome;
        db.setUserName(usuario);
        db.setPassword(senha);
        if (host.isEmpty()) {
            db.setConnectOptions(u"UNIX_SOCKET="_s + mundo->raiz() + u"/run/mysql.sock"_s);
        } else {
            db.setHostName(host);
            db.setPort(porta);
        }
        if (!db.open()) qWarning() << db.lastError().text();
        return db.isOpen();
    }

    // Starts a program of the server under `nome`, as Windows names it.
    void iniciaPrograma(const QString& nome) {
        auto p = std::make_unique<QProcess>();
        p->start(u"bash"_s, {u"-c"_s, u"exec -a %1 sleep 600"_s.arg(nome)});
        QVERIFY(p->waitForStarted());
        const int pid = static_cast<int>(p->processId());
        programas.push_back(std::move(p));
        plat::HostProcesses host;
        QTRY_VERIFY(std::ranges::any_of(host.snapshot(), [&](const plat::ProcessEntry& e) {
            return e.pid == pid && e.exeName == nome.toStdString();
        }));
    }

    // The rows of the suite's programs running on this host: those the test
    // started and those that other sessions on the host may be running.
    QList<Linha> linhasDeProgramas() {
        QSet<QString> rodando;
        plat::HostProcesses host;
        for (const auto& e : host.snapshot())
            rodando.insert(QString::fromStdString(e.exeName).toUpper());
        QList<Linha> l;
        for (const auto& [exe, texto] : kProgramas) {
            if (rodando.contains(exe.toUpper())) l.push_back({u"LocalHost"_s, texto, 3});
        }
        return l;
    }

    QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

private slots:
    void initTestCase() {
        porta = portaLivre();
        QVERIFY(porta > 0);
        mundo =
            std::make_unique<MundoDeTeste>(QStringList{u"--tcp-port"_s, QString::number(porta)});
        QVERIFY2(mundo->ok(), qPrintable(mundo->erro()));
        QVERIFY(
            mundo->sql(u"create user 'gerente'@'%' identified by 'outra'; "
                       u"grant all privileges on *.* to 'gerente'@'%';"_s));
    }

    void cleanup() {
        for (const QString& nome : std::as_const(conexoes)) {
            QSqlDatabase::database(nome, false).close();
            QSqlDatabase::removeDatabase(nome);
        }
        conexoes.clear();
        for (auto& p : programas) {
            p->kill();
            p->waitForFinished();
        }
        programas.clear();
    }

    void ninguemDeForaNaoConta() {
        auto a = ambiente();
        // On the server itself, and another account over the network.
        QVERIFY(conecta(u"nortavo"_s, kSenhaAplicacao));
        QVERIFY(conecta(u"root"_s, kSenhaAplicacao));
        QVERIFY(conecta(u"gerente"_s, u"outra"_s, u"127.0.0.1"_s));
        auto& dm = *a->modulos->dmAtualizador;
        const QList<Linha> esperadas = linhasDeProgramas();
        QCOMPARE(dm.carregaConexoes(), !esperadas.isEmpty());
        QCOMPARE(linhas(dm), esperadas);
        QCOMPARE(a->janela.textos[u"lblProgresso"_s],
                 u"Verificando as conexões no banco de dados..."_s);
        QVERIFY(log(*a).contains(
            u"listando quantidade de conexões existentes de sessões no MySQL de cada banco de dados"_s));
    }

    void umaLinhaPorComputador() {
        auto a = ambiente();
        for (int i = 0; i < 3; ++i) QVERIFY(conecta(u"nortavo"_s, kSenhaAplicacao, u"127.0.0.1"_s));
        QVERIFY(conecta(u"gerente"_s, u"outra"_s, u"127.0.0.1"_s));
        // A second computer, where the host has IPv6 loopback.
        const bool ipv6 = conecta(u"nortavo"_s, kSenhaAplicacao, u"::1"_s);
        auto& dm = *a->modulos->dmAtualizador;
        QVERIFY(dm.carregaConexoes());
        QList<Linha> terminais = linhas(dm).mid(0, ipv6 ? 2 : 1);
        std::ranges::sort(terminais, {}, &Linha::host);
        QList<Linha> esperadas{{u"127.0.0.1"_s, u"Terminal"_s, 2}};
        if (ipv6) esperadas.push_back({u"::1"_s, u"Terminal"_s, 2});
        QCOMPARE(terminais, esperadas);
        QCOMPARE(linhas(dm).mid(esperadas.size()), linhasDeProgramas());

        // Disconnected terminals leave the list on a later check (the
        // server ends a closed session's thread a moment after the client;
        // many seconds later on a machine busy with other tests: the wait
        // is only a limit).
        cleanup();
        QTRY_VERIFY_WITH_TIMEOUT(dm.carregaConexoes() == !linhasDeProgramas().isEmpty() &&
                                     linhas(dm) == linhasDeProgramas(),
                                 60000);
    }

    void programasDaSuiteNoServidor() {
        auto a = ambiente();
        iniciaPrograma(u"NortavoPDV.exe"_s);
        iniciaPrograma(u"NORTAVO.EXE"_s);  // names are matched without regard to case
        iniciaPrograma(u"AuditorNortavo.exe"_s);
        iniciaPrograma(u"NortavoOutro.exe"_s);  // not a program of the list
        QVERIFY(conecta(u"nortavo"_s, kSenhaAplicacao, u"127.0.0.1"_s));
        auto& dm = *a->modulos->dmAtualizador;
        QVERIFY(dm.carregaConexoes());
        const QList<Linha> programasListados = linhasDeProgramas();
        for (const QString& texto : {u"Auditor Nortavo"_s, u"Nortavo"_s, u"PDV"_s}) {
            QVERIFY(programasListados.contains(Linha{u"LocalHost"_s, texto, 3}));
        }
        const QList<Linha> esperadas =
            QList<Linha>{{u"127.0.0.1"_s, u"Terminal"_s, 2}} + programasListados;
        QCOMPARE(linhas(dm), esperadas);
    }

    void falhaDoServidorChegaAoChamador() {
        auto a = ambiente();
        auto& dm = *a->modulos->dmAtualizador;
        a->modulos->DM->FDConnection.setConnected(false);
        QVERIFY_THROWS_EXCEPTION(EErro, dm.carregaConexoes());
    }
};

QTEST_GUILESS_MAIN(TstConexoes)
#include "tst_conexoes.moc"
