#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/tls_banco.h"

// How a connection reaches its server, for a second login to it.
struct TEnderecoBanco {
    QString servidor;  // host name; empty or "localhost" is the local server
    QString usuario;
    QString senha;
    int porta = 0;
    QString socket;        // the local server's socket, when the settings name one
    int tempoLimite = 10;  // seconds a login or a ping may take
    std::chrono::milliseconds intervalo{5000};  // between two pings
    TTLSBanco tls;                              // as the connection it watches
};

// Tells a server that works on a long statement from one that stopped
// answering: both leave the statement's socket silent, but a busy server
// still answers a ping on a second connection, and a frozen or unreachable
// one does not. Armed while a statement has been silent for a while; pings
// at the address's interval on a thread of its own until disarmed.
class TSentinelaBanco {
public:
    using Relogio = std::chrono::steady_clock;

    TSentinelaBanco() = default;
    ~TSentinelaBanco();
    TSentinelaBanco(const TSentinelaBanco&) = delete;
    TSentinelaBanco& operator=(const TSentinelaBanco&) = delete;

    void arma(const TEnderecoBanco& endereco);
    void desarma();
    bool armada() const;
    // When the server last answered since the sentinel was armed (the epoch
    // when it has not).
    Relogio::time_point ultimaResposta() const;

private:
    void laco();

    mutable std::mutex mutex_;
    std::condition_variable mudou_;
    TEnderecoBanco endereco_;
    bool armada_ = false;
    bool parar_ = false;
    unsigned geracao_ = 0;  // bumped at every arming: a new login for new parameters
    std::atomic<Relogio::rep> ultimaResposta_{0};
    std::thread thread_;
};
