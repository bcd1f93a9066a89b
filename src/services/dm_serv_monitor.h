#pragma once

#include "services/dm_servico.h"

// The monitor service controller, the member the updater's stages use to
// ask whether a service exists and runs.
class TdmServMonitor : public TdmServico {
public:
    using TdmServico::TdmServico;
    ~TdmServMonitor() override { aguardaTrabalhador(); }

    // One line of C:\Nortavo\logs\monitor\LogMonitorDH<DDMMAAAA>.txt; file
    // errors are raised to the caller.
    void logSistemaMonitor(const QString& ABanco, const QString& AAcao, const QString& ADescricao,
                           const QString& AResultado, const QString& AExcecao);

protected:
    void registraAcao(const QString& AAcao, const QString& ADescricao,
                      const QString& AErro) override;

private:
    std::mutex fLog;
};
