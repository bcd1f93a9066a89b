#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The thread on which one database connection makes its blocking calls. A
// call to the server blocks until the server answers; made here, it leaves
// the calling thread free to keep the window painted and to notice a server
// that stopped answering. Tasks run one at a time, in the order given; the
// caller waits for each (the connection is never used by two threads at
// once).
class TExecutorBanco {
public:
    // What the caller holds of one task.
    class TTarefa {
    public:
        // True once the task has ended; waits at most `ate` for it.
        bool aguarda(std::chrono::milliseconds ate);
        // Raises what the task raised.
        void relanca() const {
            if (erro_) std::rethrow_exception(erro_);
        }

    private:
        friend class TExecutorBanco;
        std::function<void()> corpo_;
        std::exception_ptr erro_;
        bool fim_ = false;
        std::mutex* mutex_ = nullptr;
        std::condition_variable* terminou_ = nullptr;
    };

    TExecutorBanco() = default;
    ~TExecutorBanco();
    TExecutorBanco(const TExecutorBanco&) = delete;
    TExecutorBanco& operator=(const TExecutorBanco&) = delete;

    // Queues `corpo` and returns at once.
    std::shared_ptr<TTarefa> inicia(std::function<void()> corpo);

private:
    void laco();

    std::mutex mutex_;
    std::condition_variable temTarefa_;
    std::condition_variable terminou_;
    std::deque<std::shared_ptr<TTarefa>> fila_;
    bool parar_ = false;
    std::thread thread_;
};
