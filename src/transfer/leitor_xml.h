#pragma once

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <functional>

// Reads an XML file the vendor publishes as a stream, element by element,
// within limits that no real file of the vendor comes near, so that a hostile
// or broken file ends the reading with a clear text instead of exhausting
// memory or time. Texts are those a DOM reader gives: the text of every
// descendant, whitespace-only runs dropped, CDATA kept, names as written
// (prefix included). Entity declarations are refused, since their expansion
// multiplies the text without bound. The window is kept answering through
// the given callback every so many tokens.
class TLeitorXml {
public:
    struct Limites {
        qint64 bytes = 0;
        int profundidade = 32;
    };
    enum class Falha { Nenhuma, Abertura, XmlInvalido, Limite };

    TLeitorXml(const QString& ACaminhoHost, const QString& ANomeArquivo, const Limites& ALimites,
               std::function<void()> AProcessaMensagens);

    // Opens the file and reads up to the start of the document element.
    bool abre();
    // Reads on to the next child element of the open element at depth APai
    // (1 is the document element). False at the end of that element or on a failure.
    bool proximoFilho(int APai);
    // The name of the element whose start was read last.
    QString nome() const { return nome_; }
    // Reads the element whose start was read last up to its end and gives its
    // text. APrimeiros, when given, maps the names of the direct children asked
    // for to the text of the first child of each such name.
    QString leElemento(const QStringList& AFilhos = {},
                       QHash<QString, QString>* APrimeiros = nullptr);
    // Reads to the end of the document, checking that all of it is well formed.
    bool leAteOFim();
    // Nodes read so far directly under the document element (elements, text,
    // comments, processing instructions).
    qint64 nosDaRaiz() const { return nosDaRaiz_; }

    Falha falha() const { return falha_; }
    // A limit's text names the file; for invalid XML it is the parser's own text.
    QString mensagem() const;
    qint64 linha() const { return leitor_.lineNumber(); }
    qint64 coluna() const { return leitor_.columnNumber(); }

private:
    QXmlStreamReader::TokenType avanca();
    void excede(const QString& AMensagem);

    QFile arquivo_;
    QString nomeArquivo_;
    Limites limites_;
    std::function<void()> processaMensagens_;
    QXmlStreamReader leitor_;
    QString nome_;
    int profundidade_ = 0;
    qint64 nosDaRaiz_ = 0;
    qint64 tokens_ = 0;
    Falha falha_ = Falha::Nenhuma;
    QString mensagemLimite_;
};
