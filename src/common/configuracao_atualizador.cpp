#include "common/configuracao_atualizador.h"

#include <limits>

#include "common/caminhos.h"
#include "platform/ini_profile.h"

QString TConfiguracaoAtualizador::valor(const char* secao, const char* chave,
                                        const QString& padrao) const {
    const auto arquivo = plataforma_.machine.hostPath(paraStd(caminhoAtualizadorIni()));
    if (!arquivo) return padrao;
    const QString lido = deStd(
        plat::profile::getString(*arquivo, secao, chave, {}, plataforma_.system.ansiCodePage()));
    return lido.isEmpty() ? padrao : lido;
}

QString TConfiguracaoAtualizador::urlDownload() const {
    return valor("ATUALIZADOR", "UrlDownload", u"http://download.nortavo.com.br"_s);
}

QString TConfiguracaoAtualizador::computadorDesenvolvimento() const {
    return valor("ATUALIZADOR", "ComputadorDesenvolvimento", {});
}

int TConfiguracaoAtualizador::tempoLimiteDownload() const {
    // The wait is timed in milliseconds of an int: a value that does not fit
    // there is no usable time-out, like a text that is not a number.
    constexpr int kMaximo = std::numeric_limits<int>::max() / 1000;
    bool ok = false;
    const int segundos = valor("ATUALIZADOR", "TempoLimiteDownload", u"60"_s).toInt(&ok);
    return ok && segundos > 0 && segundos <= kMaximo ? segundos : 60;
}

QString TConfiguracaoAtualizador::mysqlSocket() const {
    return valor("MYSQL", "Socket", {});
}

int TConfiguracaoAtualizador::mysqlPorta() const {
    bool ok = false;
    const int porta = valor("MYSQL", "Porta", u"3306"_s).toInt(&ok);
    return ok ? porta : 3306;
}

namespace {

// The client library waits in milliseconds of an int.
int segundosDoLimite(const QString& texto, int padrao) {
    bool ok = false;
    const int segundos = texto.toInt(&ok);
    return ok && segundos > 0 && segundos <= 2'147'483 ? segundos : padrao;
}

}  // namespace

int TConfiguracaoAtualizador::tempoLimiteBanco() const {
    return segundosDoLimite(valor("MYSQL", "TempoLimiteBanco", {}), 60);
}

int TConfiguracaoAtualizador::tempoLimiteInstrucao() const {
    // A night: the longest an update may be left running unattended.
    return segundosDoLimite(valor("MYSQL", "TempoLimiteInstrucao", {}), 8 * 60 * 60);
}

QString TConfiguracaoAtualizador::senhaAplicacao() const {
    return valor("MYSQL", "SenhaAplicacao", u"K71m58T42w93"_s);
}

QString TConfiguracaoAtualizador::senhaSuporte() const {
    return valor("MYSQL", "SenhaSuporte", u"qualvenor482"_s);
}

QString TConfiguracaoAtualizador::mercadoServidor() const {
    return valor("MERCADO", "Servidor", u"mercado.nortavo.com.br"_s);
}

int TConfiguracaoAtualizador::mercadoPorta() const {
    bool ok = false;
    const int porta = valor("MERCADO", "Porta", u"3306"_s).toInt(&ok);
    return ok ? porta : 3306;
}

QString TConfiguracaoAtualizador::mercadoUsuario() const {
    return valor("MERCADO", "Usuario", u"mercadomad"_s);
}

QString TConfiguracaoAtualizador::mercadoBanco() const {
    return valor("MERCADO", "Banco", u"mercadomad"_s);
}

QString TConfiguracaoAtualizador::mercadoSenha() const {
    return valor("MERCADO", "Senha", u"g5j8v2z6"_s);
}

QString TConfiguracaoAtualizador::chavesPublicas() const {
    return valor("ATUALIZADOR", "ChavesPublicas", QString::fromUtf16(kChaveFornecedor));
}

QString TConfiguracaoAtualizador::exigirAssinatura() const {
    return valor("ATUALIZADOR", "ExigirAssinatura", u"0"_s).trimmed();
}

QString TConfiguracaoAtualizador::arquivoCA() const {
    return valor("ATUALIZADOR", "ArquivoCA", {}).trimmed();
}

bool TConfiguracaoAtualizador::exigirTLSBanco() const {
    return valor("ATUALIZADOR", "ExigirTLSBanco", u"0"_s).trimmed() != u"0"_s;
}

bool TConfiguracaoAtualizador::downloadAntecipado() const {
    return valor("ATUALIZADOR", "DownloadAntecipado", u"1"_s).trimmed() != u"0"_s;
}
