#include "engine/abertura.h"

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

bool iniciaJanelaDoAtualizador(TModulos& m) {
    auto& atu = *m.dmAtualizador;
    auto& janela = m.frmPrincAtualizacao;
    const QString base = pastaBase();

    atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
    atu.logAtualizacao(
        u"Verificando se o nome do executável é diferente de \"Atualizador\" e se está sendo executado dentro do diretório \""_s +
            base + u"\"."_s,
        1);
    if (m.caminhoPrograma.toLower() != base + u"\\atualizador.exe"_s) {
        m.dmUtils->exibeMsg(
            u"O nome do executável não pode ser diferente de \"Atualizador\" e só pode ser executado dentro do diretório \""_s +
                base + u"\"."_s,
            u"Atenção"_s, false, true);
        return false;
    }
    janela.setTitulo(u"Atualização de Sistema - v"_s + m.dmUtils->getAppVersionStr());
    for (const char16_t* controle : {u"lblNovaVersao", u"lblVersaoAtual", u"pnlProcessado"}) {
        janela.setVisivel(QString::fromUtf16(controle), false);
    }
    for (const char16_t* contador : {u"lblAtuDownload", u"lblAtuServicos", u"lblAtuBackup",
                                     u"lblAtuMySQL57", u"lblAtuScript"}) {
        janela.setTexto(QString::fromUtf16(contador), QString());
    }
    return true;
}

bool preparaAbertura(TModulos& m) {
    auto& atu = *m.dmAtualizador;
    auto& janela = m.frmPrincAtualizacao;
    auto& arquivos = m.plataforma.files;
    const QString base = pastaBase();

    if (!iniciaJanelaDoAtualizador(m)) return false;
    atu.logAtualizacao(u"Parametrizando abertura do atualizador."_s, 1);
    atu.gDetalhes.clear();
    for (const char16_t* notebook : {u"ntbClient", u"ntbStatus", u"ntbBottom"}) {
        janela.mostraPagina(QString::fromUtf16(notebook), u"pageVazia"_s);
    }
    atu.gTotalArquivosDownload = 0;
    atu.gTotalScriptsAtualizacao = 0;

    for (const char16_t* sobra : {u"Renovix.exe", u"Atualizador_deletar.exe",
                                  u"Renovix_deletar.exe", u"Renovix.zip", u"credix_invalida.dll"}) {
        const QString caminho = base + u'\\' + QString::fromUtf16(sobra);
        atu.logAtualizacao(u"Verificando se existe o executável \""_s + caminho +
                               u"\", se existir tenta excluir."_s,
                           1);
        if (arquivos.fileExists(paraStd(caminho))) arquivos.deleteFile(paraStd(caminho));
    }
    for (const char16_t* pasta : {u"backup", u"consultas", u"dwd"}) {
        const QString caminho = base + u'\\' + QString::fromUtf16(pasta);
        atu.logAtualizacao(u"Verificando se não existe o diretório \""_s + caminho +
                               u"\", se não existir tenta criar."_s,
                           1);
        if (!arquivos.directoryExists(paraStd(caminho)))
            arquivos.createDirectories(paraStd(caminho));
    }
    // A restore cut halfway comes before all: its folders hold what it replaced.
    if (m.retomaRestauracaoAnterior && !m.retomaRestauracaoAnterior()) return true;
    // What an interrupted update left comes first: its leftovers go and the
    // customers' layouts are carried back before a kept file takes its place.
    if (m.recolheAtualizacaoAnterior) m.recolheAtualizacaoAnterior();
    atu.logAtualizacao(u"Iniciando as verificações dos requisitos para a atualização."_s, 1);
    atu.tmrVerificando.start();
    return true;
}
