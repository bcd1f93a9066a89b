// Who still uses the system: the computers holding connections of the
// suite's database account, and the suite's programs running on the server.
#include <algorithm>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

namespace {

// The suite's programs looked for on the server, with the name the list shows.
struct ProgramaDaSuite {
    const char16_t* executavel;
    const char16_t* descricao;
};
constexpr ProgramaDaSuite kProgramasDaSuite[] = {
    {u"AuditorNortavo.exe", u"Auditor Nortavo"},
    {u"Autovix.exe", u"Autovix"},
    {u"Patrimonix.exe", u"Gerenciador Patrimonix"},
    {u"Filavox.exe", u"Filavox"},
    {u"Prodix.exe", u"Prodix"},
    {u"NorComandaServ.exe", u"NorComandaServ"},
    {u"NorComanda.exe", u"NorComanda"},
    {u"NorEntrega.exe", u"NorEntrega"},
    {u"NorEventos.exe", u"NorEventos"},
    {u"Nortavo.exe", u"Nortavo"},
    {u"NortavoPDV.exe", u"PDV"},
    {u"NortavoSenha.exe", u"Nortavo Senha"},
    {u"NorServicos.exe", u"NorServicos"},
};

constexpr int kImagemTerminal = 2;
constexpr int kImagemProgramaLocal = 3;

// The computer of a connection: the server shows "host:port" for a network
// client (the port after the last colon, so that an IPv6 address keeps its
// own colons) and a bare "localhost" for a client on its local socket.
QString parteHost(const QString& host) {
    const qsizetype doisPontos = host.lastIndexOf(u':');
    return doisPontos < 0 ? host : host.left(doisPontos);
}

}  // namespace

bool TdmAtualizador::carregaConexoes() {
    setLabelSituacao(u"Verificando as conexões no banco de dados..."_s);
    if (cdsConexoes.active()) cdsConexoes.close();
    cdsConexoes.recria();

    // Errors of the server reach the caller: a list that could not be read
    // must never pass for an empty one.
    qryAux.close();
    qryAux.setSql(u"show full processlist"_s);
    qryAux.open();
    for (qryAux.first(); !qryAux.eof(); qryAux.next()) {
        const QString host = parteHost(qryAux.field(u"Host"_s).toString());
        const QString usuario = qryAux.field(u"User"_s).toString();
        // The updater's own connection, and anything else on the server
        // itself, comes from localhost.
        if (host.toLower() == u"localhost"_s || usuario != u"nortavo"_s) continue;
        const auto& linhas = cdsConexoes.linhas();
        const bool listado = std::any_of(linhas.begin(), linhas.end(),
                                         [&](const TLinhaConexao& l) { return l.HOST == host; });
        if (!listado) cdsConexoes.append({host, u"Terminal"_s, 0, kImagemTerminal});
    }
    qryAux.close();

    for (const auto& programa : kProgramasDaSuite) {
        if (m_.dmUtils->IsRunningProcess(QString::fromUtf16(programa.executavel), 1)) {
            cdsConexoes.append(
                {u"LocalHost"_s, QString::fromUtf16(programa.descricao), 0, kImagemProgramaLocal});
        }
    }
    logAtualizacao(
        u"listando quantidade de conexões existentes de sessões no MySQL de cada banco de dados"_s,
        1);
    return cdsConexoes.recordCount() > 0;
}
