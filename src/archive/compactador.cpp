#include "archive/compactador.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "archive/bytes.h"
#include "archive/compressao.h"
#include "archive/escritor_zip.h"
#include "archive/falhas_zip.h"
#include "archive/pontos_entrada.h"
#include "archive/trabalhadores.h"
#include "platform/durable.h"
#include "platform/positional_file.h"
#include "platform/unicode_path.h"

namespace fs = std::filesystem;

namespace zipar {

namespace {

// A file up to this size is deflated whole by one worker; a larger one is
// cut into blocks that the workers deflate side by side, each block on its
// own, so that every block boundary is an entry point for a reader.
constexpr std::int64_t kInteiro = 4 << 20;
constexpr std::int64_t kBloco = 1 << 20;
// Input and output of the pieces taken by the workers and not yet written:
// memory stays bounded whatever the size of the folder.
constexpr std::int64_t kOrcamento = 32 << 20;
constexpr auto kIntervaloEspera = std::chrono::milliseconds(50);
// Written pieces' buffers kept for the workers' next pieces: a few are enough
// to spare most new mappings, more would only hold memory.
constexpr std::size_t kLivres = 4;

struct Tarefa {
    std::size_t entrada;
    std::int64_t inicio;
    std::int64_t tamanho;
    bool inteira;  // the whole file: deflated with libdeflate, or stored
    bool ultima;   // last block of its file
    std::int64_t custo() const { return 2 * tamanho; }
};

struct Resultado {
    bool pronto = false;
    int erroSistema = 0;     // errno of a read
    int erroZlib = Z_OK;     // a failure of deflate
    bool encurtado = false;  // the file ended before its size
    bool semMemoria = false;
    bool guardado = false;
    std::uint32_t crc = 0;
    Bytes dados;
};

// Reads exactly `tamanho` bytes. A file that ends too soon is told through `encurtado` with a
// return of 0, because it has no errno to carry.
int lePedaco(plat::FileHandle fd, unsigned char* destino, std::int64_t inicio, std::int64_t tamanho,
             bool& encurtado) {
    const int r = plat::readAll(fd, destino, static_cast<std::size_t>(tamanho),
                                static_cast<std::uint64_t>(inicio));
    if (r != plat::kEndOfFile) return r;
    encurtado = true;
    return 0;
}

void executa(const Tarefa& t, const ArquivoPacote& e, Compressor& compressor, Bytes& entrada,
             Resultado& r) {
    int erroAbertura = 0;
    const plat::FileHandle fd = plat::openForReading(e.caminho, erroAbertura);
    if (fd == plat::kNoFile) {
        r.erroSistema = erroAbertura;
        return;
    }
    entrada.resize(static_cast<std::size_t>(t.tamanho));
    r.erroSistema = lePedaco(fd, entrada.data(), t.inicio, t.tamanho, r.encurtado);
    plat::closeFile(fd);
    if (r.erroSistema != 0 || r.encurtado) return;
    const unsigned char* dados = entrada.data();
    r.crc = crc32De(0, dados, static_cast<std::size_t>(t.tamanho));
    if (t.inteira) {
        if (!compressor.inteiro(dados, static_cast<std::size_t>(t.tamanho), r.dados)) {
            r.guardado = true;
            r.dados.swap(entrada);
        }
        return;
    }
    if (!compressor.bloco(dados, static_cast<std::size_t>(t.tamanho), t.ultima, r.dados)) {
        r.erroZlib = Z_STREAM_ERROR;
    }
}

// The pieces of every file, in archive order.
std::vector<Tarefa> divide(const std::vector<ArquivoPacote>& entradas) {
    std::vector<Tarefa> tarefas;
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        const auto& e = entradas[i];
        // A folder has no piece; the writer handles it by its entry alone.
        if (e.pasta) continue;
        if (e.tamanho <= kInteiro) {
            // An empty file gets a piece too, since the writer starts a file's entry when it takes
            // the first piece.
            tarefas.push_back({i, 0, e.tamanho, true, true});
            continue;
        }
        for (std::int64_t inicio = 0; inicio < e.tamanho; inicio += kBloco) {
            const std::int64_t n = std::min(kBloco, e.tamanho - inicio);
            tarefas.push_back({i, inicio, n, false, inicio + n == e.tamanho});
        }
    }
    return tarefas;
}

// The workers take the pieces in order while the budget allows, and leave
// each result for the writer.
class Oficina {
public:
    // Both lists are kept by reference and read without the mutex, so they must outlive this
    // object and stay unchanged.
    Oficina(const std::vector<ArquivoPacote>& entradas, const std::vector<Tarefa>& tarefas,
            unsigned quantos)
        : entradas_(entradas), tarefas_(tarefas), resultados_(tarefas.size()) {
        // Started in the body, when every field the threads use has been built.
        for (unsigned i = 0; i < quantos; ++i) threads_.emplace_back([this] { trabalha(); });
    }
    ~Oficina() {
        {
            // Set under the mutex so that a worker between its check and its wait cannot miss the
            // notice.
            std::lock_guard trava(mutex_);
            parar_ = true;
        }
        cvTrabalho_.notify_all();
        // A piece in progress is finished first, the rest are never taken. The join must come
        // before the fields go away.
        for (auto& t : threads_) t.join();
    }

