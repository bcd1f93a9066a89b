#include "archive/descompactador.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/compressao.h"
#include "archive/diretorio_zip.h"
#include "archive/falhas_zip.h"
#include "archive/trabalhadores.h"
#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/positional_file.h"

namespace fs = std::filesystem;

namespace zipar {

namespace {

constexpr std::size_t kPedaco = 1 << 20;
constexpr auto kIntervaloEspera = std::chrono::milliseconds(50);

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

struct Item {
    std::vector<std::string> partes;
    bool pasta;
    std::int64_t tamanho;
    time_t modificado;
    QString nome;
    bool executavel;
    PosicaoEntrada posicao;
};

// What the calling thread hands a worker, and what it gets back.
struct Extracao {
    fs::path alvo;
    QString nomeAlvo;
    fs::file_status existente;
    fs::path temporario;
    TFalha falha;
    std::atomic<std::int64_t> posicao{0};
    bool pronta = false;
};

// A new file beside `alvo`, created exclusively so that nothing already there
// is ever truncated.
plat::FileHandle criaTemporario(const fs::path& alvo, fs::path& temporario, int& codigoErro) {
    for (int n = 0; n < 100; ++n) {
        temporario = alvo;
        temporario += n == 0 ? std::string(".atualizando") : ".atualizando" + std::to_string(n);
        codigoErro = 0;
        const plat::FileHandle fd = plat::createNewFile(temporario, codigoErro);
        if (fd != plat::kNoFile) return fd;
        if (codigoErro != EEXIST) break;
    }
    return plat::kNoFile;
}

// All of `tamanho` bytes at `posicao`, which moves past them: 0 or an errno.
int gravaTudo(plat::FileHandle fd, const unsigned char* dados, std::size_t tamanho,
              std::uint64_t& posicao) {
    if (const int e = plat::writeAll(fd, dados, tamanho, posicao)) return e;
    posicao += tamanho;
    return 0;
}

// Exactly `tamanho` bytes: 0, an errno, or -1 at the end of the file.
int leTudo(plat::FileHandle fd, unsigned char* destino, std::size_t tamanho,
           std::uint64_t deslocamento) {
    return plat::readAll(fd, destino, tamanho, deslocamento);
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

// One worker's tools, kept from entry to entry.
struct Bancada {
    plat::FileHandle arquivo;  // the archive, read at offsets
    int erroAbertura = 0;
    // ISA-L's inflater: a stream in 1 MiB pieces, whatever the entry's size,
    // at more than twice zlib's speed (and faster than inflating a large
    // entry whole, which touches every page of its buffer first).
    std::unique_ptr<inflate_state> inflador = std::make_unique<inflate_state>();
    std::vector<unsigned char> entrada, saida;
};

class Extrator {
public:
    explicit Extrator(const QString& origemWindows) : origemWindows_(origemWindows) {}

    TFalha naoAbriu(int codigoErro) const {
        const TMotivo m = motivoDoSistema(codigoErro);
        return {u"O arquivo \"%1\" não pôde ser aberto como arquivo ZIP: %2."_s.arg(origemWindows_,
                                                                                    m.texto),
                m.original};
    }

    // The entry's data into `x.temporario`; `x.falha` says why not.
    void extrai(Bancada& b, const Item& item, Extracao& x) const {
        const auto naoGravou = [&](const TMotivo& motivo) -> TFalha {
            return {
                u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(x.nomeAlvo, motivo.texto),
                motivo.original};
        };
        const auto corrompido = [&](const TMotivo& motivo) -> TFalha {
            return {u"O arquivo \"%1\" está corrompido: %2."_s.arg(origemWindows_, motivo.texto),
                    motivo.original};
        };
        const auto leuErro = [&](int r) {
            return corrompido(r < 0 ? motivoZip(ZIP_ER_EOF) : motivoDoSistema(r));
        };
        const PosicaoEntrada& p = item.posicao;
        if (p.flags & 1) {
            x.falha = corrompido(motivoZip(ZIP_ER_ENCRNOTSUPP));
            return;
        }
        if (p.metodo != 0 && p.metodo != 8) {
            x.falha = corrompido(motivoZip(ZIP_ER_COMPNOTSUPP));
            return;
        }
        std::uint64_t inicio = 0;
        if (!inicioDosDados(b.arquivo, p, inicio)) {
            x.falha = corrompido(motivoZip(ZIP_ER_INCONS));
            return;
        }
        int codigoErro = 0;
        const plat::FileHandle fd = criaTemporario(x.alvo, x.temporario, codigoErro);
        std::uint64_t posicao = 0;
        if (fd == plat::kNoFile) {
            x.temporario.clear();
            x.falha = naoGravou(motivoDoSistema(codigoErro));
            return;
        }
        TFalha& erro = x.falha;
        std::uint32_t crc = 0;
        std::int64_t produzido = 0;
        bool excedeu = false;
        const auto grava = [&](const unsigned char* dados, std::size_t n) {
            if (produzido + static_cast<std::int64_t>(n) > item.tamanho) {
                excedeu = true;
                n = static_cast<std::size_t>(item.tamanho - produzido);
            }
            crc = crc32De(crc, dados, n);
            produzido += static_cast<std::int64_t>(n);
            if (const int e = gravaTudo(fd, dados, n, posicao)) {
                erro = naoGravou(motivoDoSistema(e));
                return false;
            }
            x.posicao.store(produzido, std::memory_order_relaxed);
            return !excedeu;
        };
        if (p.metodo == 0) {
            b.saida.resize(kPedaco);
            for (std::uint64_t feito = 0; feito < p.comprimido && !erro.ocorreu();) {
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kPedaco, p.comprimido - feito));
                if (const int r = leTudo(b.arquivo, b.saida.data(), n, inicio + feito)) {
                    erro = leuErro(r);
                    break;
                }
                feito += n;
                if (!grava(b.saida.data(), n)) break;
            }
        } else {
            inflate_state& z = *b.inflador;
            isal_inflate_init(&z);
            z.crc_flag = ISAL_DEFLATE;
            z.avail_in = 0;
            b.entrada.resize(kPedaco);
            b.saida.resize(kPedaco);
            std::uint64_t lido = 0;
            while (z.block_state != ISAL_BLOCK_FINISH && !erro.ocorreu() && !excedeu) {
                if (z.avail_in == 0) {
                    const std::size_t n = static_cast<std::size_t>(
                        std::min<std::uint64_t>(kPedaco, p.comprimido - lido));
                    if (n == 0) {
                        erro = corrompido(motivoZlib(Z_DATA_ERROR));
                        break;
                    }
                    if (const int e = leTudo(b.arquivo, b.entrada.data(), n, inicio + lido)) {
                        erro = leuErro(e);
                        break;
                    }
                    lido += n;
                    z.next_in = b.entrada.data();
                    z.avail_in = static_cast<std::uint32_t>(n);
                }
                z.next_out = b.saida.data();
                z.avail_out = static_cast<std::uint32_t>(b.saida.size());
                if (isal_inflate(&z) != ISAL_DECOMP_OK) {
                    erro = corrompido(motivoZlib(Z_DATA_ERROR));
                    break;
                }
                if (!grava(b.saida.data(), b.saida.size() - z.avail_out)) break;
            }
        }
        if (!erro.ocorreu() && (excedeu || produzido != item.tamanho)) {
            erro =
                u"O arquivo \"%1\" está corrompido: a entrada \"%2\" tem %3 bytes em vez de %4."_s
                    .arg(origemWindows_, item.nome)
                    .arg(excedeu ? QString(u"mais de %1"_s.arg(item.tamanho))
                                 : QString::number(produzido))
                    .arg(item.tamanho);
        }
        if (!erro.ocorreu() && crc != p.crc) erro = corrompido(motivoZip(ZIP_ER_CRC));
        // Written data reaches the disk here: a full disk may show only now.
        if (const int e = plat::closeFile(fd); e != 0 && !erro.ocorreu()) {
            erro = naoGravou(motivoDoSistema(e));
        }
        std::error_code ec;
        if (!erro.ocorreu()) {
            // A replaced file keeps its permissions; the entry may add the run bit.
            if (fs::is_regular_file(x.existente)) {
                fs::permissions(x.temporario, x.existente.permissions(), ec);
            }
            if (item.executavel) {
                fs::permissions(
                    x.temporario,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
            }
            if (item.modificado > 0) {
                fs::last_write_time(x.temporario,
                                    std::chrono::file_clock::from_sys(
                                        std::chrono::system_clock::from_time_t(item.modificado)),
                                    ec);
            }
        } else {
            fs::remove(x.temporario, ec);
            x.temporario.clear();
        }
    }

private:
    const QString& origemWindows_;
};

// The workers: entries handed over in order, taken by whichever is free.
class Equipe {
public:
    Equipe(const Extrator& extrator, const std::vector<Item>& itens,
           std::vector<std::unique_ptr<Extracao>>& extracoes, const fs::path& origem,
           unsigned quantos)
        : extrator_(extrator), itens_(itens), extracoes_(extracoes) {
        for (unsigned i = 0; i < quantos; ++i) {
            threads_.emplace_back([this, origem] {
                Bancada b;
                b.arquivo = plat::openForReading(origem, b.erroAbertura);
                trabalha(b);
                if (b.arquivo != plat::kNoFile) plat::closeFile(b.arquivo);
            });
        }
    }
    ~Equipe() { encerra(); }

