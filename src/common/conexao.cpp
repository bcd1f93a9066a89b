#include "common/conexao.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <algorithm>

#include "common/caminhos.h"
#include "common/configuracao_atualizador.h"
#include "common/erro.h"

namespace {

EErroBanco erroDoBanco(const QSqlError& erro) {
    const QString servidor = erro.databaseText().trimmed();
    return EErroBanco(servidor.isEmpty() ? erro.text().trimmed() : servidor,
                      erro.nativeErrorCode().toInt());
}

// A connection that cannot even be made gives up sooner than a statement.
constexpr int kTempoLimiteConexao = 15;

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
    QStringList opcoes{u"MYSQL_OPT_RECONNECT=1"_s};
    const int limite = tempoLimite_;
    opcoes << u"MYSQL_OPT_CONNECT_TIMEOUT=%1"_s.arg(
        limite > 0 ? std::min(limite, kTempoLimiteConexao) : kTempoLimiteConexao);
    if (limite > 0) {
        opcoes << u"MYSQL_OPT_READ_TIMEOUT=%1"_s.arg(limite)
               << u"MYSQL_OPT_WRITE_TIMEOUT=%1"_s.arg(limite);
    }
    const QString socket = configuracao_.mysqlSocket();
    if (local && !socket.isEmpty()) {
        opcoes << u"UNIX_SOCKET="_s + socket;
    }
    db.setConnectOptions(opcoes.join(u';'));
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!db.open()) throw erroDoBanco(db.lastError());
}

QString TFDConnection::literalTexto(const QString& valor) const {
    const QSqlDatabase db = banco();
    if (db.isOpen()) {
        // The MySQL driver hands bytes to mysql_real_escape_string, which
        // knows the connection's character set and whether the server reads
        // backslashes as escapes.
        QSqlField campo(QString(), QMetaType(QMetaType::QByteArray));
        campo.setValue(valor.toUtf8());
        return db.driver()->formatValue(campo);
    }
    // Not connected: quotes and backslashes doubled, right for the servers'
    // default SQL mode.
    QString texto = valor;
    texto.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"''"_s);
    return u'\'' + texto + u'\'';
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
    if (!ok) throw erroDoBanco(query.lastError());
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
