#include "common/conexao.h"

#include <mysql.h>

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <algorithm>
#include <cstdlib>

#include "common/caminhos.h"
#include "common/configuracao_atualizador.h"
#include "common/erro.h"
#include "common/erros_mysql.h"

namespace {

// A connection that cannot even be made gives up sooner than a statement.
constexpr int kTempoLimiteConexao = 15;
// How often the calling thread looks up from a call that is still running.
constexpr std::chrono::milliseconds kFatia{50};
// A call silent for this long gets the second connection's pings, which
// come this often; both shorter for a short limit, so that a busy server
// is heard from before the limit passes.
constexpr std::chrono::milliseconds kAteVigiar{5000};
constexpr std::chrono::milliseconds kIntervaloDosPings{5000};

// Server messages in Portuguese for the session. Servers before 5.5 have no
// lc_messages and skip the version comment; a server without the Portuguese
// texts refuses it, and the session keeps its language.
const QString kIdiomaDaSessao =
    u"set /*!50500 lc_messages = 'pt_BR', */ @atualizador_idioma = 'pt_BR'"_s;

// The driver hands its MYSQL* in a variant; Qt 6 names the type after the
// structure behind the typedef.
MYSQL* handleDe(const QSqlDatabase& db) {
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid()) return nullptr;
    const char* nome = v.typeName();
    if (qstrcmp(nome, "MYSQL*") != 0 && qstrcmp(nome, "st_mysql*") != 0) return nullptr;
    return *static_cast<MYSQL* const*>(v.constData());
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
    try {
        fecha();
    } catch (...) {
        // Closing a connection has nothing left to tell anybody.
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
    if (!conectar) {
        fecha();
        return;
    }
    if (!connected()) abre();
}

void TFDConnection::fecha() {
    if (!banco().isOpen()) return;
    handle_.store(nullptr);
    auto tarefa = executor_.inicia([db = banco()]() mutable { db.close(); });
    tarefa->aguarda(std::chrono::hours(24));
}

void TFDConnection::abre() {
    const QString servidor = Params.value(u"Server"_s);
    // "LocalHost" is the local server in any case; the client library only
    // takes the lower-case name for its local link.
    const bool local = servidor.compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
    bool portaOk = false;
    const int portaDada = Params.value(u"Port"_s).toInt(&portaOk);
    const int porta = portaOk ? portaDada : configuracao_.mysqlPorta();
    const QString socket = configuracao_.mysqlSocket();

    const int semResposta = configuracao_.tempoLimiteBanco();
    limiteSemResposta_ = std::chrono::seconds(semResposta);
    const std::chrono::milliseconds limite = limiteSemResposta_;
    ateVigiar_ = std::min(kAteVigiar, limite / 2);
    limiteInstrucao_ = tempoLimite_ > 0 ? tempoLimite_ : configuracao_.tempoLimiteInstrucao();
    // A local link never leaves the computer.
    const TTLSBanco tls = local ? TTLSBanco{} : tls_;
    endereco_ = {local ? u"localhost"_s : servidor,
                 Params.value(u"User_Name"_s),
                 Params.value(u"Password"_s),
                 porta,
                 local ? socket : QString(),
                 std::min(semResposta, 10),
                 std::min(kIntervaloDosPings, limite / 4),
                 tls};

    QSqlDatabase db = banco();
    db.setHostName(local ? u"localhost"_s : servidor);
    db.setDatabaseName(Params.value(u"Database"_s));
    db.setUserName(Params.value(u"User_Name"_s));
    db.setPassword(Params.value(u"Password"_s));
    db.setPort(porta);
    QStringList opcoes{u"MYSQL_OPT_RECONNECT=1"_s};
    opcoes << u"MYSQL_OPT_CONNECT_TIMEOUT=%1"_s.arg(std::min(semResposta, kTempoLimiteConexao))
           << u"MYSQL_OPT_READ_TIMEOUT=%1"_s.arg(limiteInstrucao_)
           << u"MYSQL_OPT_WRITE_TIMEOUT=%1"_s.arg(std::min(semResposta, limiteInstrucao_));
    if (local && !socket.isEmpty()) opcoes << u"UNIX_SOCKET="_s + socket;
    db.setConnectOptions((opcoes + opcoesTLS(tls)).join(u';'));
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);