    // A written piece's buffer, for the next piece of a worker: a new one
    // would be mapped and faulted in page by page.
    void devolve(Bytes&& usado) {
        if (usado.capacity() > static_cast<std::size_t>(2 * kBloco)) return;
        std::lock_guard trava(mutex_);
        if (livres_.size() < kLivres) livres_.push_back(std::move(usado));
    }

    // The result of piece `i`, once ready; `espera` runs between the checks.
    Resultado toma(std::size_t i, const std::function<void()>& espera) {
        std::unique_lock trava(mutex_);
        while (!resultados_[i].pronto) {
            if (cvPronto_.wait_for(trava, kIntervaloEspera) == std::cv_status::timeout && espera) {
                // The mutex is released around `espera`, or a slow callback would keep the workers
                // from delivering results and taking pieces.
                trava.unlock();
                espera();
                trava.lock();
            }
        }
        Resultado r = std::move(resultados_[i]);
        resultados_[i] = {};
        // Gives back what trabalha() charged for this piece; the workers are then woken, as the
        // next one may now fit.
        emVoo_ -= tarefas_[i].custo();
        consumida_ = i + 1;
        trava.unlock();
        cvTrabalho_.notify_all();
        return r;
    }

private:
    void trabalha() {
        Compressor compressor;
        Bytes entrada;
        std::unique_lock trava(mutex_);
        for (;;) {
            cvTrabalho_.wait(trava, [&] {
                return parar_ || proxima_ == tarefas_.size() || proxima_ == consumida_ ||
                       emVoo_ + tarefas_[proxima_].custo() <= kOrcamento;
            });
            if (parar_ || proxima_ == tarefas_.size()) return;
            const std::size_t i = proxima_++;
            emVoo_ += tarefas_[i].custo();
            Resultado r;
            if (!livres_.empty()) {
                r.dados = std::move(livres_.back());
                livres_.pop_back();
            }
            trava.unlock();
            try {
                executa(tarefas_[i], entradas_[tarefas_[i].entrada], compressor, entrada, r);
            } catch (const std::bad_alloc&) {
                r = {};
                r.semMemoria = true;
            }
            // The input buffer of a large whole file is not kept between pieces.
            if (entrada.capacity() > static_cast<std::size_t>(kBloco)) Bytes().swap(entrada);
            r.pronto = true;
            trava.lock();
            resultados_[i] = std::move(r);
            cvPronto_.notify_all();
        }
    }

