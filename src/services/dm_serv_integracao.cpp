#include "services/dm_serv_integracao.h"

#include "common/caminhos.h"
#include "common/modulos.h"
#include "services/dm_app_food_log.h"

bool TdmServIntegracao::servicoExiste(const QString& AServico) {
    return m_.plataforma.registry.canOpen(
        "HKEY_LOCAL_MACHINE", "\\SYSTEM\\CurrentControlSet\\Services\\" + paraStd(AServico), true);
}

void TdmServIntegracao::registraAcao(const QString&, const QString& ADescricao,
                                     const QString& AErro) {
    const QString texto = AErro.isEmpty() ? ADescricao : ADescricao + u" - Erro: "_s + AErro;
    if (m_.dmAppFoodLog) m_.dmAppFoodLog->logAppFood(fAppFood, {}, texto);
}
