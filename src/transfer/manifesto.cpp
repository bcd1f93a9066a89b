#include <QHash>
#include <QSet>
#include <limits>
#include <optional>
#include <vector>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils_general_info.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "transfer/leitor_xml.h"

namespace {

const QString kManifesto = u"nvtrrupd00.xml"_s;

// No manifest of the vendor comes near these; they bound what a broken or
// hostile file can cost in memory and time.
constexpr TLeitorXml::Limites kLimitesManifesto{32 * 1024 * 1024, 32};

const QStringList kArquivosAposentados{
    u"NorMonitor.zip"_s,  u"Estoquix.zip"_s,    u"NortavoPDVTouch.zip"_s, u"NORTAVO.htm"_s,
    u"LanzorTouch.zip"_s, u"EtiquixPPLA.zip"_s, u"Agendix.zip"_s};

const QStringList kCamposArquivo{u"NOME"_s, u"DESTINO"_s, u"TAMANHO"_s};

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

// A file name of the manifest becomes a path in dwd: it must stay a bare name.
void exigeNomeSimples(const QString& nome) {
    if (!nomeDeArquivoSimples(nome)) {
        throw EErro(
            u"O arquivo \"%1\" do XML de atualização tem um nome inválido; nada será baixado."_s
                .arg(nome));
    }
}

EErro falhaDeLeitura(const TLeitorXml& leitor) {
    switch (leitor.falha()) {
        case TLeitorXml::Falha::Abertura:
            return EErro(u"Não foi possível abrir o arquivo \"%1\"."_s.arg(kManifesto));
        case TLeitorXml::Falha::XmlInvalido:
            return EErro(
                u"O arquivo \"%1\" não é um XML válido (linha %2, coluna %3): %4"_s.arg(kManifesto)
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
        QString nome, destino, tamanho;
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
            versao.arquivos.push_back(
                {campos.value(u"NOME"_s), campos.value(u"DESTINO"_s), campos.value(u"TAMANHO"_s)});
        } else {
            texto = leitor.leElemento();
        }
        if (campo) *campo = texto;
    }
    if (leitor.falha() != TLeitorXml::Falha::Nenhuma) throw falhaDeLeitura(leitor);
    return versao;
}

// Fills cdsVer and cdsVerArquivos from the manifest, in document order. The
// file is read twice as a stream: first whole, so that a file that is not
// well formed is refused before any row is taken and the bar can be sized to
// the document element's children; then version by version.
void leManifesto(TdmAtualizador& atu, IJanela& janela, const QString& caminho, qint64 versaoBase,
                 const QString& segmentoUltimo) {
    const auto processa = [&janela] { janela.processaMensagens(); };
    TLeitorXml contagem(caminho, kManifesto, kLimitesManifesto, processa);
    if (!contagem.abre() || !contagem.leAteOFim()) throw falhaDeLeitura(contagem);
    atu.configuraBarraProgresso(
        static_cast<int>(std::min<qint64>(contagem.nosDaRaiz(), std::numeric_limits<int>::max())));

    TLeitorXml leitor(caminho, kManifesto, kLimitesManifesto, processa);
    if (!leitor.abre()) throw falhaDeLeitura(leitor);
    bool naLista = false;
    int ordem = 0;
    QSet<QString> listados;  // ARQUIVO of every row of cdsVerArquivos
    while (leitor.proximoFilho(1)) {
        if (!naLista && leitor.nome() != u"VERSAO"_s) {
            leitor.leElemento();
            continue;
        }
        naLista = true;
        atu.atualizaBarraProgresso(++ordem);
        const TVersaoLida versao = leVersao(leitor);
        const int numero = inteiro(versao.numero.value_or(QString()), u"NUMERO"_s);
        if (numero <= versaoBase) continue;
        atu.cdsVer.append({numero, versao.resumo.value_or(QString()),
                           versao.vertext.value_or(QString()).left(12)});
        for (const auto& arq : versao.arquivos) {
            const int tamanho = inteiro(arq.tamanho, u"TAMANHO"_s);
            if (arq.nome.contains(u".exe"_s)) continue;
            if (arq.nome == u"Madeirix.zip"_s && segmentoUltimo != u"Madeireira"_s) continue;
            if (kArquivosAposentados.contains(arq.nome)) continue;
            if (listados.contains(arq.nome)) continue;
            exigeNomeSimples(arq.nome);
            const QString arquivo = arq.nome.left(50);
            atu.cdsVerArquivos.append({numero, arquivo, tamanho, arq.destino.left(1)});
            listados.insert(arquivo);
            ++atu.gTotalArquivosDownload;
            if (arq.nome.contains(u".sql"_s)) ++atu.gTotalScriptsAtualizacao;
        }
    }
    if (leitor.falha() != TLeitorXml::Falha::Nenhuma) throw falhaDeLeitura(leitor);
    if (!naLista) {
        throw EErro(u"O arquivo \"%1\" não tem nenhuma versão (VERSAO)."_s.arg(kManifesto));
    }
    // The current row of cdsVer is the last version taken.
}

}  // namespace

