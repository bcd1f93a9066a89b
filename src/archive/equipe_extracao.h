#pragma once

// The workers of an unpacking: entries handed over in order, each taken by
// whichever worker is free and inflated into its temporary file, and waited
// for one by one by the calling thread, which places them. A large entry
// whose entry points were recorded is handed over as its pieces, so that
// every worker inflates a part of it. An entry written whole goes on to the
// flushers, a few threads that wait for the disk, and is ready once flushed:
// its worker meanwhile inflates the next one.
//
// The system writes one file one call at a time: all the workers on the
// pieces of one entry would take turns at its writes. So a free worker takes
// a piece of the large entry with the most pieces left among those with fewer
// than a few workers on them (the longest first, so that the largest table
// does not end alone), else the next small entry, else any piece.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/extracao_entrada.h"

namespace zipar {

class Equipe {
public:
    // `quantos` workers, each with its own reading of the archive `origem`.
    Equipe(const Extrator& extrator, const std::vector<ItemExtracao>& itens,
           std::vector<std::unique_ptr<Extracao>>& extracoes, const std::filesystem::path& origem,
           unsigned quantos);
    ~Equipe();
    Equipe(const Equipe&) = delete;
    Equipe& operator=(const Equipe&) = delete;

    // Entry `i`, whose Extracao is in place, goes to the next free worker.
    void entrega(std::size_t i);
    // Waits for entry `i`; `espera` runs between the checks.
    void aguarda(std::size_t i, const std::function<void()>& espera);
    // No more entries are taken; the ones under way end.
    void encerra();

private:
    struct Tarefa {
        std::size_t entrada;
        std::size_t pedaco;
        bool porPedacos;
    };
    // The pieces of an entry not yet taken.
    struct Pedacos {
        std::size_t entrada;
        std::size_t proximo, total;
        std::size_t restantes() const { return total - proximo; }
    };
    // The next task (under `mutex_`, with one queued).
    Tarefa proxima();
    void trabalha(Bancada& b);
    void descarrega();
    // Entry `i` is done (under `mutex_`): ready now, or once its flush is over.
    void conclui(std::size_t i);

    const Extrator& extrator_;
    const std::vector<ItemExtracao>& itens_;
    std::vector<std::unique_ptr<Extracao>>& extracoes_;
    std::mutex mutex_;
    std::condition_variable cvFila_, cvPronta_;
    std::condition_variable cvDescarga_;
    std::deque<std::size_t> fila_;  // the entries inflated whole
    std::vector<Pedacos> pedacos_;
    std::vector<unsigned> nosPedacos_;  // each entry's workers on its pieces
    std::deque<std::size_t> descargas_;
    bool parar_ = false;
    std::vector<std::thread> threads_, descarregadores_;
};

}  // namespace zipar
