#include "transfer/manifesto.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <limits>
#include <optional>

#include "common/erro.h"
#include "transfer/leitor_xml.h"

using namespace Qt::StringLiterals;

namespace {

// No manifest of the vendor comes near these; they bound what a broken or
// hostile file can cost in memory and time.
constexpr TLeitorXml::Limites kLimitesManifesto{32 * 1024 * 1024, 32};

const QStringList kArquivosAposentados{
    u"NorMonitor.zip"_s,  u"Estoquix.zip"_s,    u"NortavoPDVTouch.zip"_s, u"NORTAVO.htm"_s,
    u"LanzorTouch.zip"_s, u"EtiquixPPLA.zip"_s, u"Agendix.zip"_s};

const QStringList kCamposArquivo{u"NOME"_s, u"DESTINO"_s, u"TAMANHO"_s, u"SHA256"_s};

bool soAlgarismos(const QString& texto) {
    const qsizetype inicio = texto.startsWith(u'+') || texto.startsWith(u'-') ? 1 : 0;
    if (texto.size() <= inicio) return false;
    for (qsizetype i = inicio; i < texto.size(); ++i) {
        if (texto[i] < u'0' || texto[i] > u'9') return false;
    }
    return true;
}

// Version numbers and file sizes are kept as 32-bit integers: VER in cdsVer,
// VER and TAMANHO in the databases' version tables. A larger number would be
// cut to another one, so the manifest is refused instead.
int inteiro(const QString& valor, const QString& campo) {
    const QString texto = valor.trimmed();
    bool ok = false;
    const qint64 numero = texto.toLongLong(&ok);
    if (!ok && !soAlgarismos(texto)) {
        throw EErro(u"O valor \"%1\" de %2 não é um número inteiro válido."_s.arg(texto, campo));
    }
    constexpr qint64 kMinimo = std::numeric_limits<int>::min();
    constexpr qint64 kMaximo = std::numeric_limits<int>::max();
    if (!ok || numero < kMinimo || numero > kMaximo) {
        throw EErro(
            u"O valor \"%1\" de %2 está fora do intervalo aceito (de %3 a %4)."_s.arg(texto, campo)
                .arg(kMinimo)
                .arg(kMaximo));
    }
    return static_cast<int>(numero);
}

// A file name of the manifest becomes a path in the download folder: it must
// stay a bare name, without a separator, a drive letter, "." or "..".
void exigeNomeSimples(const QString& nome) {
    if (nome.isEmpty() || nome.contains(u'/') || nome.contains(u'\\') || nome.contains(u':') ||
        nome == u".."_s || nome == u"."_s) {
        throw EErro(
            u"O arquivo \"%1\" do XML de atualização tem um nome inválido; nada será baixado."_s
                .arg(nome));
    }
}

EErro falhaDeLeitura(const TLeitorXml& leitor) {
    switch (leitor.falha()) {
        case TLeitorXml::Falha::Abertura:
            return EErro(u"Não foi possível abrir o arquivo \"%1\"."_s.arg(kNomeManifesto));
        case TLeitorXml::Falha::XmlInvalido:
            return EErro(u"O arquivo \"%1\" não é um XML válido (linha %2, coluna %3): %4"_s
                             .arg(kNomeManifesto)
                             .arg(leitor.linha())
                             .arg(leitor.coluna())
                             .arg(leitor.mensagem()));
        default:
            return EErro(leitor.mensagem());
    }
}

// One version as the manifest gives it: the first NUMERO, VERTEXT and RESUMO
// among its children, and as files the first ARQUIVOS with every element after it.
struct TVersaoLida {
    struct Arquivo {
        QString nome, destino, tamanho, sha256;
    };
    std::optional<QString> numero, vertext, resumo;
    std::vector<Arquivo> arquivos;