    QSqlError erro;
    QString erroTLS;
    QString originalTLS;
    bool cifrada = false;
    executa([this, &erro, &erroTLS, &originalTLS, &cifrada, &tls, &opcoes,
             semResposta](QSqlDatabase& aberta) {
        const TEnderecoBanco& e = endereco_;
        erroTLS = verificaTLS(tls, e.servidor, e.porta, e.usuario, e.senha,
                              std::min(semResposta, kTempoLimiteConexao), originalTLS);
        if (!erroTLS.isEmpty()) return;
        bool abriu = aberta.open();
        if (!abriu && tls.modo == TModoTLS::SeOferecido &&
            aberta.lastError().nativeErrorCode() == u"2026"_s) {
            // A server whose TLS this client cannot complete (an old protocol
            // version) keeps the plain link it always had.
            aberta.setConnectOptions(opcoes.join(u';'));
            abriu = aberta.open();
        }
        if (!abriu) {
            erro = aberta.lastError();
            return;
        }
        handle_.store(handleDe(aberta));
        cifrada = sessaoCifrada(static_cast<MYSQL*>(handle_.load()));
        if (tls.modo == TModoTLS::Exigido) {
            auto* m = static_cast<MYSQL*>(handle_.load());
            if (!cifrada) {
                // Checked before, plain now: nothing is sent on it.
                handle_.store(nullptr);
                aberta.close();
                erroTLS = textoSemTLS(e.servidor);
                return;
            }
            // The client library's own reconnection holds to the same checks.
            aplicaTLS(m, tls);
        }
        configuraSessao(aberta);
    });
    if (!erroTLS.isEmpty()) {
        if (!originalTLS.isEmpty() && aoRegistrar_) {
            aoRegistrar_(u"Mensagem original do MySQL (erro 2026): "_s + originalTLS);
        }
        throw EErroBanco(erroTLS, 2026);
    }
    if (erro.isValid()) throw erroDoBanco(erro);
    // The second login of the silent server's watch goes as the link went: a
    // server whose TLS failed would refuse it, and look frozen.
    if (!cifrada) endereco_.tls = {};
}

void TFDConnection::configuraSessao(QSqlDatabase& db) {
    QSqlQuery idioma(db);
    idioma.exec(kIdiomaDaSessao);
    auto* m = static_cast<MYSQL*>(handle_.load());
    sessao_ = m ? mysql_thread_id(m) : 0;
    sessaoDesde_ = Relogio::now();
    conjunto_ = m ? QString::fromLatin1(mysql_character_set_name(m)) : QString();
}

void TFDConnection::aposInstrucao(QSqlDatabase& db) {
    auto* m = static_cast<MYSQL*>(handle_.load());
    if (m && mysql_thread_id(m) != sessao_) configuraSessao(db);
}

