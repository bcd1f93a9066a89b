#include "common/script_sql.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include "common/divisor_sql.h"
#include "common/erro.h"
#include "platform/text.h"

using namespace Qt::StringLiterals;

namespace {

QString mensagemDoErro(const QSqlError& erro) {
    const QString servidor = erro.databaseText().trimmed();
    return servidor.isEmpty() ? erro.text().trimmed() : servidor;
}

}  // namespace

QString TFDScript::decodificaScript(const QByteArray& ABytes, int ACodePage) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString texto = utf8(ABytes);
    if (!utf8.hasError()) return texto;
    const std::string convertido =
        plat::codePageToUtf8(std::string_view(ABytes.constData(), ABytes.size()), ACodePage);
    return QString::fromStdString(convertido);
}

void TFDScript::executaScript(const QString& ATexto) {
    executadas_ = 0;
    falhas_ = 0;
    const TScriptDividido script = divideScriptSql(ATexto);
    if (!script.ok()) throw EErro(script.erro);
    QSqlDatabase banco = conexao_().banco();
    if (!banco.isOpen()) throw EErro(u"Não há conexão com o servidor de banco de dados."_s);
    QSqlQuery query(banco);
    query.setForwardOnly(true);
    for (const TInstrucaoSql& instrucao : script.instrucoes) {
        if (query.exec(instrucao.texto)) {
            ++executadas_;
        } else {
            const QSqlError erro = query.lastError();
            // With automatic reconnection a dropped link comes back on the
            // next statement; when even a statement that cannot fail does not
            // get through, the rest of the script cannot run either. The first
            // one may only learn that the link was lost while it waited for
            // the answer, and the client reconnects on the one after it.
            QSqlQuery verificacao(banco);
            if (!verificacao.exec(u"do 0"_s) && !verificacao.exec(u"do 0"_s)) {
                throw EErro(
                    u"A conexão com o servidor de banco de dados foi perdida na linha %1 e não "
                    u"pôde ser restabelecida: %2"_s.arg(instrucao.linha)
                        .arg(mensagemDoErro(verificacao.lastError())));
            }
            ++falhas_;
            if (OnError) {
                OnError({mensagemDoErro(erro), instrucao.texto, instrucao.linha,
                         erro.nativeErrorCode().toInt()});
            }
        }
        query.finish();
        if (OnProgresso) OnProgresso();
    }
}

void TFDScript::executaArquivo(const QString& ACaminhoHost, int ACodePage) {
    QFile arquivo(ACaminhoHost);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(u"Não foi possível ler o script \"%1\": %2"_s.arg(
            QFileInfo(ACaminhoHost).fileName(), arquivo.errorString()));
    }
    const QByteArray bytes = arquivo.readAll();
    arquivo.close();
    try {
        executaScript(decodificaScript(bytes, ACodePage));
    } catch (const EErro& e) {
        throw EErro(
            u"Erro no script \"%1\": %2"_s.arg(QFileInfo(ACaminhoHost).fileName(), e.mensagem()));
    }
}