bool TdmAtualizador::processaXMLNortavo(bool& AAtualizacaoPendente, QString& AExceptionMessage) {
    logAtualizacao(
        u"Verificando conexão com o banco de dados, antes de iniciar a leitura do XML de atualização."_s,
        1);
    if (!m_.DM->FDConnection.connected()) {
        AAtualizacaoPendente = false;
        AExceptionMessage = u"Não foi encontrado uma conexão com o banco de dados."_s;
        return false;
    }
    const auto mostraELoga = [&](const QString& texto) {
        setLabelSituacao(texto);
        logAtualizacao(texto, 1);
    };
    mostraELoga(u"Determinando quais executáveis serão necessários para download."_s);
    cdsXmlUpd.recria();
    logAtualizacao(u"%1 base(s) de dados terão suas informações colhidas para atualização."_s.arg(
                       cdsBanco.recordCount()),
                   1);

    qint64 versaoBase = 0;
    QString textoBase;
    // A run that did not conclude may have recorded the new version in some
    // databases already: the versions still to apply are counted from the
    // version it began from.
    if (gAndamento.ativo()) {
        versaoBase = gAndamento.versaoAnterior();
        textoBase = gAndamento.versaoAnteriorTexto();
    }
    const QString computador = m_.dmUtilsGeneralInfo->pubNomeComputador();
    for (cdsBanco.first(); !cdsBanco.eof(); cdsBanco.next()) {
        const QString banco = cdsBanco.atual().DATABASE;
        mostraELoga(u"Coletando informações do banco de dados \"%1\"."_s.arg(banco));
        qryAux.close();
        qryAux.setSql(u"select VER, VERFORM from !mBanco.tabver order by VER desc limit 1;"_s);
        qryAux.setMacroIdentificador(u"mBanco"_s, banco);
        qryAux.open();
        if (versaoBase == 0 && qryAux.recordCount() > 0) {
            versaoBase = qryAux.field(u"VER"_s).toLongLong();
            textoBase = qryAux.field(u"VERFORM"_s).toString();
        }
        try {
            qryAux.close();
            qryAux.setSql(u"select DATAATU from !mBanco.tabver;"_s);
            qryAux.setMacroIdentificador(u"mBanco"_s, banco);
            qryAux.open();
        } catch (const EErro&) {
            qryAux.close();
            qryAux.setSql(
                u"ALTER TABLE !mBanco.TABVER ADD COLUMN DATAATU DATE NULL AFTER VERFORM;"_s);
            qryAux.setMacroIdentificador(u"mBanco"_s, banco);
            qryAux.execSql();
        }
        qryAux.close();
        qryAux.setSql(u"select HANDLE from !mBanco.tabdollar order by CODIGO;"_s);
        qryAux.setMacroIdentificador(u"mBanco"_s, banco);
        qryAux.open();
        const QDateTime agora = momentoLocal(m_.plataforma.clock.now());
        for (qryAux.first(); !qryAux.eof(); qryAux.next()) {
            TLinhaXmlUpd linha;
            linha.HANDLE = qryAux.field(u"HANDLE"_s).toInt();
            linha.VERANTERIOR = textoBase.left(10);
            linha.NOMEPC = computador;
            linha.DATAUPD = QDateTime(agora.date(), QTime(0, 0));
            linha.HORAINI = agora.time();
            cdsXmlUpd.append(linha);
        }
        qryAux.close();
    }

    mostraELoga(u"Fazendo a leitura do arquivo \"nvtrrupd00.xml\"."_s);
    cdsVer.recria();
    cdsVerArquivos.recria();
    try {
        const QString segmentoUltimo =
            cdsBanco.recordCount() > 0 ? cdsBanco.linhas().back().SEGMENTO_EMPRESA : QString();
        leManifesto(*this, m_.frmPrincAtualizacao,
                    caminhoHost(m_.plataforma.machine, pastaBase() + u"\\dwd\\"_s + kManifesto),
                    versaoBase, segmentoUltimo);
    } catch (const EErro& e) {
        logAtualizacao(e.mensagem(), 1);
        AAtualizacaoPendente = false;
        AExceptionMessage = e.mensagem();
        return false;
    }
    logAtualizacao(u"Processando XML de atualização (Ok)"_s, 1);
    atualizaInformacoes(QString::number(cdsVer.recordCount()) +
                        u" atualização(ões) disponível(is)"_s);
    atualizaInformacoes(QString::number(cdsXmlUpd.recordCount()) +
                        u" handle(s) será(ão) atualizado(s)"_s);
    atualizaInformacoes(u"listado(s) arquivo(s) p/ download"_s);
    AAtualizacaoPendente = cdsVer.recordCount() > 0;
    AExceptionMessage.clear();
    return true;
}
