#include "verify/contas_mysql.h"

#include "common/caminhos.h"
#include "common/conexao.h"
#include "engine/dm_atualizador.h"

namespace {

// ER_PASSWORD_NO_MATCH: the statement names an account the server does not have.
constexpr int kContaInexistente = 1133;

bool tentaConectar(TFDConnection& conexao, const QString& usuario, const QString& senha,
                   QStringList& erros) {
    try {
        conexao.setConnected(false);
        conexao.Params[u"User_Name"_s] = usuario;
        conexao.Params[u"Password"_s] = senha;
        conexao.Params[u"Server"_s] = u"LocalHost"_s;
        conexao.Params[u"Database"_s] = u"mysql"_s;
        conexao.setConnected(true);
        return true;
    } catch (const EErro& e) {
        erros << e.mensagem();
        return false;
    }
}

// The server's message may quote the statement, and with it a password: an
// administrator reads this sentence and the error number instead.
QString motivo(int codigo) {
    switch (codigo) {
        case 1044:
        case 1045:
        case 1142:
        case 1227:
            return u"o usuário conectado não tem permissão para essa operação"_s;
        case 1819:
            return u"a senha não atende às regras de senha do servidor"_s;
        default:
            break;
    }
    // Numbers of the client library itself.
    if (codigo >= 2000 && codigo < 3000) return u"a comunicação com o servidor falhou"_s;
    return u"o servidor recusou o comando"_s;
}

QString numero(int codigo) {
    return codigo > 0 ? u" (erro %1 do servidor)"_s.arg(codigo) : QString();
}

}  // namespace

TAcessoMysql conectaMysqlLocal(TFDConnection& AConexao, const QString& ASenhaAplicacao,
                               QStringList& AErros) {
    if (tentaConectar(AConexao, u"nortavo"_s, ASenhaAplicacao, AErros)) {
        return TAcessoMysql::Aplicacao;
    }
    if (tentaConectar(AConexao, u"root"_s, QString(), AErros)) return TAcessoMysql::RootSemSenha;
    if (tentaConectar(AConexao, u"root"_s, ASenhaAplicacao, AErros)) {
        return TAcessoMysql::RootComSenhaAplicacao;
    }
    return TAcessoMysql::Nenhum;
}

bool reparaContasMysql(TdmAtualizador& AAtualizador, TFDConnection& AConexao,
                       const QString& ASenhaAplicacao, const QString& ASenhaSuporte,
                       QStringList& AFalha) {
    const QString app = AConexao.literalTexto(ASenhaAplicacao);
    const QString suporte = AConexao.literalTexto(ASenhaSuporte);
    const QString comandos[] = {
        u"set password for 'root'@'localhost' = password(%1)"_s.arg(app),
        u"set password for 'root'@'%' = password(%1)"_s.arg(app),
        u"flush privileges"_s,
        u"delete from mysql.user where User='' and Host='%'"_s,
        u"flush privileges"_s,
        u"delete from mysql.user where User='' and Host='localhost'"_s,
        u"flush privileges"_s,
        u"grant all on mysql.* to 'nortavo'@'%' identified by %1"_s.arg(app),
        u"flush privileges"_s,
        u"grant all privileges on *.* to 'nortavo'@'%'"_s,
        u"flush privileges"_s,
        u"grant all on mysql.* to 'suporte'@'%' identified BY %1"_s.arg(suporte),
        u"flush privileges"_s,
        u"grant select on *.* to 'suporte'@'%'"_s,
        u"flush privileges"_s,
    };
    const qsizetype total = std::size(comandos);
    auto& qry = AAtualizador.qryAux;
    for (qsizetype i = 0; i < total; ++i) {
        if (i == 2) {
            // The administrator has the application password now: the run's
            // later logins (after a restart of the server, the reports' own
            // connections) must carry it, or the server refuses them.
            AConexao.Params[u"Password"_s] = ASenhaAplicacao;
        }
        qry.close();
        qry.setSql(comandos[i]);
        try {
            qry.execSql();
        } catch (const EErro& e) {
            const auto* doBanco = dynamic_cast<const EErroBanco*>(&e);
            const int codigo = doBanco ? doBanco->codigo() : 0;
            if (codigo == kContaInexistente) {
                // A server installed without remote administrator has no
                // root@'%': the rest of the repair still gives the updater
                // its own account.
                AAtualizador.logAtualizacao(
                    u"Ajuste %1 de %2 das contas do MySQL ignorado: a conta não existe no servidor%3."_s
                        .arg(i + 1)
                        .arg(total)
                        .arg(numero(codigo)),
                    1);
                continue;
            }
            const QString frase =
                u"o comando %1 de %2 foi recusado: %3%4."_s.arg(i + 1).arg(total).arg(
                    motivo(codigo), numero(codigo));
            AAtualizador.logAtualizacao(u"Falha no ajuste das contas do MySQL, "_s + frase, 1);
            AFalha = QStringList{u"Falha ao ajustar as contas de acesso do MySQL:"_s,
                                 frase.left(1).toUpper() + frase.mid(1)};
            qry.close();
            return false;
        }
    }
    qry.close();
    // The session logged in without a password, and the client library logs
    // in again with what it was given whenever the server restarts under it
    // (the run restarts it after the backup): a new session carries the
    // password the server now asks for.
    try {
        AConexao.setConnected(false);
        AConexao.setConnected(true);
    } catch (const EErro& e) {
        AAtualizador.logAtualizacao(
            u"Falha ao entrar no MySQL com a senha ajustada: "_s + e.mensagem(), 1);
        AFalha = QStringList{u"Falha ao ajustar as contas de acesso do MySQL:"_s,
                             u"O administrador não entrou com a senha ajustada: "_s + e.mensagem()};
        return false;
    }
    return true;
}
