#include "common/erros_mysql.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The name the original text quotes right after `antes` ("user 'root'",
// "socket '/run/mysqld.sock'"); empty when it quotes none there.
QString citado(const QString& original, const QString& antes) {
    const QRegularExpression nome(QRegularExpression::escape(antes) + u"\\s*'([^']*)'"_s,
                                  QRegularExpression::CaseInsensitiveOption);
    return nome.match(original).captured(1);
}

// 'user'@'host' of a refused login.
QString conta(const QString& original) {
    static const QRegularExpression usuario(u"user '([^']*)'@'([^']*)'"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = usuario.match(original);
    return u"'%1'@'%2'"_s.arg(m.captured(1), m.captured(2));
}

QString comNumero(const QString& texto, int codigo) {
    return u"%1 (erro %2 do MySQL)."_s.arg(texto).arg(codigo);
}

// Errors of the server met before a session exists, so before the session's
// language is set.
QString doServidor(int codigo, const QString& original) {
    switch (codigo) {
        case 1040:
            return u"O servidor de banco de dados recusou a conexão: há conexões demais abertas"_s;
        case 1044:
            return u"Acesso negado para o usuário %1 ao banco de dados '%2'"_s.arg(
                conta(original), citado(original, u"database"_s));
        case 1045: {
            const bool comSenha = original.contains(u"YES"_s);
            return u"Acesso negado para o usuário %1, %2"_s.arg(
                conta(original), comSenha ? u"a senha informada não confere"_s : u"sem senha"_s);
        }
        case 1049:
            return u"O banco de dados '%1' não existe no servidor"_s.arg(
                citado(original, u"database"_s));
        case 1053:
            return u"O servidor de banco de dados está sendo encerrado"_s;
        case 1129:
            return u"O computador '%1' foi bloqueado pelo servidor de banco de dados por excesso "
                   u"de erros de conexão; desbloqueie com 'mysqladmin flush-hosts'"_s.arg(
                       citado(original, u"Host"_s));
        case 1130:
            return u"O computador '%1' não tem permissão para se conectar a este servidor de "
                   u"banco de dados"_s.arg(citado(original, u"Host"_s));
        case 1203:
        case 1226:
            return u"O usuário atingiu o limite de conexões ou de recursos do servidor de banco "
                   u"de dados"_s;
        case 1251:
            return u"O servidor de banco de dados pede um modo de autenticação que este "
                   u"programa não conhece"_s;
        case 1820:
        case 1862:
            return u"A senha do usuário expirou no servidor de banco de dados e precisa ser "
                   u"trocada"_s;
        case 1927:
            return u"A conexão com o servidor de banco de dados foi encerrada pelo servidor"_s;
        case 3118:
        case 4151:
            return u"Acesso negado: a conta está bloqueada no servidor de banco de dados"_s;
        default:
            return {};
    }
}

// Errors of the client library, which has no Portuguese texts.
QString doCliente(int codigo, const QString& original) {
    const QString socket = citado(original, u"socket"_s);
    const QString servidor = citado(original, u"on"_s);
    switch (codigo) {
        case 2002:
        case 2003:
            // The library gives either number for a server it cannot reach,
            // over the local socket or over the network.
            if (servidor.isEmpty()) {
                return u"Não foi possível conectar ao servidor de banco de dados local%1: o "
                       u"serviço do MySQL não está em execução ou não aceita conexões"_s.arg(
                           socket.isEmpty() ? QString() : u" ('%1')"_s.arg(socket));
            }
            return u"Não foi possível conectar ao servidor de banco de dados em '%1': ele não "
                   u"está em execução, não aceita conexões nessa porta ou a rede não o "
                   u"alcança"_s.arg(servidor);
        case 2005:
            return u"O endereço do servidor de banco de dados '%1' não foi encontrado"_s.arg(
                citado(original, u"host"_s));
        case 2006:
            return u"A conexão com o servidor de banco de dados foi encerrada: o servidor "
                   u"foi reiniciado, parou ou fechou a conexão"_s;
        case 2012:
        case 2013:
        case 2055:
            return u"A conexão com o servidor de banco de dados foi perdida durante a operação: "
                   u"o servidor parou de responder ou a conexão caiu"_s;
        case 2026:
            return u"Falha na conexão segura (SSL) com o servidor de banco de dados"_s;
        case 2059:
        case 2061:
            return u"O servidor de banco de dados pede um modo de autenticação que este "
                   u"programa não conhece"_s;
        default:
            break;
    }
    if ((codigo >= 2000 && codigo < 3000) || (codigo >= 5000 && codigo < 6000)) {
        return u"Falha na comunicação com o servidor de banco de dados"_s;
    }
    return {};
}

}  // namespace

QString textoDoErroMysql(int ACodigo, const QString& AOriginal) {
    QString texto = doServidor(ACodigo, AOriginal);
    if (texto.isEmpty()) texto = doCliente(ACodigo, AOriginal);
    if (texto.isEmpty()) return AOriginal;
    return comNumero(texto, ACodigo);
}