TFDConnection::TLeituraEmLote TFDConnection::leituraEmLote(const QSqlDatabase& db) const {
    MYSQL* m = handleDe(db);
    if (!m || endereco_.servidor != u"localhost"_s) return {};
    return {(m->client_flag & CLIENT_MULTI_STATEMENTS) != 0,
            (m->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0};
}

void TFDConnection::setReconexaoAutomatica(QSqlDatabase& db, bool ligada) {
    if (MYSQL* m = handleDe(db)) {
        const my_bool valor = ligada ? 1 : 0;
        mysql_options(m, MYSQL_OPT_RECONNECT, &valor);
    }
}

void TFDConnection::encerraSessaoPerdida(QSqlDatabase& db) {
    MYSQL* m = handleDe(db);
    if (!m || sessao_ == 0 || mysql_thread_id(m) == sessao_) return;
    // The server's uptime, in whole seconds, is shorter than the old
    // session's age when the server was started again since.
    const QByteArray tempo =
        "select variable_value from information_schema.global_status "
        "where variable_name = 'UPTIME'";
    if (mysql_real_query(m, tempo.constData(), static_cast<unsigned long>(tempo.size())) != 0) {
        return;
    }
    MYSQL_RES* r = mysql_store_result(m);
    if (!r) return;
    MYSQL_ROW linha = mysql_fetch_row(r);
    const long long ligado = linha && linha[0] ? std::atoll(linha[0]) : -1;
    mysql_free_result(r);
    const auto idade =
        std::chrono::duration_cast<std::chrono::seconds>(Relogio::now() - sessaoDesde_).count();
    if (ligado <= idade) return;
    // A session already gone is an error to ignore.
    const QByteArray kill = "kill connection " + QByteArray::number(sessao_);
    mysql_real_query(m, kill.constData(), static_cast<unsigned long>(kill.size()));
}

qsizetype TFDConnection::executaLote(QSqlDatabase& db, const QByteArray& texto, qsizetype quantas,
                                     const std::function<void()>& respondeu, QSqlError& erro) {
    MYSQL* m = handleDe(db);
    const auto falhou = [&] {
        erro =
            QSqlError(u"Não foi possível executar a instrução"_s, QString::fromUtf8(mysql_error(m)),
                      QSqlError::StatementError, QString::number(mysql_errno(m)));
    };
    if (!m) {
        erro = QSqlError(u"Não há conexão com o servidor de banco de dados."_s, {},
                         QSqlError::ConnectionError, QString::number(kErroSemConexao));
        return 0;
    }
    // A statement run before through Qt may have left results the server sent
    // after its first one (a call, or a text the server read as several):
    // Qt reads them only at its next statement, and the server takes no new
    // text until they are read.
    while (mysql_more_results(m) && mysql_next_result(m) == 0) {
        if (MYSQL_RES* resto = mysql_store_result(m)) mysql_free_result(resto);
    }
    if (mysql_real_query(m, texto.constData(), static_cast<unsigned long>(texto.size())) != 0) {
        falhou();
        return 0;
    }
    qsizetype feitas = 0;
    for (;;) {
        if (MYSQL_RES* linhas = mysql_store_result(m)) {
            mysql_free_result(linhas);
        } else if (mysql_field_count(m) > 0) {
            // Rows were due and did not arrive: the link failed under them.
            falhou();
            return feitas;
        }
        ++feitas;
        if (respondeu) respondeu();
        const int seguinte = mysql_next_result(m);
        if (seguinte < 0) break;
        if (seguinte > 0) {
            falhou();
            return feitas;
        }
    }
    // The server ran the whole text without a refusal.
    return quantas;
}

void TFDConnection::executa(const std::function<void(QSqlDatabase&)>& corpo,
                            const std::function<void()>& aCadaEspera) {
    const auto inicio = Relogio::now();
    sinal_.store(inicio.time_since_epoch().count());
    cortada_.store(false);
    auto tarefa = executor_.inicia([db = banco(), &corpo]() mutable { corpo(db); });
    bool cortada = false;
    while (!tarefa->aguarda(kFatia)) {
        if (aCadaEspera) aCadaEspera();
        if (aoAguardar_) aoAguardar_();
        if (cortada) continue;
        const auto agora = Relogio::now();
        const auto ultimo = std::max(Relogio::time_point(Relogio::duration(sinal_.load())),
                                     sentinela_.ultimaResposta());
        if (agora - ultimo > ateVigiar_) sentinela_.arma(endereco_);
        if (agora - ultimo > limiteSemResposta_) {
            // Makes the blocked call return at once; the link is useless after it.
            if (auto* m = static_cast<MYSQL*>(handle_.load())) {
                cortada_.store(true);
                mariadb_cancel(m);
                cortada = true;
            }
        }
    }
    sentinela_.desarma();
    duracaoUltimaChamada_ = Relogio::now() - inicio;
    if (aCadaEspera) aCadaEspera();
    if (cortada) {
        fecha();
        const QString texto =
            u"O servidor de banco de dados parou de responder: nem a operação em andamento nem "
            u"uma verificação por outra conexão tiveram resposta em %1 segundos, e a operação "
            u"foi interrompida. Verifique se o servidor está em funcionamento e ao alcance da "
            u"rede."_s.arg(limiteSemResposta_.count());
        throw EErroBanco(texto, kErroServidorSemResposta);
    }
    tarefa->relanca();
}

EErroBanco TFDConnection::erroDoBanco(const QSqlError& erro) const {
    const QString original = erro.databaseText().trimmed().isEmpty()
                                 ? erro.text().trimmed()
                                 : erro.databaseText().trimmed();
    const int codigo = erro.nativeErrorCode().toInt();
    QString texto = textoDoErroMysql(codigo, original);
    // A read that outlasted the statement's limit looks like any lost link.
    if (codigo == 2013 && limiteInstrucao_ > 0 &&
        duracaoUltimaChamada_ >= std::chrono::seconds(limiteInstrucao_)) {
        texto =
            u"O servidor de banco de dados não concluiu a operação dentro do tempo limite "
            u"de %1 segundos (erro 2013 do MySQL)."_s.arg(limiteInstrucao_);
    }
    if (texto != original && aoRegistrar_) {
        aoRegistrar_(u"Mensagem original do MySQL (erro %1): %2"_s.arg(codigo).arg(original));
    }
    return EErroBanco(texto, codigo);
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
    TFDConnection& conexao = conexao_();
    if (!conexao.connected()) {
        throw EErroBanco(u"Não há conexão com o servidor de banco de dados."_s, kErroSemConexao);
    }
    const QString texto = textoFinal();
    const QMap<QString, QVariant> params = params_;
    QList<QSqlRecord> linhas;
    qsizetype afetadas = 0;
    QSqlError erro;
    conexao.executa([&](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        bool ok = false;
        if (params.isEmpty()) {
            ok = query.exec(texto);
        } else {
            ok = query.prepare(texto);
            if (ok) {
                for (auto it = params.cbegin(); it != params.cend(); ++it) {
                    query.bindValue(u':' + it.key(), it.value());
                }
                ok = query.exec();
            }
        }
        if (!ok) {
            erro = query.lastError();
        } else {
            afetadas = query.numRowsAffected();
            if (guardaLinhas) {
                while (query.next()) linhas.push_back(query.record());
            }
        }
        query.finish();
        conexao.aposInstrucao(db);
    });
    if (erro.isValid()) throw conexao.erroDoBanco(erro);
    linhas_ = std::move(linhas);
    afetadas_ = afetadas;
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
