// The companion service controllers: state queries, stop and start with a
// worker while the caller waits, and their log files.
#include <QtTest>
#include <optional>

#include "ambiente.h"
#include "common/caminhos.h"
#include "services/dm_app_food_log.h"
#include "services/dm_serv_ifood.h"
#include "services/dm_serv_monitor.h"
#include "services/dm_serv_wifire.h"

using namespace Qt::StringLiterals;

namespace {

plat::Clock::TimePoint cincoDeMarco() {
    const QDateTime local(QDate(2024, 3, 5), QTime(9, 8, 7));
    return plat::Clock::TimePoint(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

// One service as Windows reports it while it works on a request: from the
// moment of the request on, the status of each step holds until the next
// step's time (on the fake clock), and the last one holds for good.
struct Passo {
    int estado;
    unsigned pontoControle;
    int aPartirMs;
};

class ServicoRoteirizado final : public plat::Services {
public:
    ServicoRoteirizado(plat::Clock& relogio, int estadoInicial, std::vector<Passo> roteiro)
        : relogio_(relogio), estado_(estadoInicial), roteiro_(std::move(roteiro)) {}

    plat::ServiceStatus query(std::string_view) override {
        std::lock_guard l(m_);
        if (!pedido_) return {estado_, 0, 0};
        const auto decorrido =
            std::chrono::duration_cast<std::chrono::milliseconds>(relogio_.now() - *pedido_)
                .count();
        const Passo* atual = &roteiro_.front();
        for (const auto& p : roteiro_) {
            if (p.aPartirMs <= decorrido) atual = &p;
        }
        const bool pendente = atual->estado == plat::kServiceStartPending ||
                              atual->estado == plat::kServiceStopPending;
        return {atual->estado, atual->pontoControle, pendente ? 1000u : 0u};
    }
    bool requestStart(std::string_view) override { return pede(plat::kServiceStopped); }
    bool requestStop(std::string_view) override { return pede(plat::kServiceRunning); }

private:
    bool pede(int estadoQueAceita) {
        std::lock_guard l(m_);
        if (pedido_ || estado_ != estadoQueAceita) return false;
        pedido_ = relogio_.now();
        return true;
    }
    plat::Clock& relogio_;
    int estado_;
    std::vector<Passo> roteiro_;
    std::optional<plat::Clock::TimePoint> pedido_;
    std::mutex m_;
};

// The program's modules over a machine in a temporary folder, with the fake
// clock and the services a test builds on it.
struct ModulosComServicos {
    template <typename Cria>
    explicit ModulosComServicos(Cria criaServicos) : servicos(criaServicos(relogio)) {
        QDir(pasta.path()).mkpath(u"drive_c/Nortavo"_s);
        QFile fatos(pasta.path() + u"/machine.ini"_s);
        if (fatos.open(QIODevice::WriteOnly)) fatos.write("[system]\nlocale=pt_BR\n");
        fatos.close();
        maquina = plat::Machine::open(paraStd(pasta.path()));
        plataforma = std::make_unique<plat::Platform>(maquina, relogio, *servicos, processos);
        modulos =
            std::make_unique<TModulos>(*plataforma, janela, u"C:\\Nortavo\\Atualizador.exe"_s);
        modulos->criaModulos();
    }
    QByteArray logMonitor() const {
        const QDir pastaLog(pasta.path() + u"/drive_c/Nortavo/logs/monitor"_s);
        const auto nomes = pastaLog.entryList(QDir::Files);
        if (nomes.size() != 1) return {};
        QFile log(pastaLog.filePath(nomes[0]));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    QTemporaryDir pasta;
    RelogioFalso relogio;
    std::unique_ptr<plat::Services> servicos;
    plat::Machine maquina;
    ProcessosFalsos processos;
    JanelaGravadora janela;
    std::unique_ptr<plat::Platform> plataforma;
    std::unique_ptr<TModulos> modulos;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Passo>)

class TstControladoresServico : public QObject {
    Q_OBJECT

private slots:
    void consultasDeEstado() {
        Ambiente a;
        auto& mon = *a.modulos->dmServMonitor;
        QVERIFY(!mon.servicoExiste(u"Nada"_s));
        QVERIFY(!mon.servicoRodando(u"Nada"_s));
        QVERIFY(!mon.servicoParado(u"Nada"_s));
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        QVERIFY(mon.servicoExiste(u"MySQL57"_s) && mon.servicoRodando(u"MySQL57"_s));
        a.servicosFalsos.instala("MySQL57", plat::kServiceStopPending);
        QVERIFY(!mon.servicoRodando(u"MySQL57"_s) && !mon.servicoParado(u"MySQL57"_s));
    }

    // The caller is released as soon as the service leaves the running state;
    // the worker goes on until it is stopped.
    void desligaRetornaNoStopPending() {
        Ambiente a;
        a.relogio.define(cincoDeMarco());
        a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceRunning);
        a.servicosFalsos.consultasAteConcluir = 200;
        auto& mon = *a.modulos->dmServMonitor;
        mon.desligaServico(u"MonNortavoSVC"_s);
        QVERIFY(a.servicosFalsos.estadoAtual("MonNortavoSVC") != plat::kServiceRunning);
        a.modulos.reset();  // waits for the worker
        QCOMPARE(a.servicosFalsos.estadoAtual("MonNortavoSVC"), int(plat::kServiceStopped));
        const QString log =
            QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\monitor\\LogMonitorDH05032024.txt"_s));
        QVERIFY2(log.contains(u"||Desligar|Desligar o Servico|Realizado|\r\n"_s), qPrintable(log));
        QVERIFY2(log.contains(u"||Parar|Parar o Servico|Realizado|\r\n"_s), qPrintable(log));
        QVERIFY(QRegularExpression(u"^09:\\d\\d:\\d\\d\\|"_s).match(log).hasMatch());
    }

    void desligaServicoJaParadoRegistraRealizado() {
        Ambiente a;
        a.relogio.define(cincoDeMarco());
        a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceStopped);
        a.modulos->dmServMonitor->desligaServico(u"MonNortavoSVC"_s);
        a.modulos.reset();
        const QString log =
            QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\monitor\\LogMonitorDH05032024.txt"_s));
        QVERIFY(log.contains(u"|Desligar|Desligar o Servico|Realizado|"_s));
        QVERIFY(!log.contains(u"Erro"_s));
    }

    void ligaComServicoQueNaoSobeTemLimite() {
        Ambiente a;
        a.servicosFalsos.instala("MySQL", plat::kServiceStopped);
        a.servicosFalsos.consultasAteConcluir = -1;  // start pending forever
        a.modulos->dmServMonitor->ligaServico(u"MySQL"_s);
        QCOMPARE(a.servicosFalsos.estadoAtual("MySQL"), int(plat::kServiceStartPending));
        QVERIFY(!a.modulos->dmServMonitor->iniciaServico(u"MySQL"_s));
    }

    // The worker follows the service while it is pending and ends as soon as
    // the service reaches the state asked for, falls back (a failed start
    // ends stopped, a refused stop running) or its check point goes back.
    void trabalhadorAcompanhaOServico_data() {
        QTest::addColumn<bool>("iniciar");
        QTest::addColumn<std::vector<Passo>>("roteiro");
        QTest::addColumn<bool>("resultado");
        QTest::addColumn<qint64>("dormidoMs");
        constexpr int kIni = plat::kServiceStartPending;
        constexpr int kPar = plat::kServiceStopPending;
        QTest::newRow("início chega a rodar")
            << true << std::vector<Passo>{{kIni, 1, 0}, {kIni, 2, 1000}, {4, 0, 2000}} << true
            << qint64(2000);
        QTest::newRow("parada chega a parado")
            << false << std::vector<Passo>{{kPar, 0, 0}, {1, 0, 1000}} << true << qint64(1000);
        QTest::newRow("início falha sem informar progresso")
            << true << std::vector<Passo>{{kIni, 0, 0}, {kIni, 0, 1000}, {1, 0, 2000}} << false
            << qint64(2000);
        QTest::newRow("início falha depois de progredir")
            << true << std::vector<Passo>{{kIni, 1, 0}, {kIni, 2, 1000}, {1, 0, 2000}} << false
            << qint64(2000);
        QTest::newRow("início falha na hora")
            << true << std::vector<Passo>{{1, 0, 0}} << false << qint64(0);
        QTest::newRow("parada recusada volta a rodar")
            << false << std::vector<Passo>{{kPar, 0, 0}, {kPar, 0, 1000}, {4, 0, 2000}} << false
            << qint64(2000);
        QTest::newRow("ponto de controle recua")
            << true << std::vector<Passo>{{kIni, 5, 0}, {kIni, 3, 1000}} << false << qint64(1000);
        QTest::newRow("pendente para sempre chega ao limite")
            << true << std::vector<Passo>{{kIni, 0, 0}} << false
            << qint64(std::chrono::milliseconds(TdmServico::kLimiteEspera).count());
    }
    void trabalhadorAcompanhaOServico() {
        QFETCH(bool, iniciar);
        QFETCH(std::vector<Passo>, roteiro);
        QFETCH(bool, resultado);
        QFETCH(qint64, dormidoMs);
        const int inicial = iniciar ? plat::kServiceStopped : plat::kServiceRunning;
        ModulosComServicos m([&](plat::Clock& relogio) {
            return std::make_unique<ServicoRoteirizado>(relogio, inicial, roteiro);
        });
        auto& mon = *m.modulos->dmServMonitor;
        QCOMPARE(iniciar ? mon.iniciaServico(u"MySQL57"_s) : mon.paraServico(u"MySQL57"_s),
                 resultado);
        QCOMPARE(m.relogio.dormidoMs(), dormidoMs);
    }

    // A start that fails before the caller sees it pending: the caller is not
    // held until the bound, and the program's end does not wait for it.
    void ligaComInicioQueFalhaNaoEsperaOLimite() {
        ModulosComServicos m([](plat::Clock& relogio) {
            return std::make_unique<ServicoRoteirizado>(
                relogio, plat::kServiceStopped, std::vector<Passo>{{plat::kServiceStopped, 0, 0}});
        });
        m.modulos->dmServMonitor->ligaServico(u"MySQL57"_s);
        m.modulos.reset();
        QVERIFY(m.relogio.dormidoMs() <
                std::chrono::milliseconds(TdmServico::kLimiteEspera).count());
        const QByteArray log = m.logMonitor();
        QVERIFY2(log.contains("|Ligar|Ligar o Servico|Erro|"), log.constData());
        QVERIFY(!log.contains("Tempo de espera esgotado"));
    }

    // On the machine's own services: a service whose start fails falls back to
    // stopped, and the worker ends there instead of at its bound.
    void inicioQueFalhaNoServicoDaMaquina() {
        Ambiente::Opcoes o;
        o.servicosReais = true;
        Ambiente a(o);
        QDir().mkpath(a.raiz() + u"/services"_s);
        QFile def(a.raiz() + u"/services/NortavoIFood.ini"_s);
        QVERIFY(def.open(QIODevice::WriteOnly));
        def.write("[service]\nstart=exit 3\nready=false\n");
        def.close();
        auto& mon = *a.modulos->dmServMonitor;
        QVERIFY(!mon.iniciaServico(u"NortavoIFood"_s));
        QVERIFY(mon.servicoParado(u"NortavoIFood"_s));
        QVERIFY(a.relogio.dormidoMs() <
                std::chrono::milliseconds(TdmServico::kLimiteEspera).count());
    }

    void controladoresDeIntegracao() {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nadmin=1\n"_s;
        Ambiente a(o);
        a.relogio.define(cincoDeMarco());
        auto& ifood = *a.modulos->dmServIFood;
        QVERIFY(!ifood.servicoExiste(u"NortavoIFood"_s));
        QDir().mkpath(a.raiz() + u"/services"_s);
        QFile(a.raiz() + u"/services/NortavoIFood.ini"_s).open(QIODevice::WriteOnly);
        QVERIFY(ifood.servicoExiste(u"NortavoIFood"_s));

        a.servicosFalsos.instala("NortavoWiFire", plat::kServiceRunning);
        a.modulos->dmServWiFire->desligaServico(u"NortavoWiFire"_s);
        a.modulos->dmAppFoodLog->logAppFood(2, u"x"_s, u"nada"_s);
        a.modulos->dmAppFoodLog->logAppFood(0, u"PED-1"_s, u"Pedido recebido"_s);
        a.modulos.reset();
        const QByteArray wifire = a.le(u"C:\\Nortavo\\logs\\wifire\\LogWiFire_05032024.txt"_s);
        QVERIFY2(wifire.startsWith("05/03/2024 - 09:"), wifire.constData());
        QVERIFY(wifire.contains("Desligar o Servico\r\n"));
        const QByteArray ifoodLog = a.le(u"C:\\Nortavo\\logs\\ifood\\LogIFood_05032024.txt"_s);
        const QByteArray linha = ifoodLog.left(ifoodLog.indexOf("\r\n"));
        QCOMPARE(linha.size(), 26 + 20 + 37 + int(qstrlen("Pedido recebido")));
        QCOMPARE(linha.mid(26 + 20, 37).trimmed(), QByteArray("PED-1"));
    }
};

QTEST_GUILESS_MAIN(TstControladoresServico)
#include "tst_controladores_servico.moc"
