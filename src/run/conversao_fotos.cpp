#include <QFile>
#include <QImage>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

namespace {

// One kind of picture that a path column still points at. A fixed pair of
// limits, or (ajuste > 0) a fit of the picture into a square of that side.
struct TCategoriaFoto {
    const char16_t* consulta;
    const char16_t* colunaCaminho;
    const char16_t* colunaChave;
    int alturaMaxima;
    int larguraMaxima;
    int ajuste;
    const char16_t* instrucao;
    const char16_t* situacao;
    const char16_t* logInicio;  // %1 the database
    const char16_t* logFim;     // %1 the rows walked, %2 the database
    const char16_t* observacaoSucesso;
    const char16_t* observacaoFalha;
};

constexpr TCategoriaFoto kCategorias[] = {
    {u"select CODPRODUTO,FOTO from tabprodutos where length(FOTO) > 0 order by CODPRODUTO", u"FOTO",
     u"CODPRODUTO", 0, 0, 190, u"insert into tabprodfotos(CODPRODUTO,FOTOBLOB) values (:vp1,:vp2)",
     u"Executando scripts e processos de conversão de fotos do cadastro de produtos...",
     u"executando scripts e processos de conversão de fotos do cadastro de produtos no banco %1",
     u"executado script e processo de conversão de %1 fotos de produtos no banco %2",
     u"Conversão de foto do produto pelo atualizador de sistema",
     u"Falha na conversão de foto do produto pelo atualizador de sistema"},
    {u"select CODGRUPO,FOTO from tabgruposproduto where length(FOTO) > 0 order by CODGRUPO",
     u"FOTO", u"CODGRUPO", 170, 190, 0,
     u"insert into tabgruposprodfotos(CODGRUPO,FOTOBLOB) values (:vp1,:vp2)",
     u"Executando scripts e processos de conversão de fotos do cadastro de grupos...",
     u"executando scripts e processos de conversão de fotos do cadastro de grupos no banco %1",
     u"executado script e processo de conversão de %1 fotos de grupos no banco %2",
     u"Conversão de foto do grupo de produto pelo atualizador de sistema",
     u"Falha na conversão de foto do grupo de produto pelo atualizador de sistema"},
    {u"select CODGRUPO,FOTO from tabgruposproduto2 where length(FOTO) > 0 order by CODGRUPO",
     u"FOTO", u"CODGRUPO", 170, 190, 0,
     u"insert into tabgruposprodfotos2(CODGRUPO,FOTOBLOB) values (:vp1,:vp2)",
     u"Executando scripts e processos de conversão de fotos do cadastro de subgrupo...",
     u"executando scripts e processos de conversão de fotos do cadastro de subgrupo no banco %1",
     u"executado script e processo de conversão de %1 fotos de subgrupos no banco %2",
     u"Conversão de foto do subgrupo do produto pelo atualizador de sistema",
     u"Falha na conversão de foto do subgrupo do produto pelo atualizador de sistema"},
    {u"select CODGRANDES,FOTO from tabgrandesgrupos where length(FOTO) > 0 order by CODGRANDES",
     u"FOTO", u"CODGRANDES", 170, 190, 0,
     u"update tabgrandesgrupos set FOTOBLOB = :vp2 where CODGRANDES = :vp1",
     u"Executando scripts e processos de conversão de fotos do cadastro de grandes grupos...",
     u"executando scripts e processos de conversão de fotos do cadastro de grandes grupos no "
     u"banco %1",
     u"executado script e processo de conversão de %1 fotos de grandes grupos no banco %2",
     u"Conversão de foto do grande grupo do produto pelo atualizador de sistema",
     u"Falha na conversão de foto do grande grupo do produto pelo atualizador de sistema"},
    {u"select CODIGO,FOTO from tabcombo where length(FOTO) > 0 order by CODIGO", u"FOTO", u"CODIGO",
     170, 190, 0, u"update tabcombo set FOTOBLOB = :vp2 where CODIGO = :vp1",
     u"Executando scripts e processos de conversão de fotos do cadastro de combos...",
     u"executando scripts e processos de conversão de fotos do cadastro de combos no banco %1",
     u"executado script e processo de conversão de %1 fotos em combos no banco %2",
     u"Conversão de foto do combo pelo atualizador de sistema",
     u"Falha na conversão de foto do combo pelo atualizador de sistema"},
    {u"select CODIGO,concat('C:\\\\Nortavo\\\\',LOGO_EMPRESA) as LOGO_EMPRESA from tabdollar "
     u"where length(LOGO_EMPRESA) > 0 order by CODIGO",
     u"LOGO_EMPRESA", u"CODIGO", 180, 289, 0,
     u"update tabdollar set LOGOBLOB = :vp2 where CODIGO = :vp1",
     u"Executando scripts e processos de conversão de logo da empresa...",
     u"executando scripts e processos de conversão de logo da empresa no banco %1",
     u"executado script e processo de conversão de %1 logos de empresas no banco %2",
     u"Conversão do logo da empresa pelo atualizador de sistema",
     u"Falha na conversão do logo da empresa pelo atualizador de sistema"},
    {u"select CODIGO,ASSINATURA_EMAIL_IMG from tabsenha where length(ASSINATURA_EMAIL_IMG) > 0 "
     u"order by CODIGO",
     u"ASSINATURA_EMAIL_IMG", u"CODIGO", 0, 0, 250,
     u"update tabsenha set ASSINATURA_EMAIL_BLOB = :vp2 where CODIGO = :vp1",
     u"Executando scripts e processos de conversão das assinaturas de e-mail...",
     u"executando scripts e processos de conversão das assinaturas de e-mail no banco %1",
     u"executado script e processo de conversão de %1 assinaturas de e-mail no banco %2",
     u"Conversão de foto de assinatura do e-mail pelo atualizador de sistema",
     u"Falha na conversão de foto de assinatura do e-mail pelo atualizador de sistema"},
    {u"select CODFOTO,PATH from tabfotocli where length(PATH) > 0 order by CODFOTO", u"PATH",
     u"CODFOTO", 170, 190, 0, u"update tabfotocli set FOTOCLIBLOB = :vp2 where CODFOTO = :vp1",
     u"Executando scripts e processos de conversão de fotos do cadastro de clientes...",
     u"executando scripts e processos de conversão de fotos do cadastro de clientes no banco %1",
     u"executado script e processo de conversão de %1 fotos de clientes no banco %2",
     u"Conversão de foto do cliente pelo atualizador de sistema",
     u"Falha na conversão de foto do cliente pelo atualizador de sistema"},
};

const QString kFormulario = u"Atualizador"_s;
const QString kOperacao = u"Atualizador do sistema"_s;

}  // namespace