    const std::vector<ArquivoPacote>& entradas_;
    const std::vector<Tarefa>& tarefas_;
    std::vector<Resultado> resultados_;
    std::vector<Bytes> livres_;
    // Guards `resultados_`, `proxima_`, `consumida_`, `emVoo_` and `parar_`.
    std::mutex mutex_;
    std::condition_variable cvTrabalho_, cvPronto_;
    // Next piece to hand to a worker, and next one the writer will ask for; `consumida_` never
    // passes `proxima_`.
    std::size_t proxima_ = 0, consumida_ = 0;
    // Summed cost of the pieces from `consumida_` up to, but not including, `proxima_`.
    std::int64_t emVoo_ = 0;
    bool parar_ = false;
    std::vector<std::thread> threads_;
};

// The archive being written beside its final name, removed unless kept.
class Temporario {
public:
    // A name nothing else uses, created exclusively: what is already there is
    // never truncated.
    explicit Temporario(const fs::path& destino) {
        for (unsigned n = 0; n < 1000; ++n) {
            modelo_ = destino;
            modelo_ += ".tmp" + std::to_string(n);
            erro_ = 0;
            fd_ = plat::createNewFile(modelo_, erro_);
            if (fd_ != plat::kNoFile || erro_ != EEXIST) break;
        }
    }
    ~Temporario() {
        if (fd_ != plat::kNoFile) plat::closeFile(fd_);
        std::error_code ignorado;
        if (!mantido_ && erro_ == 0) fs::remove(modelo_, ignorado);
    }
    plat::FileHandle fd() const { return fd_; }
    int erro() const { return erro_; }
    // Gives the archive its final name; 0 or an errno.
    int conclui(const fs::path& destino) {
        const int r = plat::closeFile(fd_);
        fd_ = plat::kNoFile;
        if (r != 0) return r;
        // The archive and its name on the disk before anyone relies on it.
        if (const int e = plat::replaceDurably(modelo_, destino)) return e;
        mantido_ = true;
        return 0;
    }

private:
    fs::path modelo_;
    plat::FileHandle fd_ = plat::kNoFile;
    int erro_ = 0;
    bool mantido_ = false;
};

}  // namespace

TFalha listaArvore(const plat::Machine& maquina, const fs::path& raiz,
                   std::vector<ArquivoPacote>& saida) {
    const auto falha = [&](const fs::path& onde, const std::error_code& ec, bool pasta) -> TFalha {
        const TMotivo m = motivoDoSistema(ec);
        return {(pasta ? u"Não foi possível ler o diretório \"%1\": %2."_s
                       : u"Não foi possível ler o arquivo \"%1\": %2."_s)
                    .arg(QString::fromStdString(maquina.windowsPathOf(onde)), m.texto),
                m.original};
    };
    std::vector<fs::directory_entry> itens;
    std::error_code ec;
    fs::recursive_directory_iterator it(raiz, ec);
    if (ec) return falha(raiz, ec, true);
    for (const fs::recursive_directory_iterator fim; it != fim;) {
        itens.push_back(*it);
        // Stepping enters the entry when it is a folder: a failure names it.
        const bool entra = it->is_directory(ec) && !ec;
        it.increment(ec);
        if (ec) return falha(itens.back().path(), ec, entra);
    }
    std::sort(itens.begin(), itens.end(), [](auto& a, auto& b) { return a.path() < b.path(); });
    for (const auto& e : itens) {
        const std::string nome = plat::genericUtf8Of(e.path().lexically_relative(raiz));
        const auto estado = fs::status(e.path(), ec);
        if (ec) return falha(e.path(), ec, false);
        const bool pasta = fs::is_directory(estado);
        if (pasta) {
            const bool vazia = fs::is_empty(e.path(), ec);
            if (ec) return falha(e.path(), ec, true);
            if (!vazia) continue;  // implied by its files
        }
        const auto escrito = fs::last_write_time(e.path(), ec);
        if (ec) return falha(e.path(), ec, pasta);
        const std::int64_t tamanho =
            pasta ? 0 : static_cast<std::int64_t>(fs::file_size(e.path(), ec));
        if (ec) return falha(e.path(), ec, false);
        const auto permissoes = static_cast<unsigned>(estado.permissions() & fs::perms::mask);
        saida.push_back(
            {e.path(), pasta ? nome + "/" : nome, pasta, tamanho,
             std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(escrito)),
             (pasta ? 0040000u : 0100000u) | permissoes});
    }
    return {};
}

