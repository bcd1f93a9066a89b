/*
 * Hashes a stream in blocks of 1 MiB. acrescenta fills bloco_, and the first full block starts a
 * worker that receives blocks through a bounded queue and gives the emptied buffers back for
 * reuse. While the worker runs, estado_ belongs to it; resultado joins it before adding the last
 * partial block and finishing the digest. Shorter input never starts a thread.
 */
#include "transfer/sha256.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t kBloco = 1 << 20;
// Blocks waiting for the thread: the caller waits beyond them, so that the
// memory stays at a few MiB however fast the data comes.
constexpr std::size_t kNaFila = 4;

}  // namespace

// The thread that hashes the blocks in order; it alone touches the digest
// while it runs.
class TSha256::Paralelo {
public:
    explicit Paralelo(plat::Sha256& estado) : estado_(estado), thread_([this] { trabalha(); }) {}
    ~Paralelo() { encerra(); }

    // Must not be called after encerra: with no worker to drain the queue, blocks would stay
    // unhashed and a fifth would wait forever.
    void entrega(std::vector<char>&& bloco) {
        std::unique_lock trava(mutex_);
        cvEspaco_.wait(trava, [&] { return fila_.size() < kNaFila; });
        fila_.push_back(std::move(bloco));
        cvFila_.notify_one();
    }
    // A block done with, to be filled again.
    std::vector<char> livre() {
        std::lock_guard trava(mutex_);
        if (livres_.empty()) return {};
        std::vector<char> b = std::move(livres_.back());
        livres_.pop_back();
        return b;
    }
    // Every block handed over is hashed when this returns.
    void encerra() {
        {
            // Set under the mutex, so that the worker cannot miss it between testing its condition
            // and falling asleep.
            std::lock_guard trava(mutex_);
            fim_ = true;
        }
        cvFila_.notify_one();
        // The destructor comes here again after resultado has already joined; joinable makes that
        // second call harmless.
        if (thread_.joinable()) thread_.join();
    }

private:
    void trabalha() {
        std::unique_lock trava(mutex_);
        for (;;) {
            cvFila_.wait(trava, [&] { return fim_ || !fila_.empty(); });
            // The queue decides, not fim_: blocks still waiting when the end is announced are
            // hashed first.
            if (fila_.empty()) return;
            std::vector<char> b = std::move(fila_.front());
            fila_.pop_front();
            cvEspaco_.notify_one();
            // Hashing runs unlocked, so the caller can queue blocks and collect free buffers
            // meanwhile.
            trava.unlock();
            estado_.update(b.data(), b.size());
            b.clear();
            trava.lock();
            livres_.push_back(std::move(b));
        }
    }

    plat::Sha256& estado_;
    std::mutex mutex_;
    std::condition_variable cvFila_, cvEspaco_;
    std::deque<std::vector<char>> fila_;
    std::vector<std::vector<char>> livres_;
    bool fim_ = false;
    // Declared last because members are built in this order and trabalha uses the others as soon
    // as the thread starts.
    std::thread thread_;
};

TSha256::TSha256() = default;

TSha256::~TSha256() = default;

void TSha256::acrescenta(const char* dados, qint64 tamanho) {
    while (tamanho > 0) {
        if (bloco_.capacity() < kBloco) bloco_.reserve(kBloco);
        // With bloco_ empty, 2.5 MiB passes as two full blocks, and the remaining 0.5 MiB waits
        // for more data or for resultado.
        const auto n = static_cast<std::size_t>(
            std::min<qint64>(tamanho, static_cast<qint64>(kBloco - bloco_.size())));
        bloco_.insert(bloco_.end(), dados, dados + n);
        dados += n;
        tamanho -= static_cast<qint64>(n);
        if (bloco_.size() == kBloco) {
            if (!paralelo_ && !semThread_) {
                try {
                    paralelo_ = std::make_unique<Paralelo>(estado_);
                } catch (const std::system_error&) {
                    semThread_ = true;  // hashed here instead, as it comes
                }
            }
            if (!paralelo_) {
                estado_.update(bloco_.data(), bloco_.size());
                bloco_.clear();
                continue;
            }
            paralelo_->entrega(std::move(bloco_));
            bloco_ = paralelo_->livre();
            bloco_.clear();
        }
    }
}

QByteArray TSha256::resultado() {
    if (paralelo_) {
        paralelo_->encerra();
        paralelo_.reset();
    }
    if (!bloco_.empty()) estado_.update(bloco_.data(), bloco_.size());
    bloco_.clear();
    const auto digest = estado_.finish();
    if (!digest) return {};
    return QByteArray(reinterpret_cast<const char*>(digest->data()),
                      static_cast<qsizetype>(digest->size()));
}

QByteArray sha256(const QByteArray& dados) {
    TSha256 h;
    h.acrescenta(dados.constData(), dados.size());
    return h.resultado();
}

bool ehSha256Hex(const QString& texto) {
    // Also refuses empty text, which the loop below would let through.
    if (texto.size() != 64) return false;
    for (const QChar c : texto) {
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    return true;
}
