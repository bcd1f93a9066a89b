// Packing of a chosen part of a folder, straight from where it lies: the
// server's InnoDB files are read once, by the packer, instead of being copied
// into the backup first and read again (a 2 GB ibdata1 twice through the
// disk, the window frozen meanwhile). The bars and the window go as for
// compactarPasta.
#include <chrono>
#include <filesystem>
#include <vector>

#include "archive/compactador.h"
#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "engine/registro_falha.h"
#include "platform/unicode_path.h"
#include "run/empacota_entradas.h"

namespace fs = std::filesystem;

namespace {

// One entry of the top level of `raiz`, with everything below it when it is
// a folder, named relative to `raiz`. An empty folder stays as its own entry,
// so that it comes back; a file or folder that cannot be read fails the
// whole list, as for a folder packed whole.
TFalha listaItem(const plat::Machine& maquina, const fs::path& raiz, const QString& nome,
                 std::vector<zipar::ArquivoPacote>& saida) {
    const fs::path caminho = raiz / paraCaminho(nome);
    const std::string relativo = plat::genericUtf8Of(fs::path(paraCaminho(nome)));
    std::error_code ec;
    const auto estado = fs::status(caminho, ec);
    const auto naoLeu = [&](bool pasta) -> TFalha {
        const TMotivo m = motivoDoSistema(ec);
        return {(pasta ? u"Não foi possível ler o diretório \"%1\": %2."_s
                       : u"Não foi possível ler o arquivo \"%1\": %2."_s)
                    .arg(deStd(maquina.windowsPathOf(caminho)), m.texto),
                m.original};
    };
    if (ec) return naoLeu(false);
    const bool pasta = fs::is_directory(estado);
    if (pasta) {
        std::vector<zipar::ArquivoPacote> dentro;
        if (TFalha f = zipar::listaArvore(maquina, caminho, dentro); f.ocorreu()) return f;
        for (auto& e : dentro) {
            e.nome = relativo + "/" + e.nome;
            saida.push_back(std::move(e));
        }
        if (!dentro.empty()) return {};
    }
    const auto escrito = fs::last_write_time(caminho, ec);
    if (ec) return naoLeu(pasta);
    const std::int64_t tamanho = pasta ? 0 : static_cast<std::int64_t>(fs::file_size(caminho, ec));
    if (ec) return naoLeu(false);
    const auto permissoes = static_cast<unsigned>(estado.permissions() & fs::perms::mask);
    saida.push_back({caminho, pasta ? relativo + "/" : relativo, pasta, tamanho,
                     std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(escrito)),
                     (pasta ? 0040000u : 0100000u) | permissoes});
    return {};
}

}  // namespace

bool TdmAtualizador::compactarItens(const QString& ADirOrigem, const QStringList& AItens,
                                    const QString& ADirDestino, const QString& ADescAcao,
                                    QString& AExceptionMessage) {
    logAtualizacao(u"Compactando de \"%1\" os itens %2 e salvando em \"%3\"."_s.arg(
                       ADirOrigem, AItens.join(u", "_s), ADirDestino),
                   1);
    auto& janela = m_.frmPrincAtualizacao;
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
        for (const QString& item : AItens) {
            if (TFalha f = listaItem(maquina, *origem, item, entradas); f.ocorreu()) return f;
        }
        fZipAcao = ADescAcao;
        gZipFolderSize = 0;
        qint64 arquivos = 0;
        for (const auto& e : entradas) {
            gZipFolderSize += e.tamanho;
            if (!e.pasta) ++arquivos;
        }
        gZipFolderSizeUncompressed = gZipFolderSize;
        gZipFileOldPosition = 0;
        janela.configuraBarra(u"pgbProgresso"_s, 0, 100, 0);
        const bool painel = arquivos >= 2;
        if (painel) janela.configuraBarra(u"pgbProcessado"_s, 0, 100, 0);
        janela.setVisivel(u"pnlProcessado"_s, painel);
        return empacotaEntradas(*this, janela, maquina, entradas, *destino, ADirDestino);
    });
    if (falha.ocorreu()) return registraFalha(*this, falha, AExceptionMessage);
    return concluiZip({}, AExceptionMessage);
}