TFalha compactaArquivos(const plat::Machine& maquina, const std::vector<ArquivoPacote>& entradas,
                        const fs::path& destino, const QString& destinoWindows,
                        const Acompanhamento& acompanhamento, unsigned quantos) {
    const auto naoGravou = [&](int codigo) -> TFalha {
        const TMotivo m = motivoDoSistema(codigo);
        return {u"Falha ao gravar o arquivo \"%1\": %2."_s.arg(destinoWindows, m.texto),
                m.original};
    };
    Temporario arquivo(destino);
    if (arquivo.erro() != 0) {
        const TMotivo m = motivoDoSistema(arquivo.erro());
        return {u"Não foi possível criar o arquivo \"%1\": %2."_s.arg(destinoWindows, m.texto),
                m.original};
    }
    EscritorZip escritor(arquivo.fd());
    const std::vector<Tarefa> tarefas = divide(entradas);
    const auto progresso = [&](const ArquivoPacote& e, std::int64_t posicao) {
        if (acompanhamento.progresso) acompanhamento.progresso(e.nome, e.tamanho, posicao);
    };
    // The first file is announced before any is read, as each one is when
    // its turn comes.
    if (!tarefas.empty()) progresso(entradas[tarefas.front().entrada], 0);

    Oficina oficina(
        entradas, tarefas,
        std::min<unsigned>(trabalhadores(quantos),
                           static_cast<unsigned>(std::max<std::size_t>(tarefas.size(), 1))));
    std::size_t proxima = 0;
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        const ArquivoPacote& e = entradas[i];
        CabecalhoZip cabecalho{e.nome, kMetodoDeflate, e.modificado, e.modo,
                               static_cast<std::uint64_t>(e.tamanho)};
        if (e.pasta) {
            cabecalho.metodo = kMetodoGuardado;
            if (int erro = escritor.iniciaEntrada(cabecalho)) return naoGravou(erro);
            if (int erro = escritor.concluiEntrada(0, 0, 0)) return naoGravou(erro);
            continue;
        }
        std::uint32_t crc = 0;
        std::uint64_t comprimido = 0;
        std::int64_t posicao = 0;
        // The entry points of a file in blocks: where every `passo` bytes of
        // it begin in its compressed data.
        const std::uint32_t passo =
            e.tamanho > kInteiro
                ? passoDosPontos(static_cast<std::uint64_t>(e.tamanho), std::uint32_t(kBloco))
                : 0;
        std::vector<std::uint64_t> pontos;
        for (bool primeira = true; proxima < tarefas.size() && tarefas[proxima].entrada == i;
             ++proxima, primeira = false) {
            const Tarefa& t = tarefas[proxima];
            Resultado r = oficina.toma(proxima, acompanhamento.espera);
            const auto naoLeu = [&](const TMotivo& m) -> TFalha {
                return {u"Não foi possível ler o arquivo \"%1\": %2."_s.arg(
                            QString::fromStdString(maquina.windowsPathOf(e.caminho)), m.texto),
                        m.original};
            };
            if (r.semMemoria) {
                return {u"Não há memória suficiente para concluir a tarefa."_s,
                        u"std::bad_alloc"_s};
            }
            if (r.erroSistema != 0) return naoLeu(motivoDoSistema(r.erroSistema));
            if (r.encurtado) {
                return naoLeu({u"o arquivo foi alterado durante a compactação"_s,
                               u"end of file before %1 bytes"_s.arg(e.tamanho)});
            }
            if (r.erroZlib != Z_OK) return naoLeu(motivoZlib(r.erroZlib));
            if (primeira) {
                if (r.guardado) cabecalho.metodo = kMetodoGuardado;
                if (int erro = escritor.iniciaEntrada(cabecalho)) return naoGravou(erro);
                if (i != tarefas.front().entrada) progresso(e, 0);
                crc = r.crc;
            } else {
                crc = static_cast<std::uint32_t>(
                    crc32_combine(crc, r.crc, static_cast<z_off_t>(t.tamanho)));
            }
            if (int erro = escritor.escreveDados(r.dados.data(), r.dados.size())) {
                return naoGravou(erro);
            }
            comprimido += r.dados.size();
            oficina.devolve(std::move(r.dados));
            posicao += t.tamanho;
            if (passo != 0 && !t.ultima && posicao % passo == 0) pontos.push_back(comprimido);
            if (t.tamanho > 0) progresso(e, posicao);
        }
        if (int erro =
                escritor.concluiEntrada(crc, comprimido, static_cast<std::uint64_t>(e.tamanho),
                                        pontos.empty() ? std::vector<unsigned char>()
                                                       : campoPontosEntrada(passo, pontos))) {
            return naoGravou(erro);
        }
    }
    if (int erro = escritor.conclui()) return naoGravou(erro);
    if (int erro = arquivo.conclui(destino)) return naoGravou(erro);
    return {};
}

}  // namespace zipar
