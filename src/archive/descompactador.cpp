#include "archive/descompactador.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "archive/abre_zip.h"
#include "archive/diretorio_zip.h"
#include "archive/equipe_extracao.h"
#include "archive/extracao_entrada.h"
#include "archive/falhas_zip.h"
#include "archive/trabalhadores.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/positional_file.h"

namespace fs = std::filesystem;

namespace zipar {

namespace {

// An entry's path inside the target folder, or empty when it would land
// outside it (absolute path, drive letter, ".." component).
std::optional<std::vector<std::string>> componentesSeguros(const std::string& nome) {
    if (nome.empty() || nome.front() == '/' || nome.front() == '\\') return std::nullopt;
    if (nome.size() >= 2 && nome[1] == ':') return std::nullopt;
    std::vector<std::string> partes;
    std::string atual;
    for (const char c : nome + "/") {
        if (c == '/' || c == '\\') {
            if (atual == "..") return std::nullopt;
            if (!atual.empty() && atual != ".") partes.push_back(atual);
            atual.clear();
        } else {
            if (c == ':') return std::nullopt;
            atual.push_back(c);
        }
    }
    return partes;
}

bool criaPasta(const fs::path& pasta, std::error_code& ec) {
    fs::create_directories(pasta, ec);
    if (fs::is_directory(pasta)) return true;
    // A file holds the name (of the folder or of one above it): Windows says so.
    std::error_code ignorado;
    if (!ec || fs::exists(pasta, ignorado) || ec == std::errc::not_a_directory) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    return false;
}

}  // namespace

TFalha descompactaArquivo(const plat::Machine& maquina, const fs::path& origem,
                          const QString& origemWindows, const fs::path& destino,
                          const QString& destinoWindows,
                          const AcompanhamentoExtracao& acompanhamento, unsigned quantos) {
    const auto windows = [&](const fs::path& caminho) {
        return QString::fromStdString(maquina.windowsPathOf(caminho));
    };
    int codigo = 0;
    zip_t* z = abreZip(origem, ZIP_RDONLY | ZIP_CHECKCONS, codigo);
    if (!z) {
        const TMotivo m = motivoZip(codigo);
        return {u"O arquivo \"%1\" não pôde ser aberto como arquivo ZIP: %2."_s.arg(origemWindows,
                                                                                    m.texto),
                m.original};
    }
    const std::unique_ptr<zip_t, decltype(&zip_discard)> guarda(z, &zip_discard);
    const zip_int64_t total = zip_get_num_entries(z, 0);
    std::vector<PosicaoEntrada> posicoes;
    {
        int erroAbertura = 0;
        const plat::FileHandle fd = plat::openForReading(origem, erroAbertura);
        const bool lidas = fd != plat::kNoFile && lePosicoes(fd, posicoes);
        if (fd != plat::kNoFile) plat::closeFile(fd);
        if (!lidas || static_cast<zip_int64_t>(posicoes.size()) != total) {
            const TMotivo m = motivoZip(ZIP_ER_INCONS);
            return {u"O arquivo \"%1\" está corrompido: %2."_s.arg(origemWindows, m.texto),
                    m.original};
        }
    }
    std::vector<ItemExtracao> itens;
    std::int64_t soma = 0;
    // Every name is checked before anything is written.
    for (zip_int64_t i = 0; i < total; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            const TMotivo m = motivoZip(z);
            return {u"O arquivo \"%1\" está corrompido: %2."_s.arg(origemWindows, m.texto),
                    m.original};
        }
        const std::string nome = st.name ? st.name : "";
        const auto partes = componentesSeguros(nome);
        if (!partes) {
            return u"O arquivo \"%1\" contém a entrada \"%2\", que sairia do diretório \"%3\"; nada foi descompactado."_s
                .arg(origemWindows, QString::fromStdString(nome), destinoWindows);
        }
        const bool pasta = !nome.empty() && (nome.back() == '/' || nome.back() == '\\');
        const std::int64_t tamanho = pasta ? 0 : static_cast<std::int64_t>(st.size);
        soma += tamanho;
        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &sistema, &atributos);
        // Unix permission bits travel in the external attributes, so that
        // a program packed here (or by Info-ZIP) can still be started.
        const bool executavel = sistema == ZIP_OPSYS_UNIX && ((atributos >> 16) & 0111) != 0;
        itens.push_back({*partes, pasta, tamanho, (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0,
                         QString::fromStdString(nome), executavel,
                         posicoes[static_cast<std::size_t>(i)]});
    }
    if (acompanhamento.aoAbrir) acompanhamento.aoAbrir(soma, total);

    plat::NoCaseResolver resolvedor;
    std::error_code ec;
    const auto semPasta = [&](const fs::path& pasta) -> TFalha {
        const TMotivo m = motivoDoSistema(ec);
        return {u"Não foi possível criar o diretório \"%1\": %2."_s.arg(windows(pasta), m.texto),
                m.original};
    };
    if (!criaPasta(destino, ec)) return semPasta(destino);

