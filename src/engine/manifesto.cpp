#include <QDomDocument>
#include <QFile>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils_general_info.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"

namespace {

const QStringList kArquivosAposentados{
    u"NorMonitor.zip"_s,  u"Estoquix.zip"_s,    u"NortavoPDVTouch.zip"_s, u"NORTAVO.htm"_s,
    u"LanzorTouch.zip"_s, u"EtiquixPPLA.zip"_s, u"Agendix.zip"_s};

qint64 inteiro(const QDomElement& pai, const QString& filho) {
    const QString texto = pai.firstChildElement(filho).text().trimmed();
    bool ok = false;
    const qint64 valor = texto.toLongLong(&ok);
    if (!ok)
        throw EErro(u"O valor \"%1\" de %2 não é um número inteiro válido."_s.arg(texto, filho));
    return valor;
}

// A file name of the manifest becomes a path in dwd: it must stay a bare name.
void exigeNomeSimples(const QString& nome) {
    if (!nomeDeArquivoSimples(nome)) {
        throw EErro(
            u"O arquivo \"%1\" do XML de atualização tem um nome inválido; nada será baixado."_s
                .arg(nome));
    }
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
        QFile arquivo(caminhoHost(m_.plataforma.machine, pastaBase() + u"\\dwd\\nvtrrupd00.xml"_s));
        if (!arquivo.open(QIODevice::ReadOnly)) {
            throw EErro(u"Não foi possível abrir o arquivo \"nvtrrupd00.xml\"."_s);
        }
        QDomDocument documento;
        QString mensagem;
        int linha = 0, coluna = 0;
        if (!documento.setContent(&arquivo, &mensagem, &linha, &coluna)) {
            throw EErro(
                u"O arquivo \"nvtrrupd00.xml\" não é um XML válido (linha %1, coluna %2): %3"_s
                    .arg(linha)
                    .arg(coluna)
                    .arg(mensagem));
        }
        const QDomElement raiz = documento.documentElement();
        configuraBarraProgresso(raiz.childNodes().count());
        QDomElement versao = raiz.firstChildElement(u"VERSAO"_s);
        if (versao.isNull())
            throw EErro(u"O arquivo \"nvtrrupd00.xml\" não tem nenhuma versão (VERSAO)."_s);
        const QString segmentoUltimo =
            cdsBanco.recordCount() > 0 ? cdsBanco.linhas().back().SEGMENTO_EMPRESA : QString();
        int ordem = 0;
        for (; !versao.isNull(); versao = versao.nextSiblingElement()) {
            atualizaBarraProgresso(++ordem);
            const qint64 numero = inteiro(versao, u"NUMERO"_s);
            if (numero <= versaoBase) continue;
            cdsVer.append({static_cast<int>(numero), versao.firstChildElement(u"RESUMO"_s).text(),
                           versao.firstChildElement(u"VERTEXT"_s).text().left(12)});
            QDomElement arq = versao.firstChildElement(u"ARQUIVOS"_s);
            for (; !arq.isNull(); arq = arq.nextSiblingElement()) {
                const QString nome = arq.firstChildElement(u"NOME"_s).text();
                const QString destino = arq.firstChildElement(u"DESTINO"_s).text();
                const qint64 tamanho = inteiro(arq, u"TAMANHO"_s);
                if (nome.contains(u".exe"_s)) continue;
                if (nome == u"Madeirix.zip"_s && segmentoUltimo != u"Madeireira"_s) continue;
                if (kArquivosAposentados.contains(nome)) continue;
                const auto& lista = cdsVerArquivos.linhas();
                if (std::any_of(lista.begin(), lista.end(),
                                [&](const auto& l) { return l.ARQUIVO == nome; })) {
                    continue;
                }
                exigeNomeSimples(nome);
                cdsVerArquivos.append(
                    {static_cast<int>(numero), nome.left(50), tamanho, destino.left(1)});
                ++gTotalArquivosDownload;
                if (nome.contains(u".sql"_s)) ++gTotalScriptsAtualizacao;
            }
        }
        // The current row of cdsVer is the last version taken.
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
