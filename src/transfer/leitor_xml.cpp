#include "transfer/leitor_xml.h"

using namespace Qt::StringLiterals;

namespace {

// Often enough for the window to answer at once, rarely enough to cost nothing.
constexpr qint64 kTokensEntreMensagens = 2000;

}  // namespace

TLeitorXml::TLeitorXml(const QString& ACaminhoHost, const QString& ANomeArquivo,
                       const Limites& ALimites, std::function<void()> AProcessaMensagens)
    : arquivo_(ACaminhoHost),
      nomeArquivo_(ANomeArquivo),
      limites_(ALimites),
      processaMensagens_(std::move(AProcessaMensagens)) {}

bool TLeitorXml::abre() {
    if (!arquivo_.open(QIODevice::ReadOnly)) {
        falha_ = Falha::Abertura;
        return false;
    }
    if (arquivo_.size() > limites_.bytes) {
        excede(
            u"O arquivo \"%1\" tem %2 bytes, mais do que os %3 bytes que um arquivo válido pode ter; a leitura não foi feita."_s
                .arg(nomeArquivo_)
                .arg(arquivo_.size())
                .arg(limites_.bytes));
        return false;
    }
    leitor_.setDevice(&arquivo_);
    leitor_.setNamespaceProcessing(false);
    while (falha_ == Falha::Nenhuma) {
        const auto tipo = avanca();
        if (tipo == QXmlStreamReader::StartElement) return true;
        if (tipo == QXmlStreamReader::EndDocument) break;
    }
    return false;
}

QXmlStreamReader::TokenType TLeitorXml::avanca() {
    if (falha_ != Falha::Nenhuma) return QXmlStreamReader::Invalid;
    const auto tipo = leitor_.readNext();
    if (++tokens_ % kTokensEntreMensagens == 0 && processaMensagens_) processaMensagens_();
    switch (tipo) {
        case QXmlStreamReader::StartElement:
            if (profundidade_ >= limites_.profundidade) {
                excede(
                    u"O arquivo \"%1\" tem elementos aninhados em mais de %2 níveis, o que um arquivo válido não tem; a leitura foi interrompida."_s
                        .arg(nomeArquivo_)
                        .arg(limites_.profundidade));
                return QXmlStreamReader::Invalid;
            }
            ++profundidade_;
            if (profundidade_ == 2) ++nosDaRaiz_;
            nome_ = leitor_.qualifiedName().toString();
            break;
        case QXmlStreamReader::EndElement:
            --profundidade_;
            break;
        case QXmlStreamReader::Characters:
            if (profundidade_ == 1 && (!leitor_.isWhitespace() || leitor_.isCDATA())) {
                ++nosDaRaiz_;
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (profundidade_ == 1) ++nosDaRaiz_;
            break;
        case QXmlStreamReader::DTD:
            if (!leitor_.entityDeclarations().isEmpty()) {
                excede(
                    u"O arquivo \"%1\" declara entidades XML (<!ENTITY>), o que um arquivo válido não tem; a leitura foi interrompida."_s
                        .arg(nomeArquivo_));
                return QXmlStreamReader::Invalid;
            }
            break;
        case QXmlStreamReader::Invalid:
            falha_ = Falha::XmlInvalido;
            break;
        default:
            break;
    }
    // The size was checked on opening; a file that grows meanwhile stops here.
    if (leitor_.characterOffset() > limites_.bytes) {
        excede(u"O arquivo \"%1\" cresceu durante a leitura, que foi interrompida."_s.arg(
            nomeArquivo_));
        return QXmlStreamReader::Invalid;
    }
    return tipo;
}

void TLeitorXml::excede(const QString& AMensagem) {
    falha_ = Falha::Limite;
    mensagemLimite_ = AMensagem;
    leitor_.raiseError(AMensagem);
}

bool TLeitorXml::proximoFilho(int APai) {
    while (falha_ == Falha::Nenhuma) {
        const auto tipo = avanca();
        if (tipo == QXmlStreamReader::StartElement && profundidade_ == APai + 1) return true;
        if (tipo == QXmlStreamReader::EndElement && profundidade_ < APai) return false;
        if (tipo == QXmlStreamReader::EndDocument) return false;
    }
    return false;
}

QString TLeitorXml::leElemento(const QStringList& AFilhos, QHash<QString, QString>* APrimeiros) {
    const int profundidade = profundidade_;
    QString texto;
    QString filho;  // the direct child whose text is being kept
    QString textoFilho;
    while (falha_ == Falha::Nenhuma) {
        const auto tipo = avanca();
        if (tipo == QXmlStreamReader::StartElement) {
            if (APrimeiros && profundidade_ == profundidade + 1 && AFilhos.contains(nome_) &&
                !APrimeiros->contains(nome_)) {
                filho = nome_;
                textoFilho.clear();
            }
        } else if (tipo == QXmlStreamReader::Characters) {
            if (!leitor_.isWhitespace() || leitor_.isCDATA()) {
                texto += leitor_.text();
                if (!filho.isEmpty()) textoFilho += leitor_.text();
            }
        } else if (tipo == QXmlStreamReader::EndElement) {
            if (profundidade_ == profundidade && !filho.isEmpty()) {
                APrimeiros->insert(filho, textoFilho);
                filho.clear();
            }
            if (profundidade_ < profundidade) break;
        } else if (tipo == QXmlStreamReader::EndDocument) {
            break;
        }
    }
    return texto;
}

bool TLeitorXml::leAteOFim() {
    while (falha_ == Falha::Nenhuma) {
        if (avanca() == QXmlStreamReader::EndDocument) break;
    }
    return falha_ == Falha::Nenhuma;
}

QString TLeitorXml::mensagem() const {
    switch (falha_) {
        case Falha::Limite:
            return mensagemLimite_;
        case Falha::XmlInvalido:
            return leitor_.errorString();
        case Falha::Abertura:
            return arquivo_.errorString();
        case Falha::Nenhuma:
            break;
    }
    return {};
}
