// The postal-code tables of old installations, in the run.
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"

namespace {

// The last version shipped with the postal-code tables of before 2019.
constexpr int kUltimaVersaoCEPAntigo = 30904;

}  // namespace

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
