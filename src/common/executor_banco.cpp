#include "common/executor_banco.h"

TExecutorBanco::~TExecutorBanco() {
    {
        std::lock_guard trava(mutex_);
        parar_ = true;
    }
    temTarefa_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<TExecutorBanco::TTarefa> TExecutorBanco::inicia(std::function<void()> corpo) {
    auto tarefa = std::make_shared<TTarefa>();
    tarefa->corpo_ = std::move(corpo);
    tarefa->mutex_ = &mutex_;
    tarefa->terminou_ = &terminou_;
    {
        std::lock_guard trava(mutex_);
        // Started with the first task: most connections of a run are never used.
        if (!thread_.joinable()) thread_ = std::thread([this] { laco(); });
        fila_.push_back(tarefa);
    }
    temTarefa_.notify_one();
    return tarefa;
}

bool TExecutorBanco::TTarefa::aguarda(std::chrono::milliseconds ate) {
    std::unique_lock trava(*mutex_);
    return terminou_->wait_for(trava, ate, [this] { return fim_; });
}

void TExecutorBanco::laco() {
    std::unique_lock trava(mutex_);
    for (;;) {
        temTarefa_.wait(trava, [this] { return parar_ || !fila_.empty(); });
        if (fila_.empty()) return;
        const std::shared_ptr<TTarefa> tarefa = fila_.front();
        fila_.pop_front();
        trava.unlock();
        try {
            tarefa->corpo_();
        } catch (...) {
            tarefa->erro_ = std::current_exception();
        }
        tarefa->corpo_ = nullptr;  // what it captured goes now, on this thread
        trava.lock();
        tarefa->fim_ = true;
        terminou_.notify_all();
    }
}
