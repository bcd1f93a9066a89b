#include "common/modulos.h"

#include "common/conexao.h"
#include "common/dm.h"
#include "common/dm_conexao_ftp.h"
#include "common/dm_email.h"
#include "common/dm_forms.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/janela.h"
#include "engine/dm_atualizador.h"
#include "reporting/dm_monitor.h"
#include "reporting/dm_online.h"
#include "restore/restauracao.h"
#include "run/atualizacao_interrompida.h"
#include "run/download_antecipado.h"
#include "services/dm_app_food_log.h"
#include "services/dm_serv_ifood.h"
#include "services/dm_serv_monitor.h"
#include "services/dm_serv_wifire.h"

TModulos::TModulos(plat::Platform& plat, IJanela& janela, QString caminho)
    : plataforma(plat),
      frmPrincAtualizacao(janela),
      caminhoPrograma(std::move(caminho)),
      configuracao(plat) {}

// Members go in reverse order of creation.
TModulos::~TModulos() = default;

void TModulos::criaModulos(const std::function<void()>& criaJanelaDeFundo) {
    dmUtils = std::make_unique<TdmUtils>(*this);
    dmForms = std::make_unique<TdmForms>(*this);
    dmAtualizador = std::make_unique<TdmAtualizador>(*this);
    if (criaJanelaDeFundo) criaJanelaDeFundo();
    DM = std::make_unique<TDM>(*this);
    dmServMonitor = std::make_unique<TdmServMonitor>(*this);
    dmServIFood = std::make_unique<TdmServIFood>(*this);
    dmAppFoodLog = std::make_unique<TdmAppFoodLog>(*this);
    dmServWiFire = std::make_unique<TdmServWiFire>(*this);
    dmMonitor = std::make_unique<TdmMonitor>(*this);
    dmEmail = std::make_unique<TdmEmail>(*this);
    dmConexaoFTP = std::make_unique<TdmConexaoFTP>(*this);
    dmOnline = std::make_unique<TdmOnline>(*this);
    dmUtilsGeneralInfo = std::make_unique<TdmUtilsGeneralInfo>(*this);
    downloadAntecipado = std::make_unique<TDownloadAntecipado>(*this);
    // Every connection keeps the window painted while it waits for its server
    // and logs the original text of an error it shows in Portuguese.
    for (TFDConnection* conexao : {&DM->FDConnection, &dmMonitor->conBackup, &dmOnline->conOnLine,
                                   &dmOnline->conMercadoMad}) {
        conexao->setAoAguardar([this] { frmPrincAtualizacao.processaMensagens(); });
        conexao->setAoRegistrar(
            [this](const QString& texto) { dmAtualizador->logAtualizacao(texto, 1); });
    }
    // A restore cut halfway is finished or undone before anything else.
    retomaRestauracaoAnterior = [this] { return retomaRestauracaoInterrompida(*this); };
    // What an interrupted update left comes first: its leftovers go and the
    // customers' layouts are carried back before a kept file takes its place.
    recolheAtualizacaoAnterior = [this] {
        recolheAtualizacaoInterrompida(*this);
        dmAtualizador->instalaArquivosPendentes();
    };
}
