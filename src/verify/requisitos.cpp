#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

TdmAtualizador::Desfecho TdmAtualizador::verificaRequisitos() {
    struct Requisito {
        const char16_t *passo, *log, *frase, *painel;
        std::function<bool()> problema;
    };
    auto& u = *m_.dmUtils;
    const Requisito requisitos[] = {
        {u"Verificando: Usuário administrador",
         u"Verificando se o usuário do Windows possui privilégios de administrador.",
         u"o usuário não possui privilégios de administrador", u"pnlValidacaoUsuario",
         [&] { return !m_.dmUtilsGeneralInfo->rodandoComoAdmin(); }},
        {u"Verificando: Conexão com a internet", u"Verificando se possui conexão com a internet.",
         u"não possui conexão com a internet", u"pnlValidacaoInternet",
         [&] { return !u.estaConectado(); }},
        {u"Verificando: Caminho de dados externo",
         u"Verificando se possui caminho de dados externo.",
         u"está configurado como banco de dados online", u"pnlValidacaoNuvem",
         [&] {
             return !u.getFromConfig(u"CONEXAO"_s, u"CaminhoExterno"_s, caminhoConfigIni())
                         .isEmpty();
         }},
        {u"Verificando: Caminho de dados servidor", u"Verificando se esse computador é o servidor.",
         u"esse computador não é o servidor", u"pnlValidacaoServidor",
         [&] {
             return u.getFromConfig(u"CONEXAO"_s, u"Caminho dos dados"_s, caminhoConfigIni())
                        .toLower() != u"localhost"_s;
         }},
    };
    QStringList frases;
    QStringList paineis;
    int posicao = 0;
    for (const auto& r : requisitos) {
        setLabelSituacao(QString::fromUtf16(r.passo));
        atualizaBarraProgresso(posicao++);
        logAtualizacao(QString::fromUtf16(r.log), 1);
        if (r.problema()) {
            frases << QString::fromUtf16(r.frase);
            paineis << QString::fromUtf16(r.painel);
        }
    }
    if (frases.isEmpty()) {
        atualizaBarraProgresso(4);
        return Desfecho::Continua;
    }
    logAtualizacao(
        u"Não foi possível prosseguir com a atualização, pois foram encontrados os seguintes problemas: "_s +
            frases.join(u", "_s) + u'.',
        1);
    auto& janela = m_.frmPrincAtualizacao;
    for (const auto& r : requisitos) {
        const QString painel = QString::fromUtf16(r.painel);
        janela.setVisivel(painel, paineis.contains(painel));
    }
    encerraEm(u"Falha na atualização"_s, u"pageValidacao"_s, u"pageFechar"_s);
    return Desfecho::Encerrada;
}
