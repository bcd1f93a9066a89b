#pragma once

#include "services/dm_servico.h"

// The integration service controllers: a service exists when its registry key
// can be opened for reading and writing, and the log is the integration log.
class TdmServIntegracao : public TdmServico {
public:
    TdmServIntegracao(TModulos& modulos, int AAppFood) : TdmServico(modulos), fAppFood(AAppFood) {}
    ~TdmServIntegracao() override { aguardaTrabalhador(); }

    bool servicoExiste(const QString& AServico) override;

protected:
    void registraAcao(const QString& AAcao, const QString& ADescricao,
                      const QString& AErro) override;

private:
    int fAppFood;
};
