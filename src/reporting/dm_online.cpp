#include "reporting/dm_online.h"

#include "common/caminhos.h"
#include "common/divisor_sql.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "reporting/credenciais_online.h"

using namespace Qt::StringLiterals;

namespace {

const QString kTextoSemPontoEVirgula = u"A execução aceita apenas scripts com ponto e vírula"_s;
const QString kTextoSemConexao =
    u"Não há conexão com o banco de dados online para execução do script"_s;
const QString kTextoScriptInvalido =
    u"Não foi possível executar os comandos em SQL. Confira se estão corretos e tente novamente."_s;

// The vendor's links cross the internet: TLS whenever the server offers it,
// and only over TLS when the settings require it.
TTLSBanco tlsDoFornecedor(const TModulos& m) {
    TTLSBanco tls;
    tls.modo = m.configuracao.exigirTLSBanco() ? TModoTLS::Exigido : TModoTLS::SeOferecido;
    const QString ca = m.configuracao.arquivoCA();
    if (!ca.isEmpty()) {
        tls.arquivoCAComoEscrito = ca;
        tls.arquivoCA = caminhoHost(m.plataforma.machine, ca);
        // A file that is not there is still named: the link then fails on it
        // instead of trusting less than it was told to.
        if (tls.arquivoCA.isEmpty()) tls.arquivoCA = ca;
    }
    return tls;
}

QString nomeConexao(const char* papel, const void* modulo) {
    return u"%1.%2"_s.arg(QLatin1StringView(papel)).arg(reinterpret_cast<quintptr>(modulo));
}

}  // namespace

TdmOnline::TdmOnline(TModulos& modulos)
    : conOnLine(modulos.configuracao, nomeConexao("dmOnline.conOnLine", this)),
      qryOneLine(conOnLine),
      qryTwoLine(conOnLine),
      fdsSQL(conOnLine),
      conMercadoMad(modulos.configuracao, nomeConexao("dmOnline.conMercadoMad", this)),
      qryMercadoMad(conMercadoMad),
      fdsSQLMercadoMad(conMercadoMad),
      m_(modulos) {
    conOnLine.Params[u"DriverID"_s] = u"MySQL"_s;
    conMercadoMad.Params[u"DriverID"_s] = u"MySQL"_s;
}

void TdmOnline::carregaParametrosOnline() {
    // Whatever was there before never reaches the server.
    for (const QString& p :
         {u"Database"_s, u"User_Name"_s, u"Password"_s, u"Server"_s, u"Port"_s}) {
        conOnLine.Params.remove(p);
    }
    const QString biblioteca = caminhoHost(m_.plataforma.machine, pastaBase() + u"\\credix.dll"_s);
    if (biblioteca.isEmpty()) {
        throw EErro(
            u"Não foi possível carregar a biblioteca de credenciais credix.dll: "
            u"a pasta do sistema não foi encontrada."_s);
    }
    const auto valores = leCredenciaisOnline(biblioteca);
    for (auto it = valores.cbegin(); it != valores.cend(); ++it) {
        conOnLine.Params[it.key()] = it.value();
    }
}

QString TdmOnline::conectarBancoOnline() {
    try {
        conOnLine.setConnected(false);
        carregaParametrosOnline();
        conOnLine.setTLS(tlsDoFornecedor(m_));
        conOnLine.setConnected(true);
        return {};
    } catch (const EErro& e) {
        conOnLine.setConnected(false);
        return e.mensagem();
    }
}

void TdmOnline::desconectarBancoOnline() {
    qryOneLine.setSql({});
    qryOneLine.close();
    qryTwoLine.setSql({});
    qryTwoLine.close();
    conOnLine.setConnected(false);
    try {
        carregaParametrosOnline();
    } catch (const EErro&) {
        // A missing library must not end the update here; the values stay
        // empty and the next connect reports the library's fault.
    }
}

QString TdmOnline::conectarBancoOnlineMercMad() {
    try {
        conMercadoMad.setConnected(false);
        const auto& cfg = m_.configuracao;
        conMercadoMad.Params[u"Server"_s] = cfg.mercadoServidor();
        conMercadoMad.Params[u"Port"_s] = QString::number(cfg.mercadoPorta());
        conMercadoMad.Params[u"User_Name"_s] = cfg.mercadoUsuario();
        conMercadoMad.Params[u"Database"_s] = cfg.mercadoBanco();
        conMercadoMad.Params[u"Password"_s] = cfg.mercadoSenha();
        conMercadoMad.setTLS(tlsDoFornecedor(m_));
        conMercadoMad.setConnected(true);
        return {};
    } catch (const EErro& e) {
        conMercadoMad.setConnected(false);
        return e.mensagem();
    }
}

void TdmOnline::desconectarBancoOnlineMercMad() {
    qryMercadoMad.setSql({});
    qryMercadoMad.close();
    conMercadoMad.setConnected(false);
}

bool TdmOnline::executaNoRunner(TFDScript& AScript, const TFDConnection& AConexao,
                                const QString& ATexto, bool AContaFalhas,
                                const QString& AFalhaExecucao, QString& ARetorno) {
    if (!ATexto.contains(u';')) {
        ARetorno = kTextoSemPontoEVirgula;
        return false;
    }
    if (!AConexao.connected()) {
        ARetorno = kTextoSemConexao;
        return false;
    }
    ARetorno.clear();
    if (!divideScriptSql(ATexto).ok()) {
        ARetorno = kTextoScriptInvalido;
        return false;
    }
    int falhas = 0;
    try {
        AScript.executaScript(ATexto);
        falhas = AScript.falhas();
    } catch (const EErro&) {
        // The link was lost part-way: what did not run counts as one failure more.
        falhas = AScript.falhas() + 1;
    }
    if (AContaFalhas && falhas > 0) {
        ARetorno = AFalhaExecucao + QString::number(falhas);
        return false;
    }
    return true;
}

bool TdmOnline::executaScriptMad(const QString& AScript, QString& ARetorno) {
    // The marketplace's scripts carry no escapes.
    QString texto = AScript;
    texto.remove(u'\\');
    return executaNoRunner(
        fdsSQLMercadoMad, conMercadoMad, texto, true,
        u"Não foi possível executar os comandos em SQL para Madeireira. Total de erros: "_s,
        ARetorno);
}

bool TdmOnline::executaScript(const QString& AScript, QString& ARetorno) {
    return executaNoRunner(fdsSQL, conOnLine, AScript, false, {}, ARetorno);
}