    const unsigned n = trabalhadores(quantos);
    // Every entry is handed over before the first is moved into place: the
    // workers start on the largest tables wherever they lie in the archive,
    // and never wait while the calling thread waits for a flush in order.
    // Done entries wait on disk under their temporary names, so memory stays
    // at two buffers a worker and a few hundred bytes an entry.
    const std::size_t adiante = itens.size();
    std::vector<std::unique_ptr<Extracao>> extracoes(itens.size());
    Extrator extrator(origemWindows);
    Equipe equipe(extrator, itens, extracoes, origem, n);
    // The folders this job made, each with the entry it was made for.
    std::vector<std::pair<std::size_t, fs::path>> pastasNovas;
    const auto criaPastaDe = [&](std::size_t i, const fs::path& pasta) {
        std::vector<fs::path> faltam;
        std::error_code ignorado;
        for (fs::path p = pasta; !p.empty() && p != destino && !fs::exists(p, ignorado);
             p = p.parent_path()) {
            faltam.push_back(p);
        }
        const bool criou = criaPasta(pasta, ec);
        for (auto p = faltam.rbegin(); p != faltam.rend(); ++p) pastasNovas.emplace_back(i, *p);
        return criou;
    };
    // Files written but not yet in place are removed when the job stops early,
    // and so are the folders made for them that stayed empty.
    const auto desiste = [&](std::size_t apartirDe, TFalha falha) {
        equipe.encerra();
        for (std::size_t i = apartirDe; i < extracoes.size(); ++i) {
            if (extracoes[i] && !extracoes[i]->temporario.empty()) {
                fs::remove(extracoes[i]->temporario, ec);
            }
        }
        for (auto p = pastasNovas.rbegin(); p != pastasNovas.rend() && p->first >= apartirDe; ++p) {
            if (fs::is_empty(p->second, ec)) fs::remove(p->second, ec);
        }
        return falha;
    };

    // The folders whose names changed, flushed once at the end.
    std::set<fs::path> pastasMudadas;

    // The checks of the targets run here, in order, as each entry is handed over.
    std::size_t entregues = 0;
    std::optional<std::pair<std::size_t, TFalha>> recusa;
    const auto prepara = [&](std::size_t i) -> TFalha {
        const ItemExtracao& item = itens[i];
        const fs::path alvo = resolvedor.resolve(destino, item.partes);
        if (item.pasta || item.partes.empty()) {
            if (!criaPastaDe(i, alvo)) return semPasta(alvo);
            return {};
        }
        if (!criaPastaDe(i, alvo.parent_path())) return semPasta(alvo.parent_path());
        auto x = std::make_unique<Extracao>();
        x->alvo = alvo;
        x->nomeAlvo = windows(alvo);
        x->existente = fs::status(alvo, ec);
        if (fs::is_directory(x->existente)) {
            const TMotivo m = motivoDoSistema(std::make_error_code(std::errc::is_a_directory));
            return {u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(x->nomeAlvo, m.texto),
                    m.original};
        }
        if (plat::isReadOnlyFile(alvo)) {
            return u"O arquivo \"%1\" é somente leitura e não pode ser substituído."_s.arg(
                x->nomeAlvo);
        }
        if (fs::is_regular_file(x->existente) && plat::fileInUse(alvo)) {
            return u"O arquivo \"%1\" está em uso e não pode ser substituído."_s.arg(x->nomeAlvo);
        }
        extracoes[i] = std::move(x);
        equipe.entrega(i);
        return {};
    };

    for (std::size_t i = 0; i < itens.size(); ++i) {
        while (!recusa && entregues < itens.size() && entregues < i + adiante) {
            if (TFalha f = prepara(entregues); f.ocorreu()) recusa.emplace(entregues, f);
            ++entregues;
        }
        if (recusa && recusa->first == i) return desiste(i, recusa->second);
        const ItemExtracao& item = itens[i];
        if (!extracoes[i]) continue;  // a folder, already made
        Extracao& x = *extracoes[i];
        const auto progresso = [&](std::int64_t posicao) {
            if (acompanhamento.progresso)
                acompanhamento.progresso(item.nome, item.tamanho, posicao);
        };
        progresso(0);
        std::int64_t informada = 0;
        equipe.aguarda(i, [&] {
            const std::int64_t agora = x.posicao.load(std::memory_order_relaxed);
            // The last position is told once the entry is whole.
            if (agora > informada && agora < item.tamanho) {
                informada = agora;
                progresso(agora);
            } else if (acompanhamento.espera) {
                acompanhamento.espera();
            }
        });
        if (x.falha.ocorreu()) return desiste(i, x.falha);
        if (item.tamanho > 0) progresso(item.tamanho);
        // The data were flushed by the worker; the names reach the disk with
        // their folders below, once, before the caller may rely on them.
        if (const int e = plat::replaceFlushedLater(x.temporario, x.alvo)) {
            const TMotivo m = motivoDoSistema(std::error_code(e, std::generic_category()));
            return desiste(i, TFalha{u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(
                                         x.nomeAlvo, m.texto),
                                     m.original});
        }
        x.temporario.clear();
        pastasMudadas.insert(x.alvo.parent_path());
    }
    // The new folders are names in their parents too.
    for (const auto& pasta : pastasNovas) pastasMudadas.insert(pasta.second.parent_path());
    for (const fs::path& pasta : pastasMudadas) {
        if (const int e = plat::flushFolder(pasta)) {
            const TMotivo m = motivoDoSistema(std::error_code(e, std::generic_category()));
            return {
                u"Não foi possível gravar o diretório \"%1\": %2."_s.arg(windows(pasta), m.texto),
                m.original};
        }
    }
    return {};
}

}  // namespace zipar

namespace zipar {

std::optional<std::int64_t> contaEntradas(const fs::path& arquivo) {
    int codigo = 0;
    zip_t* z = abreZip(arquivo, ZIP_RDONLY, codigo);
    if (!z) return std::nullopt;
    const zip_int64_t total = zip_get_num_entries(z, 0);
    zip_discard(z);
    return total;
}

}  // namespace zipar
