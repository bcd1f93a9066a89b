// Packing of a folder for the update run: the progress of the archive room
// goes to the window's two bars, failures to the log and to the caller.
#include <filesystem>
#include <vector>

#include "archive/compactador.h"
#include "archive/descompactador.h"
#include "common/caminhos.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "engine/registro_falha.h"
#include "run/empacota_entradas.h"

namespace fs = std::filesystem;

TFalha empacotaEntradas(TdmAtualizador& dm, IJanela& janela, const plat::Machine& maquina,
                        const std::vector<zipar::ArquivoPacote>& entradas, const fs::path& destino,
                        const QString& destinoWindows) {
    std::error_code ec;
    fs::create_directories(destino.parent_path(), ec);
    const zipar::Acompanhamento acompanhamento{
        [&dm](const std::string& nome, qint64 tamanho, qint64 posicao) {
            dm.zipProgressEvent(QString::fromStdString(nome), tamanho, posicao);
        },
        [&janela] { janela.processaMensagens(); }};
    return zipar::compactaArquivos(maquina, entradas, destino, destinoWindows, acompanhamento,
                                   dm.fTrabalhadoresZip);
}

void TdmAtualizador::zipProgressEvent(const QString& AEntrada, qint64 ATamanhoEntrada,
                                      qint64 APosicao) {
    auto& janela = m_.frmPrincAtualizacao;
    const QString soNome = AEntrada.mid(AEntrada.lastIndexOf(u'/', AEntrada.size() - 2) + 1);
    setLabelSituacao(fZipAcao + u": "_s + soNome);
    janela.setPosicaoBarra(u"pgbProgresso"_s,
                           ATamanhoEntrada == 0 ? 0 : APosicao * 100 / ATamanhoEntrada);
    gZipFolderSizeUncompressed -= APosicao - gZipFileOldPosition;
    gZipFileOldPosition = APosicao == ATamanhoEntrada ? 0 : APosicao;
    janela.setPosicaoBarra(u"pgbProcessado"_s, gZipFolderSize == 0
                                                   ? 0
                                                   : (gZipFolderSize - gZipFolderSizeUncompressed) *
                                                         100 / gZipFolderSize);
    janela.processaMensagens();
}

bool TdmAtualizador::compactarPasta(const QString& ADirOrigem, const QString& ADirDestino,
                                    const QString& ADescAcao, QString& AExceptionMessage) {
    logAtualizacao(u"Compactando o diretório \"%1\" e salvando dentro do diretório \"%2\"."_s.arg(
                       ADirOrigem, ADirDestino),
                   1);
    auto& janela = m_.frmPrincAtualizacao;
    fZipAcao = ADescAcao;
    gZipFolderSize = retornaTamanhoPastaBytes(ADirOrigem);
    gZipFolderSizeUncompressed = gZipFolderSize;
    gZipFileOldPosition = 0;
    janela.configuraBarra(u"pgbProgresso"_s, 0, 100, 0);
    const bool painel = contaArquivosDiretorio(ADirOrigem) >= 2;
    if (painel) janela.configuraBarra(u"pgbProcessado"_s, 0, 100, 0);
    janela.setVisivel(u"pnlProcessado"_s, painel);

    const auto& maquina = m_.plataforma.machine;
    const TFalha falha = comFalhasDeArquivo(maquina, [&]() -> TFalha {
        const auto origem = maquina.hostPath(paraStd(ADirOrigem));
        const auto destino = maquina.hostPath(paraStd(ADirDestino));
        std::error_code ec;
        if (!origem || !fs::is_directory(*origem, ec)) {
            return u"O diretório \"%1\" não existe."_s.arg(ADirOrigem);
        }
        if (!destino) return u"O caminho \"%1\" é inválido."_s.arg(ADirDestino);
        std::vector<zipar::ArquivoPacote> entradas;
        if (TFalha f = zipar::listaArvore(maquina, *origem, entradas); f.ocorreu()) return f;
        return empacotaEntradas(*this, janela, maquina, entradas, *destino, ADirDestino);
    });
    if (falha.ocorreu()) return registraFalha(*this, falha, AExceptionMessage);
    return concluiZip({}, AExceptionMessage);
}

bool TdmAtualizador::concluiZip(const QString& AFalha, QString& AExceptionMessage) {
    if (!AFalha.isEmpty()) {
        logAtualizacao(AFalha, 1);
        AExceptionMessage = AFalha;
        return false;
    }
    m_.frmPrincAtualizacao.setVisivel(u"pnlProcessado"_s, false);
    m_.frmPrincAtualizacao.processaMensagens();
    return true;
}

qint64 TdmAtualizador::contaArquivosZip(const QString& ADiretorioZip) {
    const auto origem = m_.plataforma.machine.hostPath(paraStd(ADiretorioZip));
    const auto total = origem ? zipar::contaEntradas(*origem) : std::nullopt;
    if (!total)
        throw EErro(u"O arquivo \"%1\" não pôde ser aberto como arquivo ZIP."_s.arg(ADiretorioZip));
    return *total;
}
