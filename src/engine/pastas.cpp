// Counting, measuring and emptying folders.
#include <filesystem>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "transfer/retomada.h"

namespace fs = std::filesystem;

namespace {

// A folder that cannot be listed, or stops being listable half-way, counts
// what was seen; these measures size progress bars and never fail. A link to
// a folder is not followed, so a link back up cannot walk forever.
template <typename Visita>
void percorre(const fs::path& pasta, Visita visita) {
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    for (const fs::directory_iterator fim; !ec && it != fim; it.increment(ec)) {
        std::error_code erroItem;
        const bool ehPasta = it->is_directory(erroItem);
        visita(*it, ehPasta);
        if (ehPasta && !it->is_symlink(erroItem)) percorre(it->path(), visita);
    }
}

// A partial download and its record, which a later download goes on from:
// the record is kept with its file, never alone.
bool downloadIncompleto(const plat::Machine& maquina, const QString& caminho) {
    const QString sufixo = u".retomada"_s;
    const QString arquivo =
        caminho.endsWith(sufixo, Qt::CaseInsensitive) ? caminho.chopped(sufixo.size()) : caminho;
    const auto host = maquina.hostPath(paraStd(arquivo));
    if (!host || !leRetomada(*host)) return false;
    std::error_code ec;
    return fs::is_regular_file(*host, ec);
}

}  // namespace

qint64 TdmAtualizador::contaArquivosDiretorio(const QString& ADiretorio) {
    const auto pasta = m_.plataforma.machine.hostPath(paraStd(ADiretorio));
    qint64 total = 0;
    if (pasta) percorre(*pasta, [&](const fs::directory_entry&, bool) { ++total; });
    return total;
}

qint64 TdmAtualizador::retornaTamanhoPastaBytes(const QString& ADiretorio) {
    const auto pasta = m_.plataforma.machine.hostPath(paraStd(ADiretorio));
    qint64 total = 0;
    if (pasta) {
        percorre(*pasta, [&](const fs::directory_entry& e, bool ehPasta) {
            std::error_code ec;
            if (!ehPasta) total += static_cast<qint64>(e.file_size(ec));
        });
    }
    return total;
}

bool TdmAtualizador::deletaArquivosPasta(const QString& ADiretorio, QString& AExceptionMessage,
                                         bool AGuardaDownloadsIncompletos) {
    logAtualizacao(u"Excluindo arquivos do diretorio %1"_s.arg(ADiretorio), 1);
    auto& arquivos = m_.plataforma.files;
    for (const auto& item : arquivos.find(paraStd(ADiretorio + u"\\*.*"_s))) {
        const QString caminho = ADiretorio + u'\\' + deStd(item.name);
        if (AGuardaDownloadsIncompletos && !(item.attributes & plat::kAttrDirectory) &&
            downloadIncompleto(m_.plataforma.machine, caminho)) {
            logAtualizacao(
                u"Mantendo o download incompleto \"%1\" para continuar de onde parou."_s.arg(
                    caminho),
                1);
            continue;
        }
        if (item.attributes & plat::kAttrDirectory) {
            logAtualizacao(u"Excluindo o diretório \"%1\"."_s.arg(caminho), 1);
            if (arquivos.directoryExists(paraStd(caminho))) m_.dmUtils->deletarDiretorio(caminho);
        } else if (arquivos.fileExists(paraStd(caminho)) &&
                   !arquivos.deleteFile(paraStd(caminho))) {
            AExceptionMessage = u"Não foi possível excluir o diretório \"%1\"."_s.arg(caminho);
            logAtualizacao(AExceptionMessage, 1);
            return false;
        }
    }
    if (ADiretorio.contains(u"dwd"_s)) atualizaInformacoes(u"arquivos temporários excluídos"_s);
    return true;
}
