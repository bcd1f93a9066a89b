#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/text.h"

// Services whose states a test sets, and which move on by script: after a
// start (stop) request a service stays pending for a number of queries, then
// reaches running (stopped), or stays pending forever when that number is -1.
class ServicosFalsos final : public plat::Services {
public:
    struct Servico {
        int estado = plat::kServiceStopped;
        int consultasPendente = 0;
        int alvo = 0;
    };

    void instala(const std::string& nome, int estado) {
        std::lock_guard l(m_);
        servicos_[plat::asciiLower(nome)] = Servico{estado, 0, 0};
    }
    // Queries that a request stays pending before it completes; -1: never.
    int consultasAteConcluir = 2;

    plat::ServiceStatus query(std::string_view nome) override {
        std::lock_guard l(m_);
        ++consultas;
        auto it = servicos_.find(plat::asciiLower(nome));
        if (it == servicos_.end()) return {};
        Servico& s = it->second;
        if (s.alvo != 0 && s.consultasPendente >= 0) {
            if (s.consultasPendente == 0) {
                s.estado = s.alvo;
                s.alvo = 0;
            } else {
                --s.consultasPendente;
            }
        }
        return {s.estado, 0, 0};
    }
    bool requestStart(std::string_view nome) override { return pede(nome, true); }
    bool requestStop(std::string_view nome) override { return pede(nome, false); }
    int estadoAtual(const std::string& nome) {
        std::lock_guard l(m_);
        return servicos_[plat::asciiLower(nome)].estado;
    }

    std::vector<std::string> pedidos;
    int consultas = 0;
    // Services that refuse every start and stop request (lower case).
    std::vector<std::string> recusam;

private:
    bool pede(std::string_view nome, bool iniciar) {
        std::lock_guard l(m_);
        pedidos.push_back((iniciar ? "start " : "stop ") + std::string(nome));
        auto it = servicos_.find(plat::asciiLower(nome));
        if (it == servicos_.end()) return false;
        if (std::find(recusam.begin(), recusam.end(), it->first) != recusam.end()) return false;
        Servico& s = it->second;
        if (iniciar && s.estado != plat::kServiceStopped) return false;
        if (!iniciar && s.estado != plat::kServiceRunning &&
            s.estado != plat::kServiceStartPending) {
            return false;
        }
        s.estado = iniciar ? plat::kServiceStartPending : plat::kServiceStopPending;
        s.alvo = iniciar ? plat::kServiceRunning : plat::kServiceStopped;
        s.consultasPendente = consultasAteConcluir;
        return true;
    }
    std::mutex m_;
    std::map<std::string, Servico> servicos_;
};

class ProcessosFalsos final : public plat::Processes {
public:
    std::vector<plat::ProcessEntry> lista;
    std::vector<int> encerrados;
    // Whether a terminated process leaves the list (otherwise it survives).
    bool encerraDeFato = false;
    std::vector<plat::ProcessEntry> snapshot() override { return lista; }
    bool terminate(int pid) override {
        encerrados.push_back(pid);
        if (encerraDeFato) std::erase_if(lista, [pid](const auto& p) { return p.pid == pid; });
        return pid > 0;
    }
};
