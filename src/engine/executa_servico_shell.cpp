#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "services/dm_serv_monitor.h"

bool TdmAtualizador::executaServicoShell(int AAcao, int ATempoEspera, const QString& ANomeServico,
                                         QString& AExceptionMessage) {
    const bool iniciar = AAcao != 0;
    const int checagens = std::max(1, ATempoEspera);
    const QString anuncio =
        (iniciar ? u"Executando o serviço: "_s : u"Parando o serviço: "_s) + ANomeServico;
    logAtualizacao(anuncio, 1);
    setLabelSituacao(anuncio);
    configuraBarraProgresso(checagens);

    auto& monitor = *m_.dmServMonitor;
    if (!monitor.servicoExiste(ANomeServico)) {
        AExceptionMessage = u"O serviço \"%1\" não existe."_s.arg(ANomeServico);
        logAtualizacao(AExceptionMessage, 1);
        return false;
    }
    const auto noEstadoDesejado = [&] { return monitor.servicoRodando(ANomeServico) == iniciar; };
    if (noEstadoDesejado()) {
        AExceptionMessage.clear();
        return true;
    }

    const QString parametros = (iniciar ? u"start "_s : u"stop "_s) + ANomeServico;
    const auto lanca = [&] {
        const QString falha = m_.dmUtils->shellExecuta(u"net.exe"_s, parametros, false, SW_HIDE);
        if (!falha.isEmpty()) {
            AExceptionMessage = falha;
            logAtualizacao(falha, 1);
            return false;
        }
        return true;
    };
    if (!lanca()) return false;

    const QString verbo = iniciar ? u"executar"_s : u"parar"_s;
    int i = 0;
    for (;;) {
        if (noEstadoDesejado()) {
            atualizaBarraProgresso(checagens);
            AExceptionMessage.clear();
            return true;
        }
        ++i;
        atualizaBarraProgresso(i);
        m_.plataforma.clock.sleep(std::chrono::milliseconds(1000));
        if (i != checagens) continue;

        const QString pergunta =
            u"Não estou conseguindo %1 o serviço \"%2\".\r\nTente fazer isso pelo gerenciador de tarefas.\r\nPara tentar novamente selecione \"Sim\" ou para cancelar \"Não\"."_s
                .arg(verbo, ANomeServico);
        if (!m_.dmUtils->exibeMsg(pergunta, u"Atenção"_s, true, true)) {
            AExceptionMessage =
                u"Foram realizadas %1 tentativas e o atualizador não conseguiu %2 o serviço \"%3\"."_s
                    .arg(checagens)
                    .arg(verbo, ANomeServico);
            logAtualizacao(AExceptionMessage, 1);
            return false;
        }
        i = 0;
        if (!lanca()) return false;
    }
}
