#pragma once

// What every room shares: the module references, the application's database module, Config.ini and
// settings, the SQL splitter and runner, failure texts, helpers.

#include <QString>
#include <functional>
#include <memory>

#include "common/configuracao_atualizador.h"
#include "platform/platform.h"

class IJanela;
class TdmUtils;
class TdmForms;
class TdmAtualizador;
class TDM;
class TdmServMonitor;
class TdmServIFood;
class TdmAppFoodLog;
class TdmServWiFire;
class TdmMonitor;
class TdmEmail;
class TdmConexaoFTP;
class TdmOnline;
class TdmUtilsGeneralInfo;
class TDownloadAntecipado;

// The program's long-lived modules, created once in their fixed order and
// reached through this object, which the program entry (or a test) owns and
// hands to every module by reference. The main window comes first and is
// reached through its interface; the hidden background window belongs to the
// window layer and is created in its place in the order by a callback.
class TModulos {
public:
    TModulos(plat::Platform& plataforma, IJanela& janela, QString caminhoPrograma);
    ~TModulos();
    TModulos(const TModulos&) = delete;
    TModulos& operator=(const TModulos&) = delete;

    void criaModulos(const std::function<void()>& criaJanelaDeFundo = {});

    plat::Platform& plataforma;
    IJanela& frmPrincAtualizacao;
    // The running program's own Windows path, as the name check sees it.
    const QString caminhoPrograma;
    TConfiguracaoAtualizador configuracao;
    // What the opening does with what an earlier run left (its leftovers, the
    // customers' layouts, the files kept for this start) before the
    // verification: the run's own work, set where the modules are created.
    std::function<void()> recolheAtualizacaoAnterior;
    // Before that: a restore cut by a kill or a power cut is finished or
    // undone; false when the start ends on the page that says so.
    std::function<bool()> retomaRestauracaoAnterior;

    std::unique_ptr<TdmUtils> dmUtils;
    std::unique_ptr<TdmForms> dmForms;
    std::unique_ptr<TdmAtualizador> dmAtualizador;
    std::unique_ptr<TDM> DM;
    std::unique_ptr<TdmServMonitor> dmServMonitor;
    std::unique_ptr<TdmServIFood> dmServIFood;
    std::unique_ptr<TdmAppFoodLog> dmAppFoodLog;
    std::unique_ptr<TdmServWiFire> dmServWiFire;
    std::unique_ptr<TdmMonitor> dmMonitor;
    std::unique_ptr<TdmEmail> dmEmail;
    std::unique_ptr<TdmConexaoFTP> dmConexaoFTP;
    std::unique_ptr<TdmOnline> dmOnline;
    std::unique_ptr<TdmUtilsGeneralInfo> dmUtilsGeneralInfo;
    // The pending files fetched while the offer is shown; last, so that it
    // stops before the modules it reports through go.
    std::unique_ptr<TDownloadAntecipado> downloadAntecipado;
};