void TdmAtualizador::converteFotosParaBlob() {
    auto& arquivos = m_.plataforma.files;
    auto& utils = *m_.dmUtils;
    auto& dm = *m_.DM;
    const QString banco = cdsBanco.atual().DATABASE;
    for (const TCategoriaFoto& categoria : kCategorias) {
        qryAux.close();
        qryAux.setSql(QString::fromUtf16(categoria.consulta));
        qryAux.open();
        if (qryAux.recordCount() == 0) continue;
        const QString falhaObs = QString::fromUtf16(categoria.observacaoFalha);
        setLabelSituacao(QString::fromUtf16(categoria.situacao));
        logAtualizacao(QString::fromUtf16(categoria.logInicio).arg(banco), 1);
        int contador = 0;
        configuraBarraProgresso(static_cast<int>(qryAux.recordCount()));
        for (qryAux.first(); !qryAux.eof(); qryAux.next()) {
            ++contador;
            atualizaBarraProgresso(contador);
            const QString caminho =
                qryAux.field(QString::fromUtf16(categoria.colunaCaminho)).toString();
            const int chave = qryAux.field(QString::fromUtf16(categoria.colunaChave)).toInt();
            if (caminho.isEmpty() || !arquivos.fileExists(paraStd(caminho))) continue;
            QString bitmap;
            try {
                int altura = categoria.alturaMaxima;
                int largura = categoria.larguraMaxima;
                if (categoria.ajuste > 0) {
                    const QImage foto = utils.carregaImagem(caminho);
                    if (foto.isNull()) continue;  // an extension that is not converted
                    altura = foto.height();
                    largura = foto.width();
                    TdmUtils::converteProporcaoAltLarg(categoria.ajuste, altura, largura);
                }
                bitmap = utils.converterImagemSaida(caminho, altura, largura);
            } catch (const EErro& e) {
                // A damaged picture is recorded and left as it is; the other
                // pictures of the catalogue are still converted.
                logAtualizacao(e.mensagem(), 1);
                dm.logDeUsuario(kFormulario, chave, kOperacao, u"Cancelar"_s,
                                u"Motivo: "_s + e.mensagem(), falhaObs);
                continue;
            }
            if (bitmap.isEmpty()) continue;
            try {
                QFile arquivo(caminhoHost(m_.plataforma.machine, bitmap));
                if (!arquivo.open(QIODevice::ReadOnly)) {
                    throw EErro(u"Não foi possível ler o bitmap \"%1\"."_s.arg(bitmap));
                }
                const QByteArray conteudo = arquivo.readAll();
                arquivo.close();
                qryAux2.close();
                qryAux2.setSql(QString::fromUtf16(categoria.instrucao));
                qryAux2.setParam(u"vp1"_s, chave);
                qryAux2.setParam(u"vp2"_s, conteudo);
                qryAux2.execSql();
                dm.logDeUsuario(kFormulario, chave, kOperacao, u"Gravar"_s, QString(),
                                QString::fromUtf16(categoria.observacaoSucesso));
            } catch (const EErro& e) {
                dm.logDeUsuario(kFormulario, chave, kOperacao, u"Cancelar"_s,
                                u"Motivo: "_s + e.mensagem(), falhaObs);
            }
            m_.plataforma.clock.sleep(std::chrono::milliseconds(1000));
            utils.apagaArquivoTeimoso(bitmap);
        }
        if (contador > 0) {
            logAtualizacao(QString::fromUtf16(categoria.logFim).arg(contador).arg(banco), 1);
        }
    }
    qryAux.close();
    qryAux2.close();
}
