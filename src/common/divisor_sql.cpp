#include "common/divisor_sql.h"

using namespace Qt::StringLiterals;

namespace {

bool ehBranco(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// One pass over the text; the statement being read grows in `atual_` (a run
// of the text at a time) and ends at the delimiter, outside quotes and
// comments.
class Divisor {
public:
    explicit Divisor(QStringView texto) : s_(texto) {}

    TScriptDividido divide() {
        if (!s_.isEmpty() && s_.front() == QChar(0xFEFF)) i_ = 1;
        while (!fim() && r_.ok()) {
            const QChar ch = s_[i_];
            if (linhaInicio_ == 0 && (ch == u'd' || ch == u'D') && comandoDelimiter()) continue;
            if (ch == delimitador_.front() && s_.sliced(i_).startsWith(delimitador_)) {
                encerraInstrucao();
                i_ += delimitador_.size();
            } else if (ch == u'\'' || ch == u'"' || ch == u'`') {
                citacao(ch);
            } else if (comecaComentarioDeLinha()) {
                comentarioDeLinha();
            } else if (ch == u'/' && c(1) == u'*') {
                const bool executavel =
                    c(2) == u'!' || c(2) == u'+' || (c(2) == u'M' && c(3) == u'!');
                if (executavel) {
                    comentarioExecutavel();
                } else {
                    comentarioDeBloco();
                }
            } else {
                if (ch == u';') varias_ = true;
                consome();
            }
        }
        if (r_.ok()) encerraInstrucao();
        return std::move(r_);
    }

private:
    bool fim() const { return i_ >= s_.size(); }
    QChar c(qsizetype d) const { return i_ + d < s_.size() ? s_[i_ + d] : QChar(); }

    // What is consumed is copied a run at a time: most statements are one
    // run of the text, copied once.
    void consome() {
        const QChar ch = s_[i_];
        if (trecho_ < 0) trecho_ = i_;
        ++i_;
        if (linhaInicio_ == 0 && !ehBranco(ch)) linhaInicio_ = linha_;
        if (ch == u'\n') ++linha_;
    }

    // Before text is skipped: the run consumed so far joins the statement.
    void guardaTrecho() {
        if (trecho_ < 0) return;
        atual_ += s_.sliced(trecho_, i_ - trecho_);
        trecho_ = -1;
    }

    void encerraInstrucao() {
        QString texto;
        if (atual_.isEmpty() && trecho_ >= 0) {
            texto = s_.sliced(trecho_, i_ - trecho_).trimmed().toString();
        } else {
            guardaTrecho();
            texto = atual_.trimmed();
        }
        if (!texto.isEmpty()) r_.instrucoes.push_back({std::move(texto), linhaInicio_, varias_});
        atual_.clear();
        trecho_ = -1;
        linhaInicio_ = 0;
        varias_ = false;
    }

    void falha(const QString& mensagem, int linha) {
        r_.erro = mensagem;
        r_.linhaErro = linha;
    }

    // "DELIMITER xx" where a statement would begin: the rest of the line
    // gives the new delimiter (its first word) and is not sent.
    bool comandoDelimiter() {
        static constexpr QStringView palavra = u"delimiter";
        const QStringView resto = s_.sliced(i_);
        if (!resto.startsWith(palavra, Qt::CaseInsensitive)) return false;
        if (resto.size() > palavra.size() && !ehBranco(resto[palavra.size()])) return false;
        qsizetype fimLinha = s_.indexOf(u'\n', i_);
        if (fimLinha < 0) fimLinha = s_.size();
        const QStringView argumento =
            s_.sliced(i_ + palavra.size(), fimLinha - i_ - palavra.size()).trimmed();
        qsizetype tamanho = 0;
        while (tamanho < argumento.size() && !ehBranco(argumento[tamanho])) ++tamanho;
        const QStringView novo = argumento.first(tamanho);
        if (novo.isEmpty()) {
            falha(u"Comando DELIMITER sem o novo delimitador na linha %1."_s.arg(linha_), linha_);
            return true;
        }
        delimitador_ = novo.toString();
        guardaTrecho();
        i_ = fimLinha;
        return true;
    }

    void citacao(QChar aspas) {
        const int linha = linha_;
        consome();
        while (!fim()) {
            const QChar ch = s_[i_];
            if (ch == u'\\' && aspas != u'`') {
                consome();
                if (!fim()) consome();
            } else if (ch == aspas) {
                consome();
                if (fim() || s_[i_] != aspas) return;
                consome();  // a doubled quote stands for itself
            } else {
                consome();
            }
        }
        falha(aspas == u'`'
                  ? u"Identificador entre crases aberto na linha %1 e não fechado."_s.arg(linha)
                  : u"Texto entre aspas aberto na linha %1 e não fechado."_s.arg(linha),
              linha);
    }

    // "#", or "--" followed by a blank or a control character: "1--1" is an
    // expression.
    bool comecaComentarioDeLinha() const {
        const QChar ch = s_[i_];
        return ch == u'#' || (ch == u'-' && c(1) == u'-' && (i_ + 2 >= s_.size() || c(2) <= u' '));
    }

    void comentarioDeLinha() {
        guardaTrecho();
        while (!fim() && s_[i_] != u'\n') ++i_;
    }

    void comentarioDeBloco() {
        const int linha = linha_;
        const qsizetype fecha = s_.indexOf(u"*/", i_ + 2);
        if (fecha < 0) {
            falha(u"Comentário aberto na linha %1 e não fechado."_s.arg(linha), linha);
            return;
        }
        guardaTrecho();
        linha_ += static_cast<int>(s_.sliced(i_, fecha - i_).count(u'\n'));
        i_ = fecha + 2;
        atual_ += u' ';  // "select/**/1" stays two words
    }

    // The server reads what a version comment holds as SQL, so the comment
    // travels whole and its text is read as the server reads it: quotes,
    // "--" and "#" comments up to the end of the line (a "don't" there opens
    // no quote, and a "*/" there closes nothing) and plain block comments.
    // A delimiter inside it does not end the statement.
    void comentarioExecutavel() {
        const int linha = linha_;
        consome();
        consome();
        while (!fim() && r_.ok()) {
            const QChar ch = s_[i_];
            if (ch == u'*' && c(1) == u'/') {
                consome();
                consome();
                return;
            }
            if (ch == u'\'' || ch == u'"' || ch == u'`') {
                citacao(ch);
            } else if (comecaComentarioDeLinha()) {
                comentarioDeLinha();
            } else if (ch == u'/' && c(1) == u'*' && c(2) != u'!' && c(2) != u'+' &&
                       !(c(2) == u'M' && c(3) == u'!')) {
                comentarioDeBloco();
            } else {
                if (ch == u';') varias_ = true;
                consome();
            }
        }
        if (r_.ok()) {
            falha(u"Comentário aberto na linha %1 e não fechado."_s.arg(linha), linha);
        }
    }

    QStringView s_;
    qsizetype i_ = 0;
    int linha_ = 1;
    QString delimitador_ = u";"_s;
    QString atual_;
    qsizetype trecho_ = -1;  // start of the run consumed and not yet in atual_
    int linhaInicio_ = 0;
    bool varias_ = false;
    TScriptDividido r_;
};

}  // namespace

TScriptDividido divideScriptSql(QStringView script) {
    return Divisor(script).divide();
}
