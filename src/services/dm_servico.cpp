#include "services/dm_servico.h"

#include <exception>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "platform/services.h"

namespace {

constexpr auto kIntervaloConsulta = std::chrono::milliseconds(100);

// The worker of a stop (gTipoSVC other than 1) or start (1) of one service.
class ThreadServico {
public:
    ThreadServico(TdmServico& controlador, int tipo, QString nome)
        : gTipoSVC(tipo), gNomeSVC(std::move(nome)), controlador_(controlador) {}
    void Execute() {
        // Nothing may escape a worker; its outcome is judged by the service state.
        try {
            if (gTipoSVC == 1) {
                controlador_.iniciaServico(gNomeSVC);
            } else {
                controlador_.paraServico(gNomeSVC);
            }
        } catch (...) {
        }
    }
    int gTipoSVC;
    QString gNomeSVC;

private:
    TdmServico& controlador_;
};

}  // namespace

TdmServico::~TdmServico() {
    aguardaTrabalhador();
}

void TdmServico::aguardaTrabalhador() {
    if (fthreadServ.joinable()) fthreadServ.join();
}

int TdmServico::estadoServico(const QString& AServico) {
    return m_.plataforma.services.state(paraStd(AServico));
}

bool TdmServico::servicoExiste(const QString& AServico) {
    return estadoServico(AServico) != 0;
}
bool TdmServico::servicoRodando(const QString& AServico) {
    return estadoServico(AServico) == 4;
}
bool TdmServico::servicoParado(const QString& AServico) {
    return estadoServico(AServico) == 1;
}

void TdmServico::esperaEnquanto(const QString& AServico, int tipo,
                                bool (TdmServico::*condicao)(const QString&), const QString& acao,
                                const QString& descricao) {
    try {
        aguardaTrabalhador();
        fTrabalhando = true;
        fthreadServ = std::thread([this, tipo, AServico] {
            ThreadServico(*this, tipo, AServico).Execute();
            fTrabalhando = false;
        });
        auto& relogio = m_.plataforma.clock;
        const auto limite = relogio.now() + kLimiteEspera;
        for (;;) {
            // Read before the state, so that a worker that ended is judged by
            // the state it left.
            const bool trabalhando = fTrabalhando;
            if (!(this->*condicao)(AServico)) break;
            // A worker that has ended leaves the state as it is: waiting on
            // would only run into the bound.
            if (!trabalhando) {
                throw std::runtime_error("O serviço " + paraStd(AServico) +
                                         " não mudou de estado.");
            }
            if (relogio.now() >= limite) {
                throw std::runtime_error("Tempo de espera esgotado para o serviço " +
                                         paraStd(AServico));
            }
            relogio.sleep(kIntervaloConsulta);
        }
        registraAcao(acao, descricao, {});
    } catch (const std::exception& erro) {
        registraAcao(acao, descricao, QString::fromUtf8(erro.what()));
    }
}

void TdmServico::desligaServico(const QString& AServico) {
    esperaEnquanto(AServico, 0, &TdmServico::servicoRodando, u"Desligar"_s,
                   u"Desligar o Servico"_s);
}

void TdmServico::ligaServico(const QString& AServico) {
    esperaEnquanto(AServico, 1, &TdmServico::servicoParado, u"Ligar"_s, u"Ligar o Servico"_s);
}

bool TdmServico::controla(const QString& AServico, bool iniciar) {
    auto& servicos = m_.plataforma.services;
    auto& relogio = m_.plataforma.clock;
    const std::string nome = paraStd(AServico);
    const int alvo = iniciar ? plat::kServiceRunning : plat::kServiceStopped;
    // Where a service falls back when it gives up: a start that failed ends
    // stopped, a refused stop leaves it running.
    const int recuo = iniciar ? plat::kServiceStopped : plat::kServiceRunning;
    const bool aceito = iniciar ? servicos.requestStart(nome) : servicos.requestStop(nome);
    plat::ServiceStatus status = servicos.query(nome);
    if (!aceito || status.state == 0) return status.state == alvo;
    const auto limite = relogio.now() + kLimiteEspera;
    while (status.state != alvo && status.state != recuo && relogio.now() < limite) {
        const unsigned marca = status.checkPoint;
        // A wait hint of 0 would make the loop spin; it waits at least 100 ms.
        relogio.sleep(std::max(kIntervaloConsulta, std::chrono::milliseconds(status.waitHintMs)));
        status = servicos.query(nome);
        // A check point that goes back means the service is no longer
        // progressing towards the state asked for.
        if (status.state == 0 || status.checkPoint < marca) break;
    }
    return status.state == alvo;
}

bool TdmServico::paraServico(const QString& AServico) {
    const bool parado = controla(AServico, false);
    registraAcao(u"Parar"_s, u"Parar o Servico"_s, {});
    return parado;
}

bool TdmServico::iniciaServico(const QString& AServico) {
    const bool rodando = controla(AServico, true);
    registraAcao(u"Iniciar"_s, u"Iniciar o Servico"_s, {});
    return rodando;
}

void TdmServico::instalaServico(const QString& ACaminhoExeServico) {
    m_.dmUtils->shellExecuta(ACaminhoExeServico, u"/install /silent"_s, false, SW_SHOWNORMAL);
}
