#pragma once

// The bench the cases stand on: a fresh folder of drive C:, and what a case
// must arrange or look at by the system's own means rather than through the
// platform under test (a service installed, a registry key of one view, a
// file held open, a process started). One implementation per system.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace conformidade {

class Bancada {
public:
    // `programa` is argv[0] of the suite, which the children run again.
    explicit Bancada(std::string programa);
    ~Bancada();
    Bancada(const Bancada&) = delete;
    Bancada& operator=(const Bancada&) = delete;

    const plat::Machine& maquina() const;
    // The Windows path of a new empty folder of drive C: for this run.
    std::string area() const;
    std::string em(std::string_view nome) const { return area() + "\\" + std::string(nome); }
    // The argument that gives a child process the same machine.
    std::string raizDaMaquina() const;

    void escreve(const std::string& caminho, std::string_view conteudo) const;
    std::optional<std::string> le(const std::string& caminho) const;
    void somenteLeitura(const std::string& caminho) const;
    // A file beside the suite's program (credix.dll), copied into the machine.
    bool copiaDoLadoDoPrograma(std::string_view nome, const std::string& destino) const;

    bool wine() const;
    // The language of the system's messages ("pt-BR").
    std::string idioma() const;
    bool windows64Esperado() const;
    // Empty where the answer depends on the account that runs the suite.
    std::optional<bool> administradorEsperado() const;

    std::string nomeProprio() const;
    int pidProprio() const;
    // The suite's program run again with these arguments; its exit code.
    int executaProprio(const std::vector<std::string>& argumentos) const;
    // A copy of the suite's program at `caminho`, ready to run.
    bool copiaPrograma(const std::string& caminho) const;
    // The same, started and left running; its process id, or -1.
    int iniciaCopia(const std::string& caminho, const std::vector<std::string>& argumentos);
    // Waits for a process started by iniciaCopia to end (after it was ended).
    bool esperaFim(int pid);

    // A small service that starts slowly, reporting progress, and stops.
    bool instalaServico(std::string_view nome);
    void removeServico(std::string_view nome);

    // A key below HKEY_LOCAL_MACHINE in one view of the registry; the parts
    // of the path from the first one down are removed again by apagaChave.
    void criaChave(bool vista64, const std::string& subChave);
    void apagaChave(const std::string& subChave);

    // Opens the file as most programs do, sharing reading and writing but not
    // deleting, until soltaArquivos. False where the system has no such open.
    bool seguraSemPartilharApagar(const std::string& caminho);
    void soltaArquivos();

    void* carregaBiblioteca(const std::string& caminho);
    void* funcao(void* biblioteca, const char* nome);
    void liberaBiblioteca(void* biblioteca);

private:
    struct Dados;
    std::unique_ptr<Dados> d_;
};

// Narrows this process's affinity to the first `quantos` of the CPUs it may
// run on, by the system's own call; false when it has fewer or the call fails.
bool restringeNucleos(unsigned quantos);

}  // namespace conformidade