    void entrega(std::size_t i) {
        {
            std::lock_guard trava(mutex_);
            fila_.push_back(i);
        }
        cvFila_.notify_one();
    }
    // Waits for entry `i`; `espera` runs between the checks.
    void aguarda(std::size_t i, const std::function<void()>& espera) {
        std::unique_lock trava(mutex_);
        while (!extracoes_[i]->pronta) {
            if (cvPronta_.wait_for(trava, kIntervaloEspera) == std::cv_status::timeout && espera) {
                trava.unlock();
                espera();
                trava.lock();
            }
        }
    }
    // No more entries are taken; the ones under way end.
    void encerra() {
        {
            std::lock_guard trava(mutex_);
            parar_ = true;
            fila_.clear();
        }
        cvFila_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    void trabalha(Bancada& b) {
        std::unique_lock trava(mutex_);
        for (;;) {
            cvFila_.wait(trava, [&] { return parar_ || !fila_.empty(); });
            if (parar_) return;
            const std::size_t i = fila_.front();
            fila_.pop_front();
            trava.unlock();
            Extracao& x = *extracoes_[i];
            if (b.arquivo == plat::kNoFile) {
                x.falha = extrator_.naoAbriu(b.erroAbertura);
            } else {
                try {
                    extrator_.extrai(b, itens_[i], x);
                } catch (const std::bad_alloc&) {
                    x.falha = {u"Não há memória suficiente para concluir a tarefa."_s,
                               u"std::bad_alloc"_s};
                }
            }
            trava.lock();
            x.pronta = true;
            cvPronta_.notify_all();
        }
    }

    const Extrator& extrator_;
    const std::vector<Item>& itens_;
    std::vector<std::unique_ptr<Extracao>>& extracoes_;
    std::mutex mutex_;
    std::condition_variable cvFila_, cvPronta_;
    std::deque<std::size_t> fila_;
    bool parar_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

TFalha descompactaArquivo(const plat::Machine& maquina, const fs::path& origem,
                          const QString& origemWindows, const fs::path& destino,
                          const QString& destinoWindows,
                          const AcompanhamentoExtracao& acompanhamento, unsigned quantos) {
    const auto windows = [&](const fs::path& caminho) {
        return QString::fromStdString(maquina.windowsPathOf(caminho));
    };
    int codigo = 0;
    zip_t* z = zip_open(origem.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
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
    std::vector<Item> itens;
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
    // Entries handed over ahead of the one being moved into place: while one
    // worker inflates a large table, the others go on with many of the small
    // ones after it. They wait on disk under their temporary names, so
    // memory stays at two pieces a worker whatever the archive holds.
    const std::size_t adiante = 64 * n;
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

    // The checks of the targets run here, in order, as each entry is handed over.
    std::size_t entregues = 0;
    std::optional<std::pair<std::size_t, TFalha>> recusa;
    const auto prepara = [&](std::size_t i) -> TFalha {
        const Item& item = itens[i];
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
        const Item& item = itens[i];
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
        fs::rename(x.temporario, x.alvo, ec);
        if (ec) {
            const TMotivo m = motivoDoSistema(ec);
            return desiste(i, TFalha{u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(
                                         x.nomeAlvo, m.texto),
                                     m.original});
        }
        x.temporario.clear();
    }
    return {};
}

}  // namespace zipar

namespace zipar {

std::optional<std::int64_t> contaEntradas(const fs::path& arquivo) {
    int codigo = 0;
    zip_t* z = zip_open(arquivo.c_str(), ZIP_RDONLY, &codigo);
    if (!z) return std::nullopt;
    const zip_int64_t total = zip_get_num_entries(z, 0);
    zip_discard(z);
    return total;
}

}  // namespace zipar
