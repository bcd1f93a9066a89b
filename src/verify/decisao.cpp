#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_interrompida.h"
#include "run/download_antecipado.h"
#include "verify/espaco_disco.h"

TdmAtualizador::Desfecho TdmAtualizador::verificaEspacoEDecide() {
    auto& janela = m_.frmPrincAtualizacao;

    // A. Manifest.
    QString erro;
    if (!baixarArquivo(u"nvtrrupd00.xml"_s, erro, 0)) {
        exibeFalha({erro});
        return Desfecho::Encerrada;
    }
    bool pendente = false;
    if (!processaXMLNortavo(pendente, erro)) {
        exibeFalha({erro});
        return Desfecho::Encerrada;
    }
    const bool retomada = gAndamento.ativo();
    if (retomada) {
        QStringList falha;
        if (!restringeVersoesRetomadas(m_, falha)) {
            logAtualizacao(falha.join(u' '), 1);
            exibeFalha(falha);
            return Desfecho::Encerrada;
        }
    }
    if (!pendente) {
        // Files an earlier start staged for versions installed since.
        if (m_.downloadAntecipado) m_.downloadAntecipado->descarta();
        logAtualizacao(u"O seu sistema já está atualizado"_s, 1);
        janela.setVisivel(u"lblVersaoAtual"_s, true);
        encerraEm(u"O seu sistema já está atualizado"_s, u"pageUltimaVersao"_s,
                  u"pageAtualizado"_s);
        return Desfecho::Encerrada;
    }
    // What an interrupted download left stays for the run to go on from.
    if (!deletaArquivosPasta(pastaBase() + u"\\dwd"_s, erro, true)) {
        exibeFalha({erro});
        return Desfecho::Encerrada;
    }

    // B. Disk space, unless on the vendor's development computer or on a
    // server that is not of the 5.7 series.
    const QString desenvolvimento = m_.configuracao.computadorDesenvolvimento();
    if (desenvolvimento.isEmpty() ||
        m_.dmUtilsGeneralInfo->pubNomeComputador() != desenvolvimento) {
        if (!verificaEspacoDisco()) return Desfecho::Encerrada;
    }

    // C. Offer the update.
    qryAux.close();
    atualizaBarraProgresso(7);
    buscaArquivosBackup();
    const QString nova = cdsVer.linhas().back().VERFORM;
    janela.setTexto(u"lblNovaVersao"_s, nova);
    janela.setVisivel(u"lblNovaVersao"_s, true);
    janela.setVisivel(u"lblVersaoAtual"_s, true);
    // "Atualizar" continues a run that did not conclude: the same versions,
    // without what it already did.
    const QString status =
        retomada ? u"Continuar a atualização interrompida: "_s : u"Nova versão disponível: "_s;
    logAtualizacao(status + nova, 1);
    // The client notebook keeps the empty page it has shown since start-up.
    encerraEm(status, QString(), u"pageNovaVersao"_s);
    // While the administrator decides, the files come in the background.
    if (m_.downloadAntecipado) m_.downloadAntecipado->inicia();
    return Desfecho::Encerrada;
}

bool TdmAtualizador::verificaEspacoDisco() {
    auto& janela = m_.frmPrincAtualizacao;
    const auto passo = [&](const QString& texto) {
        setLabelSituacao(texto);
        logAtualizacao(texto, 1);
    };
    passo(u"Verificando o espaço em disco."_s);
    configuraBarraProgresso(7);
    atualizaBarraProgresso(1);
    qryAux.close();
    qryAux.setSql(u"show variables like 'version';"_s);
    qryAux.open();
    if (!qryAux.field(u"Value"_s).toString().contains(u"5.7"_s)) return true;

    passo(u"Verificando o espaço disponível na unidade C:"_s);
    atualizaBarraProgresso(2);
    const qint64 livresBytes = m_.plataforma.files.freeBytesC();
    passo(u"Determinando o espaço disponível em MB na unidade C:"_s);
    atualizaBarraProgresso(3);
    passo(u"Verificando o espaço necessário."_s);
    atualizaBarraProgresso(4);
    double tamanhoConsulta = 0;
    try {
        qryAux.close();
        qryAux.setSql(
            u"select (((sum(data_length + index_length)) / 1024) / 1024) as ALS_DATABASESIZE"_s);
        qryAux.addSql(u"from information_schema.tables group by table_schema"_s);
        qryAux.addSql(u"order by ALS_DATABASESIZE desc limit 1;"_s);
        qryAux.open();
        tamanhoConsulta = qryAux.field(u"ALS_DATABASESIZE"_s).toDouble();
    } catch (const EErro&) {
        // The space is not compared; the update is still offered.
        logAtualizacao(u"Verificando o espaço necessário."_s, 1);
        return true;
    }
    const TFormatoRegional regional(m_.plataforma.system.regional());
    const TEspacoDisco espaco = calculaEspacoDisco(livresBytes, tamanhoConsulta, regional);
    passo(u"Determinando o espaço necessário em MB."_s);
    atualizaBarraProgresso(5);
    passo(u"Determinando o espaço necessário em GB."_s);
    atualizaBarraProgresso(6);
    passo(u"Comparando o espaço necessário com o espaço disponível."_s);
    atualizaBarraProgresso(7);
    logAtualizacao(espaco.valores, 1);
    if (espaco.insuficiente) {
        janela.setTexto(u"lblErrosEspaco2"_s, espaco.mensagem);
        logAtualizacao(u"Sem espaço em disco para realizar a atualização"_s, 1);
        janela.setVisivel(u"pnlValidacaoArmazenamento"_s, true);
        qryAux.close();
        encerraEm(u"Falha na atualização"_s, u"pageValidacao"_s, u"pageFechar"_s);
        return false;
    }
    atualizaInformacoes(u"espaço livre em MB: "_s + QString::number(espaco.livresMB));
    atualizaInformacoes(u"necessário em MB: "_s + realCurto(espaco.necessarioMB, regional));
    atualizaInformacoes(u"necessário em GB: "_s + realCurto(espaco.necessarioGB, regional));
    atualizaInformacoes(u"valor original da consulta: "_s + QString::number(espaco.bancoMB));
    return true;
}
