// Unpacking of ZIP archives over an installation. Each entry is written to a
// file of its own beside the target and moved into place only once it is
// complete and its CRC matched, so a damaged archive or a full disk never
// leaves a live file half-written.
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "engine/registro_falha.h"
#include "common/falhas_arquivo.h"
#include "platform/files.h"
#include "platform/in_use.h"

namespace fs = std::filesystem;

namespace {

// Most that is read, written and reported as progress in one step; an entry of 300 KiB takes at
// least two.
constexpr size_t kBloco = 256 * 1024;

// An entry's path inside the target folder, or empty when it would land
// outside it (absolute path, drive letter, ".." component).
std::optional<std::vector<std::string>> componentesSeguros(const std::string& nome) {
    // Both kinds of slash count, as archives made on Windows may use either.
    if (nome.empty() || nome.front() == '/' || nome.front() == '\\') return std::nullopt;
    if (nome.size() >= 2 && nome[1] == ':') return std::nullopt;
    std::vector<std::string> partes;
    std::string atual;
    // The added slash closes the last component, so the loop needs no extra step after it.
    // "a/./b\c" gives a, b, c; "a/../b" is refused even though it would stay inside.
    for (const char c : nome + "/") {
        if (c == '/' || c == '\\') {
            if (atual == "..") return std::nullopt;
            // "./" therefore gives an empty list, which stands for the target folder itself.
            if (!atual.empty() && atual != ".") partes.push_back(atual);
            atual.clear();
        } else {
            // Refused anywhere in the name, not only after a drive letter.
            if (c == ':') return std::nullopt;
            atual.push_back(c);
        }
    }
    return partes;
}

// One entry as read from the archive's directory, gathered for all entries before the first is
// written.
struct Item {
    zip_uint64_t indice;
    // Checked components of the path, without separators.
    std::vector<std::string> partes;
    bool pasta;
    qint64 tamanho;
    // 0 when the archive gives no time.
    time_t modificado;
    QString nome;
    bool executavel;
};

// A new file beside `alvo`, created exclusively so that nothing already there
// is ever truncated.
std::FILE* criaTemporario(const fs::path& alvo, fs::path& temporario, int& codigoErro) {
    // Tries ".atualizando", then ".atualizando1" to ".atualizando99". Only a taken name leads to
    // the next; another error, such as a denied folder, would be the same for each.
    for (int n = 0; n < 100; ++n) {
        temporario = alvo;
        temporario += n == 0 ? std::string(".atualizando") : ".atualizando" + std::to_string(n);
        // The "x" makes fopen fail with EEXIST instead of opening a file that exists. `codigoErro`
        // is set only on failure.
        if (std::FILE* f = std::fopen(temporario.c_str(), "wbx")) return f;
        codigoErro = errno;
        if (codigoErro != EEXIST) break;
    }
    return nullptr;
}

bool criaPasta(const fs::path& pasta, std::error_code& ec) {
    fs::create_directories(pasta, ec);
    // Success is judged by the folder being there in the end, whether it was just made or existed
    // before, so `ec` is meaningful only after false.
    if (fs::is_directory(pasta)) return true;
    // A file holds the name (of the folder or of one above it): Windows says so.
    std::error_code ignorado;
    if (!ec || fs::exists(pasta, ignorado) || ec == std::errc::not_a_directory) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    return false;
}

}  // namespace

