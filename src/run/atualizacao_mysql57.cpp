// The database server's upgrade from the 4.1 series to 5.7, in the run.
#include "common/caminhos.h"
#include "common/dm.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"
#include "run/pacotes_atualizacao.h"
#include "services/dm_serv_monitor.h"

namespace {

// The version reported by the server the verification connected to; empty
// when it cannot be asked.
QString versaoDoServidor(TModulos& m) {
    if (!m.DM->FDConnection.connected()) return {};
    auto& consulta = m.dmAtualizador->qryAux;
    try {
        consulta.close();
        consulta.setSql(u"select version() as VERSAO"_s);
        consulta.open();
        const QString versao = consulta.field(u"VERSAO"_s).toString();
        consulta.close();
        return versao;
    } catch (const EErro&) {
        consulta.close();
        return {};
    }
}

}  // namespace

// Insertion point A: whether the server is upgraded (atualizarMySQL57) and the
// 5.7 row shown when it is; decided once, before any stage. The server the
// verification found says it: only one of the 4.1 series is upgraded, so a
// 5.7 server keeps running wherever its installer put its data (its default
// is under ProgramData, not beside the server). When the server cannot be
// asked, a 5.7 server is installed when both its data folder and its service
// are there.
bool atualizaraMySQL57(TModulos& m, QString& AVersao) {
    AVersao = versaoDoServidor(m);
    if (!AVersao.isEmpty()) return AVersao.startsWith(u"4."_s);
    auto& arquivos = m.plataforma.files;
    const bool pastaData57 =
        arquivos.directoryExists("C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data") ||
        arquivos.directoryExists("C:\\Program Files\\MySQL\\MySQL Server 5.7\\data");
    return !(pastaData57 && m.dmServMonitor->servicoExiste(u"MySQL57"_s));
}

DesfechoEtapa decideAtualizacaoMySQL57(TAtualizacao& a) {
    QString versao;
    a.atualizarMySQL57 = atualizaraMySQL57(a.m, versao);
    a.atu.gVersaoServidor = versao;
    if (!versao.isEmpty()) {
        a.atu.logAtualizacao(
            u"Servidor MySQL da verificação: versão %1, pasta de dados \"%2\"."_s.arg(
                versao, a.atu.gPastaData),
            1);
    }
    mostraPainelLinha(a, LinhaEtapa::MySQL57, a.atualizarMySQL57);
    return DesfechoEtapa::Continua;
}

// Insertion point B: the upgrade, in place of the plain start of "MySQL57".
// A failed upgrade has put the old server back and started it again; the
// errors page tells what it could not undo.
DesfechoEtapa atualizaMySQL57(TAtualizacao& a) {
    mostraLinhaExecutando(a, LinhaEtapa::MySQL57);
    QString erro;
    if (!a.atu.instalarMySQL57(erro)) return falhaAtualizacao(a, erro);
    mostraLinhaConcluida(a, LinhaEtapa::MySQL57);
    return DesfechoEtapa::Continua;
}
