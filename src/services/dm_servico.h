#pragma once

// The suite's Windows services and their controllers, as the updater stops and starts them.

#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class TModulos;

// The family of service controllers: state queries, a stop or start run by a
// short-lived worker while the caller waits for the state to change, and the
// installation of a service from its executable. Members differ in how they
// tell that a service exists and in the log they write.
class TdmServico {
public:
    explicit TdmServico(TModulos& modulos) : m_(modulos) {}
    virtual ~TdmServico();
    TdmServico(const TdmServico&) = delete;
    TdmServico& operator=(const TdmServico&) = delete;

    virtual bool servicoExiste(const QString& AServico);
    bool servicoRodando(const QString& AServico);
    bool servicoParado(const QString& AServico);
    void desligaServico(const QString& AServico);
    void ligaServico(const QString& AServico);
    bool paraServico(const QString& AServico);
    bool iniciaServico(const QString& AServico);
    void instalaServico(const QString& ACaminhoExeServico);

    // The waits have a bound: a service that never leaves the running (or
    // stopped) state does not keep the caller waiting forever.
    static constexpr std::chrono::seconds kLimiteEspera{120};

protected:
    int estadoServico(const QString& AServico);
    // One log entry: the action (Desligar, Ligar, Parar, Iniciar), its
    // description and, on a caught error, the error's message.
    virtual void registraAcao(const QString& AAcao, const QString& ADescricao,
                              const QString& AErro) = 0;
    // Derived destructors call it: the worker calls back into the whole object.
    void aguardaTrabalhador();
    TModulos& m_;

private:
    void esperaEnquanto(const QString& AServico, int tipo,
                        bool (TdmServico::*condicao)(const QString&), const QString& acao,
                        const QString& descricao);
    bool controla(const QString& AServico, bool iniciar);

    std::thread fthreadServ;
    // Cleared by the worker when its stop or start is over.
    std::atomic<bool> fTrabalhando{false};
};
