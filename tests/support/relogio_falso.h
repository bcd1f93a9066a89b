#pragma once

#include <atomic>
#include <thread>

#include "platform/clock.h"

// A clock that never really sleeps: a sleep moves its time forward.
class RelogioFalso final : public plat::Clock {
public:
    explicit RelogioFalso(TimePoint inicio = std::chrono::system_clock::from_time_t(1734037805))
        : agoraMs_(std::chrono::duration_cast<std::chrono::milliseconds>(inicio.time_since_epoch())
                       .count()) {}

    TimePoint now() const override { return TimePoint(std::chrono::milliseconds(agoraMs_.load())); }
    void sleep(std::chrono::milliseconds duracao) override {
        agoraMs_ += duracao.count();
        dormido_ += duracao.count();
        // A moment of real time, so that a worker thread being waited for runs.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    void avanca(std::chrono::milliseconds duracao) { agoraMs_ += duracao.count(); }
    void define(TimePoint instante) {
        agoraMs_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(instante.time_since_epoch())
                .count();
    }
    long long dormidoMs() const { return dormido_.load(); }

private:
    std::atomic<long long> agoraMs_;
    std::atomic<long long> dormido_{0};
};
