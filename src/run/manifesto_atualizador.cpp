#include <algorithm>
#include <limits>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils_general_info.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "run/assinatura_manifesto.h"
#include "transfer/manifesto.h"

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

    TConferenciaManifesto conferencia(m_, *this, kNomeManifesto);
    if (!conferencia.confereAssinatura(AExceptionMessage)) {
        AAtualizacaoPendente = false;
        return false;
    }
    mostraELoga(u"Fazendo a leitura do arquivo \"nvtrrupd00.xml\"."_s);
    cdsVer.recria();
    cdsVerArquivos.recria();
    TLeituraManifesto leitura;
    leitura.versaoBase = versaoBase;
    leitura.segmentoUltimo =
        cdsBanco.recordCount() > 0 ? cdsBanco.linhas().back().SEGMENTO_EMPRESA : QString();
    leitura.processaMensagens = [this] { m_.frmPrincAtualizacao.processaMensagens(); };
    leitura.aoContar = [this](qint64 nos) {
        configuraBarraProgresso(
            static_cast<int>(std::min<qint64>(nos, std::numeric_limits<int>::max())));
    };
    leitura.aoVersao = [this](int ordem) { atualizaBarraProgresso(ordem); };
    TManifesto manifesto = leManifesto(
        caminhoHost(m_.plataforma.machine, pastaBase() + u"\\dwd\\"_s + kNomeManifesto), leitura);
    // A signed manifest is used only whole, current, and with what every file
    // must be; nothing of a refused one is taken.
    std::vector<std::optional<TArquivoEsperado>> esperados;
    if (manifesto.falha.isEmpty() &&
        !conferencia.confereEmissao(manifesto.publicacao, manifesto.validade, manifesto.falha)) {
        manifesto.versoes.clear();
        manifesto.arquivos.clear();
    }
    for (const auto& arq : manifesto.arquivos) {
        if (!manifesto.falha.isEmpty()) break;
        std::optional<TArquivoEsperado> e;
        if (!conferencia.esperado(arq.nome, QString::number(arq.tamanho), arq.sha256, e,
                                  manifesto.falha)) {
            manifesto.versoes.clear();
            manifesto.arquivos.clear();
            break;
        }
        esperados.push_back(e);
    }
    if (conferencia.assinado() && !manifesto.falha.isEmpty()) {
        manifesto.versoes.clear();
        manifesto.arquivos.clear();
    }
    // In document order; the current row of cdsVer ends on the last version
    // taken. A failure keeps what was taken before it.
    for (const auto& versao : manifesto.versoes) {
        cdsVer.append({versao.numero, versao.resumo, versao.vertext});
    }
    for (size_t i = 0; i < manifesto.arquivos.size(); ++i) {
        const auto& arq = manifesto.arquivos[i];
        const auto& e = i < esperados.size() ? esperados[i] : std::nullopt;
        cdsVerArquivos.append({arq.versao, arq.nome, arq.tamanho, arq.destino,
                               e ? QString::fromLatin1(e->sha256.toHex()) : QString(),
                               e ? e->tamanho : -1});
        ++gTotalArquivosDownload;
        if (arq.script) ++gTotalScriptsAtualizacao;
    }
    if (!manifesto.falha.isEmpty()) {
        logAtualizacao(manifesto.falha, 1);
        AAtualizacaoPendente = false;
        AExceptionMessage = manifesto.falha;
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
