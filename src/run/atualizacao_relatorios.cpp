// The reports to the vendor, in the run.
#include <exception>

#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"

using namespace Qt::StringLiterals;

namespace {

// The update is done by now: a report that cannot be sent is told in the
// log and never ends the run.
template <typename Envio>
void enviaSemFalhar(TAtualizacao& a, const QString& descricao, Envio envio) {
    try {
        envio();
    } catch (const std::exception& erro) {
        a.atu.logAtualizacao(
            u"falha no %1. Motivo: %2"_s.arg(descricao, QString::fromUtf8(erro.what())), 1);
    } catch (...) {
        a.atu.logAtualizacao(u"falha no %1."_s.arg(descricao), 1);
    }
}

}  // namespace

// Insertion point D: the update history and the usage statistics.
// The record says whether they were begun: a start that finds them begun
// does not send them again, since part of the history may have arrived.
DesfechoEtapa enviaRelatoriosFornecedor(TAtualizacao& a) {
    using Passo = TAndamentoAtualizacao::Passo;
    using Estado = TAndamentoAtualizacao::Estado;
    a.atu.gAndamento.marca(Passo::Relatorios, Estado::Iniciado);
    enviaSemFalhar(a, u"envio das informações de atualização ao Banco Online"_s,
                   [&a] { a.atu.finalizaEstUpd(); });
    enviaSemFalhar(a, u"envio de estatísticas de uso"_s, [&a] { a.atu.envioEstatisticas(); });
    a.atu.gAndamento.marca(Passo::Relatorios, Estado::Concluido);
    return DesfechoEtapa::Continua;
}
