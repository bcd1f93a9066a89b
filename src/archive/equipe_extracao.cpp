#include "archive/equipe_extracao.h"

#include <chrono>
#include <new>

#include "archive/extracao_pedacos.h"

namespace zipar {

namespace {

// How often the calling thread looks up from its wait (the window's events).
constexpr auto kIntervaloEspera = std::chrono::milliseconds(50);
// The workers an entry's pieces take while other tasks wait: inflating a
// piece takes several times as long as writing it.
constexpr unsigned kPorArquivo = 3;

}  // namespace

Equipe::Equipe(const Extrator& extrator, const std::vector<ItemExtracao>& itens,
               std::vector<std::unique_ptr<Extracao>>& extracoes,
               const std::filesystem::path& origem, unsigned quantos)
    : extrator_(extrator), itens_(itens), extracoes_(extracoes), nosPedacos_(itens.size(), 0) {
    for (unsigned i = 0; i < quantos; ++i) {
        threads_.emplace_back([this, origem, quantos] {
            Bancada b;
            b.tamanhoBuffer = bufferPorTrabalhador(quantos);
            b.arquivo = plat::openForReading(origem, b.erroAbertura);
            trabalha(b);
            if (b.arquivo != plat::kNoFile) plat::closeFile(b.arquivo);
        });
    }
    // A flush mostly waits for the disk: one flusher per worker keeps as many
    // in flight as there are writers, without taking a core from the inflating.
    for (unsigned i = 0; i < quantos; ++i) {
        descarregadores_.emplace_back([this] { descarrega(); });
    }
}

Equipe::~Equipe() {
    encerra();
}

void Equipe::entrega(std::size_t i) {
    // One worker gains nothing from the pieces: the entry is one stream.
    const bool pedacos = threads_.size() > 1 && Extrator::porPedacos(itens_[i]);
    if (pedacos) Extrator::preparaPedacos(itens_[i], *extracoes_[i]);
    const std::size_t quantas = pedacos ? itens_[i].posicao.pontos.pedacos() : 1;
    {
        std::lock_guard trava(mutex_);
        if (pedacos) {
            pedacos_.push_back({i, 0, quantas});
        } else {
            fila_.push_back(i);
        }
    }
    if (quantas > 1) {
        cvFila_.notify_all();
    } else {
        cvFila_.notify_one();
    }
}

void Equipe::aguarda(std::size_t i, const std::function<void()>& espera) {
    std::unique_lock trava(mutex_);
    while (!extracoes_[i]->pronta) {
        if (cvPronta_.wait_for(trava, kIntervaloEspera) == std::cv_status::timeout && espera) {
            // Released while espera runs, so that workers can still take entries and mark them
            // ready.
            trava.unlock();
            espera();
            trava.lock();
        }
    }
}

void Equipe::encerra() {
    {
        std::lock_guard trava(mutex_);
        parar_ = true;
        fila_.clear();
        pedacos_.clear();
        descargas_.clear();
    }
    cvFila_.notify_all();
    cvDescarga_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
    for (auto& t : descarregadores_) t.join();
    descarregadores_.clear();
    // An entry whose pieces were left in the queue never ended: its file is
    // closed, so that the caller can remove it.
    for (auto& x : extracoes_) {
        if (x && !x->pronta) x->pedacos.reset();
    }
}

Equipe::Tarefa Equipe::proxima() {
    const auto maisLonga = [&](bool limitada) {
        auto escolhida = pedacos_.end();
        for (auto p = pedacos_.begin(); p != pedacos_.end(); ++p) {
            if (limitada && nosPedacos_[p->entrada] >= kPorArquivo) continue;
            if (escolhida == pedacos_.end() || p->restantes() > escolhida->restantes()) {
                escolhida = p;
            }
        }
        return escolhida;
    };
    auto p = maisLonga(true);
    if (p == pedacos_.end() && !fila_.empty()) {
        const std::size_t i = fila_.front();
        fila_.pop_front();
        return {i, 0, false};
    }
    if (p == pedacos_.end()) p = maisLonga(false);
    const Tarefa t{p->entrada, p->proximo++, true};
    if (p->restantes() == 0) pedacos_.erase(p);
    ++nosPedacos_[t.entrada];
    return t;
}

void Equipe::trabalha(Bancada& b) {
    std::unique_lock trava(mutex_);
    for (;;) {
        cvFila_.wait(trava, [&] { return parar_ || !fila_.empty() || !pedacos_.empty(); });
        if (parar_) return;
        const Tarefa t = proxima();
        trava.unlock();
        const std::size_t i = t.entrada;
        Extracao& x = *extracoes_[i];
        if (t.porPedacos) {
            // Only the last piece to end makes the entry ready.
            bool ultima = true;
            try {
                ultima = extrator_.extraiPedaco(b, itens_[i], x, t.pedaco);
            } catch (const std::bad_alloc&) {
                x.falha = {u"Não há memória suficiente para concluir a tarefa."_s,
                           u"std::bad_alloc"_s};
            }
            trava.lock();
            --nosPedacos_[i];
            if (ultima) conclui(i);
            continue;
        }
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
        conclui(i);
    }
}

void Equipe::conclui(std::size_t i) {
    Extracao& x = *extracoes_[i];
    if (x.aDescarregar && !x.falha.ocorreu()) {
        descargas_.push_back(i);
        cvDescarga_.notify_one();
        return;
    }
    x.pronta = true;
    cvPronta_.notify_all();
}

void Equipe::descarrega() {
    std::unique_lock trava(mutex_);
    for (;;) {
        cvDescarga_.wait(trava, [&] { return parar_ || !descargas_.empty(); });
        if (parar_) return;
        const std::size_t i = descargas_.front();
        descargas_.pop_front();
        trava.unlock();
        Extrator::descarrega(*extracoes_[i]);
        trava.lock();
        extracoes_[i]->pronta = true;
        cvPronta_.notify_all();
    }
}

}  // namespace zipar
