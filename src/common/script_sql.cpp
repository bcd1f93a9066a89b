#include "common/script_sql.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "common/divisor_sql.h"
#include "common/erro.h"
#include "platform/text.h"

using namespace Qt::StringLiterals;

namespace {

// A statement that changes the character set the server reads the session's
// text in, or writes results in ("SET NAMES latin1", as scripts made on
// Windows start, "SET CHARACTER SET", the variables themselves).
bool mudaConjuntoDeCaracteres(const QString& instrucao) {
    if (!instrucao.contains(u"set"_s, Qt::CaseInsensitive)) return false;
    static const QRegularExpression mudanca(
        u"\\bset\\b[\\s\\S]*\\b(names|character\\s+set|charset|character_set_client|"
        u"character_set_results)\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    return mudanca.match(instrucao).hasMatch();
}

// The script's text was decoded into characters, and the driver sends
// characters as UTF-8: the session must go on reading UTF-8 (and answering
// in it), whatever the script asked for, or "ção" is stored as "Ã§Ã£o". The
// connection's own collation for literals stays as the script set it.
void voltaAoUtf8(QSqlDatabase& db, const QString& conjunto) {
    if (conjunto.isEmpty()) return;
    QSqlQuery volta(db);
    volta.exec(u"set character_set_client = %1, character_set_results = %1"_s.arg(conjunto));
}

// Statements that go to the server in one text at most, and the size of
// that text: far below the smallest packet limit of the servers (1 MiB on
// 4.1), and few enough that a refusal costs little to send again after.
constexpr qsizetype kInstrucoesPorLote = 50;
constexpr qsizetype kBytesPorLote = 64 * 1024;

// A statement that only changes rows: the server answers it with exactly one
// result and it leaves the session's settings as they were, so its answer is
// told from its neighbours' in a text of several.
bool cabeEmLote(const TInstrucaoSql& instrucao, const TFDConnection::TLeituraEmLote& leitura) {
    if (instrucao.varias) return false;
    const QString& t = instrucao.texto;
    qsizetype n = 0;
    while (n < t.size() && ((t[n] >= u'a' && t[n] <= u'z') || (t[n] >= u'A' && t[n] <= u'Z'))) {
        ++n;
    }
    const QStringView palavra = QStringView(t).first(n);
    static constexpr QStringView kQueMudamLinhas[] = {u"insert", u"update", u"delete", u"replace"};
    if (std::none_of(std::begin(kQueMudamLinhas), std::end(kQueMudamLinhas),
                     [&](QStringView p) { return palavra.compare(p, Qt::CaseInsensitive) == 0; })) {
        return false;
    }
    // With NO_BACKSLASH_ESCAPES a quoted text may end, for the server, where
    // the divider read an escaped quote: such a statement goes alone.
    return leitura.barraEscapa || !t.contains(u'\\');
}

// Joins the statements from `inicio` that can share one text with it into
// `lote`; returns the end of the run (inicio + 1 when it goes alone).
qsizetype juntaLote(const QList<TInstrucaoSql>& instrucoes, qsizetype inicio,
                    const TFDConnection::TLeituraEmLote& leitura, QByteArray& lote) {
    lote.resize(0);
    if (!leitura.aceita) return inicio + 1;
    qsizetype fim = inicio;
    while (fim < instrucoes.size() && fim - inicio < kInstrucoesPorLote &&
           cabeEmLote(instrucoes[fim], leitura)) {
        const QByteArray texto = instrucoes[fim].texto.toUtf8();
        if (fim > inicio && lote.size() + texto.size() + 2 > kBytesPorLote) break;
        if (fim > inicio) lote += ";\n";
        lote += texto;
        ++fim;
    }
    return std::max(fim, inicio + 1);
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
    enviou_ = false;
    const TScriptDividido script = divideScriptSql(ATexto);
    if (!script.ok()) throw EErro(script.erro);
    TFDConnection& conexao = conexao_();
    if (!conexao.connected()) throw EErro(u"Não há conexão com o servidor de banco de dados."_s);

    // What the connection's thread found, handed over to this one while the
    // script runs and once at its end.
    struct Recusa {
        QSqlError erro;
        const TInstrucaoSql* instrucao;
    };
    std::mutex mutex;
    std::vector<Recusa> recusas;
    std::atomic<int> feitas{0};
    std::optional<Recusa> perdida;
    std::optional<QSqlError> naoGravadas;
    size_t recusasEntregues = 0;
    int feitasEntregues = 0;
    const auto entrega = [&] {
        std::vector<Recusa> novas;
        {
            std::lock_guard trava(mutex);
            novas.assign(recusas.begin() + static_cast<std::ptrdiff_t>(recusasEntregues),
                         recusas.end());
            recusasEntregues = recusas.size();
        }
        for (const Recusa& r : novas) {
            ++falhas_;
            if (OnError) {
                const EErroBanco e = conexao.erroDoBanco(r.erro);
                OnError({e.mensagem(), r.instrucao->texto, r.instrucao->linha, e.codigo()});
            }
        }
        for (const int total = feitas.load(); feitasEntregues < total; ++feitasEntregues) {
            if (OnProgresso) OnProgresso();
        }
    };

    conexao.executa(
        [&](QSqlDatabase& db) {
            const QList<TInstrucaoSql>& instrucoes = script.instrucoes;
            // A link lost before the script began costs nothing yet: it is
            // re-established now, and the script starts on a session of its
            // own as it would on any other.
            {
                QSqlQuery inicio(db);
                if (!inicio.exec(u"do 0"_s)) {
                    if (!conexao.cortada()) perdida = Recusa{inicio.lastError(), nullptr};
                    return;
                }
                conexao.aposInstrucao(db);
            }
            // From here to the end of the script the link is never
            // re-established behind its back: what the script set for its
            // session would be gone for the rest of it.
            conexao.setReconexaoAutomatica(db, false);
            struct Religa {
                TFDConnection& c;
                QSqlDatabase& db;
                ~Religa() { c.setReconexaoAutomatica(db, true); }
            } religa{conexao, db};
            enviou_ = true;  // the first statement goes now
            const auto respondida = [&] {
                conexao.sinalDeVida();
                feitas.fetch_add(1);
            };
            // A statement the server did not run: reported, and the script
            // goes on, unless the link is gone. A refused statement leaves a
            // link that still answers; a lost one ends the script there.
            const auto recusada = [&](const QSqlError& erro, const TInstrucaoSql& instrucao) {
                if (conexao.cortada()) return false;
                QSqlQuery verificacao(db);
                if (!verificacao.exec(u"do 0"_s)) {
                    if (!conexao.cortada()) perdida = Recusa{erro, &instrucao};
                    return false;
                }
                std::lock_guard trava(mutex);
                recusas.push_back({erro, &instrucao});
                return true;
            };
            // The server wrote what the script changed into the tables' files
            // (MyISAM keeps index blocks in its cache until then), on the
            // script's own link: a server that went down before this answer
            // may have lost them.
            const auto gravaTabelas = [&] {
                QSqlQuery grava(db);
                if (grava.exec(u"flush tables"_s)) return;
                if (!conexao.cortada()) naoGravadas = grava.lastError();
            };
            QSqlQuery query(db);
            query.setForwardOnly(true);
            QByteArray lote;
            for (qsizetype i = 0; i < instrucoes.size();) {
                const qsizetype fim = juntaLote(instrucoes, i, conexao.leituraEmLote(db), lote);
                if (fim - i > 1) {
                    QSqlError erro;
                    const qsizetype rodadas =
                        conexao.executaLote(db, lote, fim - i, respondida, erro);
                    i += rodadas;
                    if (i < fim) {
                        if (!recusada(erro, instrucoes[i])) return;
                        respondida();
                        ++i;
                    }
                    conexao.aposInstrucao(db);
                    continue;
                }
                const TInstrucaoSql& instrucao = instrucoes[i];
                if (!query.exec(instrucao.texto) && !recusada(query.lastError(), instrucao)) {
                    return;
                }
                query.finish();
                if (mudaConjuntoDeCaracteres(instrucao.texto)) {
                    voltaAoUtf8(db, conexao.conjuntoDaSessao());
                }
                conexao.aposInstrucao(db);
                respondida();
                ++i;
            }
            if (GravaTabelasAoFim) gravaTabelas();
        },
        entrega);
    executadas_ = feitas.load() - falhas_;
    if (perdida) {
        // Read now: the text tells a statement that outlasted its time limit
        // by the length of the call that just ended.
        QString motivo = conexao.erroDoBanco(perdida->erro).mensagem();
        if (!motivo.endsWith(u'.')) motivo += u'.';
        // The server may still be running the lost statement, or the text it
        // travelled in, on the old session: that session ends before anything
        // else happens on this connection (which reconnects by itself again).
        try {
            conexao.executa([&](QSqlDatabase& db) {
                QSqlQuery volta(db);
                if (volta.exec(u"do 0"_s)) {
                    conexao.encerraSessaoPerdida(db);
                    conexao.aposInstrucao(db);
                }
            });
        } catch (const EErro&) {
            // A server that does not answer now runs nothing of the old
            // session either; the script's own failure is what to tell.
        }
        if (!perdida->instrucao) {
            throw EErro(
                u"Não há conexão com o servidor de banco de dados para executar o script. %1"_s.arg(
                    motivo));
        }
        throw EErro(
            u"A conexão com o servidor de banco de dados foi perdida na linha %1, e o script foi "
            u"interrompido ali. %2 Ele não continua em uma nova conexão, onde as configurações "
            u"que fez na sessão (como FOREIGN_KEY_CHECKS, SQL_MODE e variáveis) não valeriam "
            u"mais."_s.arg(perdida->instrucao->linha)
                .arg(motivo));
    }
    if (naoGravadas) {
        throw EErro(
            u"O servidor de banco de dados não confirmou a gravação das tabelas ao fim do "
            u"script (FLUSH TABLES): %1"_s.arg(conexao.erroDoBanco(*naoGravadas).mensagem()));
    }
}

void TFDScript::executaArquivo(const QString& ACaminhoHost, int ACodePage) {
    enviou_ = false;
    QFile arquivo(ACaminhoHost);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(u"Não foi possível ler o script \"%1\": %2"_s.arg(
            QFileInfo(ACaminhoHost).fileName(), arquivo.errorString()));
    }
    QString texto;
    {
        // The file's bytes go before the run: a large script is held once as
        // text and once as statements, not a third time.
        const QByteArray bytes = arquivo.readAll();
        arquivo.close();
        texto = decodificaScript(bytes, ACodePage);
    }
    try {
        executaScript(texto);
    } catch (const EErro& e) {
        throw EErro(
            u"Erro no script \"%1\": %2"_s.arg(QFileInfo(ACaminhoHost).fileName(), e.mensagem()));
    }
}
