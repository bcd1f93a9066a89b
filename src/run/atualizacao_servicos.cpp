// Stage 3 of the run: the services and programs that hold the installation's
// files, and the database server, are stopped before anything is copied.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"
#include "run/atualizacao_interrompida.h"
#include "services/dm_serv_monitor.h"

namespace {

const QString kMonitor = u"MonNortavoSVC"_s;
const QString kIFood = u"NortavoIFood"_s;
const QString kWiFire = u"NortavoWiFire"_s;
const QString kProgramaBackup = u"NortavoBackup.exe"_s;
// Installations below this version still run the old 4.1 server, "MySQL".
constexpr int kVersaoServidor57 = 4000000;
constexpr int kEsperaServicoSegundos = 30;
constexpr int kJanelaMinimizada = 2;  // SW_SHOWMINIMIZED

bool rodando(TAtualizacao& a, const QString& servico) {
    auto& monitor = *a.m.dmServMonitor;
    return monitor.servicoExiste(servico) && monitor.servicoRodando(servico);
}

void decideParadas(TAtualizacao& a) {
    a.pararMonitor = rodando(a, kMonitor);
    a.backupRodando = a.m.dmUtils->IsRunningProcess(kProgramaBackup, 1);
    if (a.backupRodando) aguarda(a, std::chrono::milliseconds(2000));
    a.pararIFood = rodando(a, kIFood);
    a.pararWiFire = rodando(a, kWiFire);
    if (rodando(a, u"MySQL"_s) && a.atu.gUltimaVersaoAntesAtualizacao < kVersaoServidor57) {
        a.servicoBanco = u"MySQL"_s;
    } else if (rodando(a, u"MySQL57"_s)) {
        a.servicoBanco = u"MySQL57"_s;
    }
    a.totalParadas = int(a.pararMonitor) + int(a.backupRodando) + int(a.pararIFood) +
                     int(a.pararWiFire) + int(!a.servicoBanco.isEmpty());
}

void contaParada(TAtualizacao& a) {
    ++a.paradasFeitas;
    contaLinha(a, LinhaEtapa::Servicos, a.paradasFeitas, a.totalParadas);
    a.atu.atualizaBarraProgresso(a.paradasFeitas);
}

// Recorded before the request: a run cut right after it still tells the
// next start what to run again.
bool para(TAtualizacao& a, const QString& servico, QString& erro) {
    erro.clear();
    a.atu.gAndamento.registraParada(servico);
    return a.atu.executaServicoShell(0, kEsperaServicoSegundos, servico, erro);
}

// The backup program is ended rather than stopped; it is started again once
// the database server runs (iniciaServidorBanco).
bool encerraProgramaBackup(TAtualizacao& a) {
    a.atu.gAndamento.registraProgramaBackupEncerrado();
    a.m.dmUtils->killTask(kProgramaBackup);
    aguarda(a, std::chrono::milliseconds(2000));
    return !a.m.dmUtils->IsRunningProcess(kProgramaBackup, 1);
}

// The service command counts a server that is still shutting down as not
// running; its data files are closed only once it reports stopped, and the
// backup copies them right after this stage.
bool aguardaServidorParado(TAtualizacao& a) {
    auto& monitor = *a.m.dmServMonitor;
    auto& relogio = a.m.plataforma.clock;
    if (monitor.servicoParado(a.servicoBanco)) return true;
    a.atu.logAtualizacao(u"Aguardando o serviço \"%1\" terminar de parar."_s.arg(a.servicoBanco),
                         1);
    const auto limite = relogio.now() + TdmServico::kLimiteEspera;
    while (!monitor.servicoParado(a.servicoBanco)) {
        if (relogio.now() >= limite || !monitor.servicoExiste(a.servicoBanco)) return false;
        aguarda(a, std::chrono::milliseconds(500));
    }
    return true;
}

// A start that is not asked twice: the run that stopped the service has
// already ended, and nobody may be there to answer.
void iniciaServico(TdmAtualizador& atu, TModulos& m, const QString& servico) {
    auto& monitor = *m.dmServMonitor;
    if (!monitor.servicoExiste(servico) || monitor.servicoRodando(servico)) return;
    atu.logAtualizacao(u"Executando o serviço: "_s + servico, 1);
    const QString falha =
        m.dmUtils->shellExecuta(u"net.exe"_s, u"start "_s + servico, false, SW_HIDE);
    auto& relogio = m.plataforma.clock;
    const auto limite = relogio.now() + std::chrono::seconds(kEsperaServicoSegundos);
    while (falha.isEmpty() && !monitor.servicoRodando(servico) && relogio.now() < limite) {
        m.frmPrincAtualizacao.processaMensagens();
        relogio.sleep(std::chrono::milliseconds(500));
    }
    if (!monitor.servicoRodando(servico)) {
        atu.logAtualizacao(u"O serviço \"%1\" não voltou a ser executado.%2"_s.arg(
                               servico, falha.isEmpty() ? QString() : u' ' + falha),
                           1);
    }
}

}  // namespace

void reiniciaParadasRegistradas(TModulos& m, const TAndamentoAtualizacao& AAndamento) {
    auto& atu = *m.dmAtualizador;
    const QStringList servicos = AAndamento.servicosParados();
    if (servicos.isEmpty() && !AAndamento.programaBackupEncerrado()) return;
    atu.logAtualizacao(
        u"A atualização não chegou a alterar a instalação: o que ela parou volta a ser executado."_s,
        1);
    // In the reverse order of the stops: the database server, stopped last,
    // comes first, as the other services use it.
    for (auto it = servicos.crbegin(); it != servicos.crend(); ++it) iniciaServico(atu, m, *it);
    if (AAndamento.programaBackupEncerrado()) {
        m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                kJanelaMinimizada);
    }
}

DesfechoEtapa paraServicos(TAtualizacao& a) {
    decideParadas(a);
    contaLinha(a, LinhaEtapa::Servicos, 0, a.totalParadas);
    a.atu.configuraBarraProgresso(a.totalParadas);
    mostraLinhaExecutando(a, LinhaEtapa::Servicos);

    QString erro;
    if (a.pararMonitor) {
        if (!para(a, kMonitor, erro)) return falhaAtualizacao(a, erro);
        contaParada(a);
    }
    if (a.backupRodando) {
        if (!encerraProgramaBackup(a)) {
            return falhaAtualizacao(a, u"Não foi finalizado o NortavoBackup.exe"_s);
        }
        contaParada(a);
    }
    if (a.pararIFood) {
        if (!para(a, kIFood, erro)) return falhaAtualizacao(a, erro);
        contaParada(a);
    }
    if (a.pararWiFire) {
        if (!para(a, kWiFire, erro)) return falhaAtualizacao(a, erro);
        contaParada(a);
    }
    if (!a.servicoBanco.isEmpty()) {
        if (!para(a, a.servicoBanco, erro)) return falhaAtualizacao(a, erro);
        if (!aguardaServidorParado(a)) {
            return falhaAtualizacao(
                a,
                u"O serviço \"%1\" não terminou de parar; o backup não pode ser feito com o servidor de banco de dados em execução."_s
                    .arg(a.servicoBanco));
        }
        contaParada(a);
    }
    if (a.backupRodando) aguarda(a, std::chrono::milliseconds(5000));

    mostraLinhaConcluida(a, LinhaEtapa::Servicos);
    contaLinha(a, LinhaEtapa::Servicos, a.paradasFeitas, a.totalParadas);
    a.atu.atualizaBarraProgresso(a.totalParadas);
    return DesfechoEtapa::Continua;
}
