// Stage 10 of the run: the installed modules checked against the new version,
// then the end, or the computer's shutdown when it was asked for.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/arquivos_pendentes.h"
#include "run/atualizacao_etapas.h"

namespace {

struct Modulo {
    const char16_t* arquivo;
    const char16_t* rotulo;
};

constexpr Modulo kModulos[] = {
    {u"AuditorNortavo.exe", u"- AuditorNortavo ("},
    {u"Autovix.exe", u"- Autovix ("},
    {u"Lanzor.exe", u"- Lanzor Nortavo ("},
    {u"Lanzor_NorComanda.exe", u"- Lanzor NorComanda ("},
    {u"LanzorProdix.exe", u"- Lanzor Prodix ("},
    {u"LanzorPDV.exe", u"- Lanzor PDV ("},
    {u"VigiaIFoodSVC.exe", u"- VigiaIFoodSVC ("},
    {u"VigiaWiFireSVC.exe", u"- VigiaWiFireSVC ("},
    {u"Filavox.exe", u"- Filavox ("},
    {u"FilavoxPainel.exe", u"- FilavoxPainel ("},
    {u"Prodix.exe", u"- Prodix ("},
    {u"NorComandaServ.exe", u"- NorComandaServ ("},
    {u"NorComanda.exe", u"- NorComanda ("},
    {u"NorEntrega.exe", u"- NorEntrega ("},
    {u"Nortavo.exe", u"- Nortavo ("},
    {u"NortavoPDV.exe", u"- NortavoPDV ("},
    {u"NortavoSenha.exe", u"- NortavoSenha ("},
    {u"NortavoSVC.exe", u"- NortavoSVC ("},
    {u"NorServicos.exe", u"- NorServicos ("},
};

// The newest version applied is the current row of cdsVer (the version
// records leave it there).
QString versaoEsperada(TdmAtualizador& atu) {
    auto& ver = atu.cdsVer;
    if (ver.recordCount() == 0) return {};
    return u"V"_s + (ver.eof() ? ver.linhas().back() : ver.atual()).VERFORM;
}

QString resumoModulos(TAtualizacao& a) {
    const QString esperada = versaoEsperada(a.atu);
    QString resumo;
    for (const Modulo& modulo : kModulos) {
        const QString caminho = pastaBase() + u'\\' + QString::fromUtf16(modulo.arquivo);
        if (!a.m.plataforma.files.fileExists(paraStd(caminho))) continue;
        const QString versao = a.m.dmUtils->GetExeVersion(caminho);
        if (versao != esperada) {
            resumo += QString::fromUtf16(modulo.rotulo) + versao + u")\r\n"_s;
        }
    }
    return resumo;
}

// What the deployment left uninstalled, with what to do, for the errors page
// and the closing box; empty when everything was installed.
QString textoNaoInstalados(TAtualizacao& a) {
    const QStringList& linhas = a.atu.fNaoInstalados;
    if (linhas.isEmpty()) return {};
    return u"Os seguintes arquivos e diretórios da atualização não puderam ser instalados; o que estava instalado antes continua no lugar:\r\n\r\n"_s +
           linhas.join(u"\r\n"_s) +
           u"\r\n\r\nOs arquivos novos estão guardados em \"%1\" e serão instalados na próxima vez que o atualizador for iniciado."_s
               .arg(pastaPendentes());
}

}  // namespace

void encerraAtualizacao(TAtualizacao& a) {
    a.resumoModulos = resumoModulos(a);
    QStringList partes;
    if (!a.resumoModulos.isEmpty()) {
        partes
            << u"Atenção, a atualização foi concluída mas os seguintes módulos tiveram problemas na instalação para ficarem corretos:\r\n\r\n"_s +
                   a.resumoModulos;
    }
    const QString naoInstalados = textoNaoInstalados(a);
    if (!naoInstalados.isEmpty()) {
        partes << naoInstalados;
        // The box goes, the page stays: the list remains on the window.
        a.janela.setTexto(u"memErros"_s, naoInstalados);
        a.janela.mostraPagina(u"ntbClient"_s, u"pageErros"_s);
        a.janela.setTexto(u"lblOk"_s, u"Atualização concluída com pendências"_s);
    }
    const QString aviso = partes.join(u"\r\n"_s);
    a.janela.mostraPagina(u"ntbBottom"_s, u"pageAtualizado"_s);
    a.encerrada = true;
    if (a.op.desligarAoTerminar && a.op.desligarAoTerminar()) {
        // The box is not shown when nobody is there to read it; the log keeps it.
        if (!aviso.isEmpty()) a.atu.logAtualizacao(aviso, 1);
        a.atu.logAtualizacao(u"Atualização concluída. Desligando o computador."_s, 1);
        a.m.dmUtils->shellExecuta(u"cmd.exe"_s, u"/k shutdown -s"_s, false, SW_HIDE);
        a.janela.setDesabilitarAcoes(false);
        a.janela.finalizaAplicacao();
        return;
    }
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageAtualizacaoConcluida"_s);
    a.atu.logAtualizacao(u"Atualização concluída."_s, 1);
    if (!aviso.isEmpty()) {
        a.atu.logAtualizacao(aviso, 1);
        a.m.dmUtils->exibeMsg(aviso, u"Atenção"_s, false, true);
    }
    liberaJanela(a);
}