// Works in two passes: the first checks and records every entry, the second writes them one at a
// time. Entries already moved into place are not put back here when a later one fails.
bool TdmAtualizador::descompactarPasta(const QString& ADirOrigem, const QString& ADirDestino,
                                       const QString& ADescAcao, QString& AExceptionMessage) {
    logAtualizacao(u"Descompactando arquivo de \"%1\" para \"%2\"."_s.arg(ADirOrigem, ADirDestino),
                   1);
    auto& janela = m_.frmPrincAtualizacao;
    const auto& maquina = m_.plataforma.machine;
    fZipAcao = ADescAcao;
    gZipFileOldPosition = 0;
    janela.configuraBarra(u"pgbProgresso"_s, 0, 100, 0);

    const auto windows = [&](const fs::path& caminho) {
        return deStd(maquina.windowsPathOf(caminho));
    };
    // One buffer shared by all the entries, which are unpacked in turn.
    std::vector<char> bloco(kBloco);

    // One entry to its target; on failure the target is untouched and the
    // file beside it is gone.
    const auto gravaEntrada = [&](zip_t* z, const Item& item, const fs::path& alvo) -> TFalha {
        const QString nomeAlvo = windows(alvo);
        const auto naoGravou = [&](const TMotivo& motivo) -> TFalha {
            return {u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(nomeAlvo, motivo.texto),
                    motivo.original};
        };
        const auto corrompido = [&](const TMotivo& motivo) -> TFalha {
            return {u"O arquivo \"%1\" está corrompido: %2."_s.arg(ADirOrigem, motivo.texto),
                    motivo.original};
        };
        std::error_code ec;
        // Taken before anything is created, as the permissions are needed again at the end. `ec`
        // is not checked: a target that does not exist yet is normal.
        const auto existente = fs::status(alvo, ec);
        if (fs::is_directory(existente)) {
            return naoGravou(motivoDoSistema(std::make_error_code(std::errc::is_a_directory)));
        }
        // This check and the next must be made by hand: on POSIX a rename needs only write access
        // to the folder and would replace a read-only or open file without complaint.
        if (plat::isReadOnlyFile(alvo)) {
            return u"O arquivo \"%1\" é somente leitura e não pode ser substituído."_s.arg(
                nomeAlvo);
        }
        if (fs::is_regular_file(existente) && plat::fileInUse(alvo)) {
            return u"O arquivo \"%1\" está em uso e não pode ser substituído."_s.arg(nomeAlvo);
        }
        zip_file_t* entrada = zip_fopen_index(z, item.indice, 0);
        if (!entrada) return corrompido(motivoZip(z));
        // Closes the entry on every return below.
        const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> guardaEntrada(entrada,
                                                                               &zip_fclose);
        fs::path temporario;
        int codigoErro = 0;
        // Created beside the target so that the final rename stays within one file system.
        std::FILE* saida = criaTemporario(alvo, temporario, codigoErro);
        if (!saida) return naoGravou(motivoDoSistema(codigoErro));
        // Holds the first failure. From here on nothing returns early, so that the file is closed
        // and, after a failure, removed at the end.
        TFalha erro;
        zipProgressEvent(item.nome, item.tamanho, 0);
        qint64 posicao = 0;
        for (;;) {
            // Read until 0 instead of stopping at the expected size, because libzip compares the
            // CRC when it reaches the end of the data and reports a mismatch as a negative count.
            const zip_int64_t lidos = zip_fread(entrada, bloco.data(), bloco.size());
            if (lidos < 0) {
                erro = corrompido(motivoZip(zip_file_get_error(entrada)));
                break;
            }
            if (lidos == 0) break;
            if (std::fwrite(bloco.data(), 1, static_cast<size_t>(lidos), saida) !=
                static_cast<size_t>(lidos)) {
                erro = naoGravou(motivoDoSistema(errno));
                break;
            }
            posicao += lidos;
            zipProgressEvent(item.nome, item.tamanho, posicao);
        }
        // Tested only when reading and writing went well, or a cut-short copy would hide the real
        // reason.
        if (!erro.ocorreu() && posicao != item.tamanho) {
            erro =
                u"O arquivo \"%1\" está corrompido: a entrada \"%2\" tem %3 bytes em vez de %4."_s
                    .arg(ADirOrigem, item.nome)
                    .arg(posicao)
                    .arg(item.tamanho);
        }
        // Buffered data reaches the disk here: a full disk may show only now.
        if (std::fflush(saida) != 0 && !erro.ocorreu()) erro = naoGravou(motivoDoSistema(errno));
        // Runs even after a failure, to release the handle; the first error is the one kept.
        if (std::fclose(saida) != 0 && !erro.ocorreu()) erro = naoGravou(motivoDoSistema(errno));
        if (!erro.ocorreu()) {
            // A replaced file keeps its permissions; the entry may add the run bit.
            if (fs::is_regular_file(existente)) {
                // Done on the temporary file, so the target appears with its final bits. A
                // replaced file with 0640 whose entry is executable ends as 0751.
                fs::permissions(temporario, existente.permissions(), ec);
            }
            if (item.executavel) {
                fs::permissions(
                    temporario,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
            }
            // Without a recorded time the file keeps the moment it was written.
            if (item.modificado > 0) {
                fs::last_write_time(temporario,
                                    std::chrono::file_clock::from_sys(
                                        std::chrono::system_clock::from_time_t(item.modificado)),
                                    ec);
            }
            // This sets `ec` anew, so a failure to set permissions or time does not stop the
            // entry; only the rename decides.
            fs::rename(temporario, alvo, ec);
            if (ec) erro = naoGravou(motivoDoSistema(ec));
        }
        // Also covers a failed rename, which leaves the temporary file behind.
        if (erro.ocorreu()) fs::remove(temporario, ec);
        return erro;
    };

    // Failures inside come back as one TFalha, so they are registered in a single place below.
    const TFalha falha = comFalhasDeArquivo(maquina, [&]() -> TFalha {
        const auto origem = maquina.hostPath(paraStd(ADirOrigem));
        const auto destino = maquina.hostPath(paraStd(ADirDestino));
        if (!origem || !destino)
            return u"O caminho \"%1\" é inválido."_s.arg(origem ? ADirDestino : ADirOrigem);
        int codigo = 0;
        // ZIP_CHECKCONS makes libzip check the archive's structure on opening and refuse an
        // inconsistent one before any file is touched.
        zip_t* z = zip_open(origem->c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
        if (!z) {
            const TMotivo m = motivoZip(codigo);
            return {u"O arquivo \"%1\" não pôde ser aberto como arquivo ZIP: %2."_s.arg(ADirOrigem,
                                                                                        m.texto),
                    m.original};
        }
        // Closes without writing anything back, as the archive is only read.
        const std::unique_ptr<zip_t, decltype(&zip_discard)> guarda(z, &zip_discard);
        const zip_int64_t total = zip_get_num_entries(z, 0);
        std::vector<Item> itens;
        gZipFolderSize = 0;
        // Every name is checked before anything is written.
        for (zip_int64_t i = 0; i < total; ++i) {
            zip_stat_t st;
            if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
                const TMotivo m = motivoZip(z);
                return {u"O arquivo \"%1\" está corrompido: %2."_s.arg(ADirOrigem, m.texto),
                        m.original};
            }
            // A missing name becomes empty, which componentesSeguros refuses.
            const std::string nome = st.name ? st.name : "";
            const auto partes = componentesSeguros(nome);
            if (!partes) {
                return u"O arquivo \"%1\" contém a entrada \"%2\", que sairia do diretório \"%3\"; nada foi descompactado."_s
                    .arg(ADirOrigem, QString::fromStdString(nome), ADirDestino);
            }
            // ZIP has no separate mark for folders here: a trailing slash decides, and the size
            // counts as 0.
            const bool pasta = !nome.empty() && (nome.back() == '/' || nome.back() == '\\');
            const qint64 tamanho = pasta ? 0 : static_cast<qint64>(st.size);
            gZipFolderSize += tamanho;
            zip_uint8_t sistema = 0;
            zip_uint32_t atributos = 0;
            // The result is not checked: if nothing is filled in, both values stay 0 and the entry
            // is not executable. A mode of 0100755 in the upper 16 bits has run bits in common
            // with 0111, while 0100644 has none.
            zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &sistema,
                                             &atributos);
            // Unix permission bits travel in the external attributes, so that
            // a program packed here (or by Info-ZIP) can still be started.
            const bool executavel = sistema == ZIP_OPSYS_UNIX && ((atributos >> 16) & 0111) != 0;
            itens.push_back({static_cast<zip_uint64_t>(i), *partes, pasta, tamanho,
                             (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0,
                             QString::fromStdString(nome), executavel});
        }
        gZipFolderSizeUncompressed = gZipFolderSize;
        // The second bar is shown only when there are at least two entries.
        const bool painel = total >= 2;
        if (painel) janela.configuraBarra(u"pgbProcessado"_s, 0, 100, 0);
        janela.setVisivel(u"pnlProcessado"_s, painel);

        plat::NoCaseResolver resolvedor;
        std::error_code ec;
        // Reads the shared `ec`, so it must be called straight after the criaPasta that failed.
        const auto semPasta = [&](const fs::path& pasta) -> TFalha {
            const TMotivo m = motivoDoSistema(ec);
            return {
                u"Não foi possível criar o diretório \"%1\": %2."_s.arg(windows(pasta), m.texto),
                m.original};
        };
        if (!criaPasta(*destino, ec)) return semPasta(*destino);
        for (const auto& item : itens) {
            const fs::path alvo = resolvedor.resolve(*destino, item.partes);
            // A name without components is treated as a folder, not as a file to write.
            if (item.pasta || item.partes.empty()) {
                if (!criaPasta(alvo, ec)) return semPasta(alvo);
                continue;
            }
            // Parents are made for each file because an archive need not list them: the packer
            // here omits folders that are not empty.
            if (!criaPasta(alvo.parent_path(), ec)) return semPasta(alvo.parent_path());
            // The first failure ends the job and the remaining entries are not tried.
            if (TFalha erro = gravaEntrada(z, item, alvo); erro.ocorreu()) return erro;
        }
        return {};
    });
    if (falha.ocorreu()) return registraFalha(*this, falha, AExceptionMessage);
    return concluiZip({}, AExceptionMessage);
}
