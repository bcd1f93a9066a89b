// The postal-code tables of old installations, in the run.
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"
#include "run/pacotes_atualizacao.h"

namespace {

// The last version shipped with the postal-code tables of before 2019.
constexpr int kUltimaVersaoCEPAntigo = 30904;

}  // namespace

// The same judgement as the stage below makes.
bool trocaraTabelasCEP(const TdmAtualizador& atu) {
    // 0: no version known, nothing to judge the tables by.
    const int versao = atu.gUltimaVersaoAntesAtualizacao;
    if (versao <= 0 || versao > kUltimaVersaoCEPAntigo) return false;
    // Whole table files replace the old ones: a replacement cut halfway is
    // made again, one that was concluded is not.
    if (atu.gAndamento.passo(TAndamentoAtualizacao::Passo::TabelasCEP) ==
        TAndamentoAtualizacao::Estado::Concluido) {
        return false;
    }
    // Without the data folder the replacement stops before its download.
    return !atu.gPastaData.isEmpty();
}

// Insertion point C: new postal-code tables for installations at 30904 or below.
DesfechoEtapa substituiTabelasCEP(TAtualizacao& a) {
    // 0: no version known, nothing to judge the tables by.
    const int versao = a.atu.gUltimaVersaoAntesAtualizacao;
    if (versao <= 0 || versao > kUltimaVersaoCEPAntigo) {
        return DesfechoEtapa::Continua;
    }
    // Whole table files replace the old ones: a replacement cut halfway is
    // made again, one that was concluded is not.
    auto& andamento = a.atu.gAndamento;
    using Estado = TAndamentoAtualizacao::Estado;
    if (andamento.passo(TAndamentoAtualizacao::Passo::TabelasCEP) == Estado::Concluido) {
        return DesfechoEtapa::Continua;
    }
    andamento.marca(TAndamentoAtualizacao::Passo::TabelasCEP, Estado::Iniciado);
    QString erro;
    if (!a.atu.novasTabelasCEP(erro)) return falhaAtualizacao(a, erro);
    andamento.marca(TAndamentoAtualizacao::Passo::TabelasCEP, Estado::Concluido);
    return DesfechoEtapa::Continua;
}
