#include "common/conexao.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "common/caminhos.h"
#include "common/configuracao_atualizador.h"
#include "common/erro.h"

namespace {

QString mensagemDoErro(const QSqlError& erro) {
    const QString servidor = erro.databaseText().trimmed();
    return servidor.isEmpty() ? erro.text().trimmed() : servidor;
}

}  // namespace

QString identificadorSql(const QString& nome) {
    QString texto = nome;
    texto.replace(u"`"_s, u"``"_s);
    return u'`' + texto + u'`';
}

TFDConnection::TFDConnection(const TConfiguracaoAtualizador& configuracao, QString nome)
    : configuracao_(configuracao), nome_(std::move(nome)) {
    QSqlDatabase::addDatabase(u"QMYSQL"_s, nome_);
}

TFDConnection::~TFDConnection() {
    {
        QSqlDatabase db = QSqlDatabase::database(nome_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(nome_);
}

QSqlDatabase TFDConnection::banco() const {
    return QSqlDatabase::database(nome_, false);
}

bool TFDConnection::connected() const {
    return banco().isOpen();
}

void TFDConnection::setConnected(bool conectar) {
    QSqlDatabase db = banco();
    if (!conectar) {
        if (db.isOpen()) db.close();
        return;
    }
    if (db.isOpen()) return;
    const QString servidor = Params.value(u"Server"_s);
    // "LocalHost" is the local server in any case; the client library only
    // takes the lower-case name for its local link.
    const bool local = servidor.compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
    db.setHostName(local ? u"localhost"_s : servidor);
    db.setDatabaseName(Params.value(u"Database"_s));
    db.setUserName(Params.value(u"User_Name"_s));
    db.setPassword(Params.value(u"Password"_s));
    bool portaOk = false;
    const int porta = Params.value(u"Port"_s).toInt(&portaOk);
    db.setPort(portaOk ? porta : configuracao_.mysqlPorta());
    QStringList opcoes{u"MYSQL_OPT_RECONNECT=1"_s, u"MYSQL_OPT_CONNECT_TIMEOUT=15"_s};
    const QString socket = configuracao_.mysqlSocket();
    if (local && !socket.isEmpty()) {
        opcoes << u"UNIX_SOCKET="_s + socket;
    }
    db.setConnectOptions(opcoes.join(u';'));
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!db.open()) {
        const QString mensagem = mensagemDoErro(db.lastError());
        throw EErro(mensagem);
    }
}

void TFDQuery::close() {
    linhas_.clear();
    linha_ = 0;
    ativa_ = false;
}

void TFDQuery::setSql(const QString& texto) {
    sql_ = texto;
    params_.clear();
    macros_.clear();
}

void TFDQuery::addSql(const QString& linha) {
    sql_ = sql_.isEmpty() ? linha : sql_ + u'\n' + linha;
}

void TFDQuery::setParam(const QString& nome, const QVariant& valor) {
    params_[nome] = valor;
}

void TFDQuery::setMacroIdentificador(const QString& nome, const QString& identificador) {
    macros_[nome] = identificadorSql(identificador);
}

QString TFDQuery::textoFinal() const {
    QString texto = sql_;
    for (auto it = macros_.cbegin(); it != macros_.cend(); ++it) {
        static const QRegularExpression naoPalavra(u"[^A-Za-z0-9_]"_s);
        // Replace "!name" only where the macro name ends.
        qsizetype pos = 0;
        const QString alvo = u'!' + it.key();
        while ((pos = texto.indexOf(alvo, pos, Qt::CaseInsensitive)) >= 0) {
            const qsizetype fim = pos + alvo.size();
            if (fim < texto.size() && !naoPalavra.match(texto.mid(fim, 1)).hasMatch()) {
                pos = fim;
                continue;
            }
            texto.replace(pos, alvo.size(), it.value());
            pos += it.value().size();
        }
    }
    return texto;
}

void TFDQuery::executa(bool guardaLinhas) {
    close();
    QSqlQuery query(conexao_().banco());
    query.setForwardOnly(true);
    const QString texto = textoFinal();
    bool ok = false;
    if (params_.isEmpty()) {
        ok = query.exec(texto);
    } else {
        ok = query.prepare(texto);
        if (ok) {
            for (auto it = params_.cbegin(); it != params_.cend(); ++it) {
                query.bindValue(u':' + it.key(), it.value());
            }
            ok = query.exec();
        }
    }
    if (!ok) throw EErro(mensagemDoErro(query.lastError()));
    afetadas_ = query.numRowsAffected();
    if (guardaLinhas) {
        while (query.next()) linhas_.push_back(query.record());
    }
    ativa_ = guardaLinhas;
}

void TFDQuery::open() {
    executa(true);
}

void TFDQuery::execSql() {
    executa(false);
}

QVariant TFDQuery::field(const QString& nome) const {
    if (eof()) return {};
    return linhas_[linha_].value(nome);
}