    std::optional<QString>* campo(const QString& nome) {
        if (nome == u"NUMERO"_s) return &numero;
        if (nome == u"VERTEXT"_s) return &vertext;
        if (nome == u"RESUMO"_s) return &resumo;
        return nullptr;
    }
};

TVersaoLida leVersao(TLeitorXml& leitor) {
    TVersaoLida versao;
    bool arquivos = false;
    while (leitor.proximoFilho(2)) {
        const QString nome = leitor.nome();
        auto* campo = versao.campo(nome);
        if (campo && campo->has_value()) campo = nullptr;
        if (nome == u"ARQUIVOS"_s) arquivos = true;
        QString texto;
        if (arquivos) {
            QHash<QString, QString> campos;
            texto = leitor.leElemento(kCamposArquivo, &campos);
            versao.arquivos.push_back({campos.value(u"NOME"_s), campos.value(u"DESTINO"_s),
                                       campos.value(u"TAMANHO"_s), campos.value(u"SHA256"_s)});
        } else {
            texto = leitor.leElemento();
        }
        if (campo) *campo = texto;
    }
    if (leitor.falha() != TLeitorXml::Falha::Nenhuma) throw falhaDeLeitura(leitor);
    return versao;
}

}  // namespace

// The file is read twice as a stream: first whole, so that a file that is not
// well formed is refused before any row is taken and the bar can be sized to
// the document element's children; then version by version.
TManifesto leManifesto(const QString& caminhoHost, const TLeituraManifesto& leitura) {
    TManifesto m;
    try {
        TLeitorXml contagem(caminhoHost, kNomeManifesto, kLimitesManifesto,
                            leitura.processaMensagens);
        if (!contagem.abre() || !contagem.leAteOFim()) throw falhaDeLeitura(contagem);
        if (leitura.aoContar) leitura.aoContar(contagem.nosDaRaiz());

        TLeitorXml leitor(caminhoHost, kNomeManifesto, kLimitesManifesto,
                          leitura.processaMensagens);
        if (!leitor.abre()) throw falhaDeLeitura(leitor);
        bool naLista = false;
        int ordem = 0;
        QSet<QString> listados;
        while (leitor.proximoFilho(1)) {
            if (!naLista && leitor.nome() != u"VERSAO"_s) {
                const QString nome = leitor.nome();
                const QString texto = leitor.leElemento();
                if (nome == u"PUBLICACAO"_s && m.publicacao.isEmpty()) m.publicacao = texto;
                if (nome == u"VALIDADE"_s && m.validade.isEmpty()) m.validade = texto;
                continue;
            }
            naLista = true;
            if (leitura.aoVersao) leitura.aoVersao(++ordem);
            const TVersaoLida versao = leVersao(leitor);
            const int numero = inteiro(versao.numero.value_or(QString()), u"NUMERO"_s);
            if (numero <= leitura.versaoBase) continue;
            m.versoes.push_back({numero, versao.resumo.value_or(QString()),
                                 versao.vertext.value_or(QString()).left(kTamanhoVertext)});
            for (const auto& arq : versao.arquivos) {
                const int tamanho = inteiro(arq.tamanho, u"TAMANHO"_s);
                if (arq.nome.contains(u".exe"_s)) continue;
                if (arq.nome == u"Madeirix.zip"_s && leitura.segmentoUltimo != u"Madeireira"_s)
                    continue;
                if (kArquivosAposentados.contains(arq.nome)) continue;
                if (listados.contains(arq.nome)) continue;
                exigeNomeSimples(arq.nome);
                const QString nome = arq.nome.left(kTamanhoNome);
                m.arquivos.push_back({numero, nome, tamanho, arq.destino.left(1),
                                      arq.nome.contains(u".sql"_s), arq.sha256});
                listados.insert(nome);
            }
        }
        if (leitor.falha() != TLeitorXml::Falha::Nenhuma) throw falhaDeLeitura(leitor);
        if (!naLista) {
            throw EErro(u"O arquivo \"%1\" não tem nenhuma versão (VERSAO)."_s.arg(kNomeManifesto));
        }
    } catch (const EErro& e) {
        m.falha = e.mensagem();
    }
    return m;
}
