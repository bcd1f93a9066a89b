// Unpacking of an archive for the update run: the progress of the archive
// room goes to the window's two bars, failures to the log and to the caller.
#include "archive/descompactador.h"
#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "engine/registro_falha.h"

bool TdmAtualizador::descompactarPasta(const QString& ADirOrigem, const QString& ADirDestino,
                                       const QString& ADescAcao, QString& AExceptionMessage) {
    logAtualizacao(u"Descompactando arquivo de \"%1\" para \"%2\"."_s.arg(ADirOrigem, ADirDestino),
                   1);
    auto& janela = m_.frmPrincAtualizacao;
    const auto& maquina = m_.plataforma.machine;
    fZipAcao = ADescAcao;
    gZipFileOldPosition = 0;
    janela.configuraBarra(u"pgbProgresso"_s, 0, 100, 0);

    const TFalha falha = comFalhasDeArquivo(maquina, [&]() -> TFalha {
        const auto origem = maquina.hostPath(paraStd(ADirOrigem));
        const auto destino = maquina.hostPath(paraStd(ADirDestino));
        if (!origem || !destino)
            return u"O caminho \"%1\" é inválido."_s.arg(origem ? ADirDestino : ADirOrigem);
        const zipar::AcompanhamentoExtracao acompanhamento{
            [&](qint64 total, qint64 entradas) {
                gZipFolderSize = total;
                gZipFolderSizeUncompressed = total;
                const bool painel = entradas >= 2;
                if (painel) janela.configuraBarra(u"pgbProcessado"_s, 0, 100, 0);
                janela.setVisivel(u"pnlProcessado"_s, painel);
            },
            [this](const QString& nome, qint64 tamanho, qint64 posicao) {
                zipProgressEvent(nome, tamanho, posicao);
            },
            [&janela] { janela.processaMensagens(); }};
        return zipar::descompactaArquivo(maquina, *origem, ADirOrigem, *destino, ADirDestino,
                                         acompanhamento, fTrabalhadoresZip);
    });
    if (falha.ocorreu()) return registraFalha(*this, falha, AExceptionMessage);
    return concluiZip({}, AExceptionMessage);
}
