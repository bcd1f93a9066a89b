// The bench on the emulation: a machine in a temporary folder, its files,
// services and registry keys written as the machine's contract says, and
// processes forked from the suite's program.
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "bancada.h"

namespace conformidade {

namespace fs = std::filesystem;

struct Bancada::Dados {
    std::string programa;
    fs::path raiz;
    plat::Machine maquina;
    std::set<int> filhos;
};

namespace {

void gravaArquivo(const fs::path& arquivo, std::string_view conteudo) {
    fs::create_directories(arquivo.parent_path());
    std::ofstream(arquivo, std::ios::binary) << conteudo;
}

fs::path programaProprio() {
    return fs::read_symlink("/proc/self/exe");
}

int inicia(const fs::path& programa, const std::vector<std::string>& argumentos) {
    std::vector<std::string> textos = {programa.string()};
    textos.insert(textos.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& t : textos) argv.push_back(t.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(programa.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

Bancada::Bancada(std::string programa) : d_(std::make_unique<Dados>()) {
    d_->programa = std::move(programa);
    char modelo[] = "/tmp/conformidade-XXXXXX";
    d_->raiz = mkdtemp(modelo);
    // A 64-bit computer and an administrator; the rest is the host's.
    gravaArquivo(d_->raiz / "machine.ini", "[system]\nwindows64=1\nadmin=1\n");
    fs::create_directories(d_->raiz / "drive_c" / "conformidade");
    d_->maquina = plat::Machine::open(d_->raiz);
}

Bancada::~Bancada() {
    for (const int pid : d_->filhos) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(d_->raiz, ec)) {
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(d_->raiz, ec);
}

const plat::Machine& Bancada::maquina() const {
    return d_->maquina;
}

std::string Bancada::area() const {
    return "C:\\conformidade";
}

std::string Bancada::raizDaMaquina() const {
    return d_->raiz.string();
}

void Bancada::escreve(const std::string& caminho, std::string_view conteudo) const {
    gravaArquivo(*d_->maquina.hostPath(caminho), conteudo);
}

std::optional<std::string> Bancada::le(const std::string& caminho) const {
    std::ifstream in(*d_->maquina.hostPath(caminho), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Bancada::somenteLeitura(const std::string& caminho) const {
    fs::permissions(*d_->maquina.hostPath(caminho), fs::perms::owner_read | fs::perms::group_read);
}

bool Bancada::copiaDoLadoDoPrograma(std::string_view nome, const std::string& destino) const {
    std::error_code ec;
    return fs::copy_file(programaProprio().parent_path() / nome, *d_->maquina.hostPath(destino),
                         fs::copy_options::overwrite_existing, ec);
}

bool restringeNucleos(unsigned quantos) {
    cpu_set_t atual;
    CPU_ZERO(&atual);
    if (sched_getaffinity(0, sizeof atual, &atual) != 0) return false;
    cpu_set_t novo;
    CPU_ZERO(&novo);
    unsigned escolhidos = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && escolhidos < quantos; ++cpu) {
        if (CPU_ISSET(cpu, &atual)) {
            CPU_SET(cpu, &novo);
            ++escolhidos;
        }
    }
    return escolhidos == quantos && sched_setaffinity(0, sizeof novo, &novo) == 0;
}

bool Bancada::wine() const {
    return false;
}

std::string Bancada::idioma() const {
    return "pt-BR";
}

bool Bancada::windows64Esperado() const {
    return true;
}

std::optional<bool> Bancada::administradorEsperado() const {
    return true;
}

std::string Bancada::nomeProprio() const {
    return fs::path(d_->programa).filename().string();
}

int Bancada::pidProprio() const {
    return static_cast<int>(getpid());
}

int Bancada::executaProprio(const std::vector<std::string>& argumentos) const {
    const int pid = inicia(programaProprio(), argumentos);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool Bancada::copiaPrograma(const std::string& caminho) const {
    const fs::path destino = *d_->maquina.hostPath(caminho);
    std::error_code ec;
    fs::copy_file(programaProprio(), destino, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

int Bancada::iniciaCopia(const std::string& caminho, const std::vector<std::string>& argumentos) {
    if (!copiaPrograma(caminho)) return -1;
    const int pid = inicia(*d_->maquina.hostPath(caminho), argumentos);
    if (pid > 0) d_->filhos.insert(pid);
    return pid;
}

bool Bancada::esperaFim(int pid) {
    if (!d_->filhos.erase(pid)) return false;
    return waitpid(pid, nullptr, 0) == pid;
}

// Start pending for a little over two seconds: the check point rises once
// a second meanwhile.
bool Bancada::instalaServico(std::string_view nome) {
    const std::string n(nome);
    gravaArquivo(d_->maquina.servicesDir() / (n + ".ini"),
                 "[service]\nstart=sleep 2.2; : > run/" + n + ".pronto; exec sleep 600\n" +
                     "ready=test -e run/" + n + ".pronto\n");
    return true;
}

void Bancada::removeServico(std::string_view nome) {
    const std::string n(nome);
    std::error_code ec;
    fs::remove(d_->maquina.servicesDir() / (n + ".ini"), ec);
    fs::remove(d_->maquina.runDir() / (n + ".pronto"), ec);
}

// The machine keeps one view of the registry, the program's own: a key of
// the 64-bit view has no place in it.
void Bancada::criaChave(bool vista64, const std::string& subChave) {
    if (vista64) return;
    fs::path pasta = d_->maquina.registryDir() / "HKEY_LOCAL_MACHINE";
    std::stringstream partes(subChave);
    for (std::string parte; std::getline(partes, parte, '\\');) pasta /= parte;
    fs::create_directories(pasta);
}

void Bancada::apagaChave(const std::string& subChave) {
    fs::path pasta = d_->maquina.registryDir() / "HKEY_LOCAL_MACHINE";
    std::stringstream partes(subChave);
    for (std::string parte; std::getline(partes, parte, '\\');) pasta /= parte;
    std::error_code ec;
    fs::remove_all(pasta, ec);
}

bool Bancada::seguraSemPartilharApagar(const std::string& /*caminho*/) {
    return false;
}

void Bancada::soltaArquivos() {}

void* Bancada::carregaBiblioteca(const std::string& caminho) {
    return dlopen(d_->maquina.hostPath(caminho)->c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* Bancada::funcao(void* biblioteca, const char* nome) {
    return dlsym(biblioteca, nome);
}

void Bancada::liberaBiblioteca(void* biblioteca) {
    dlclose(biblioteca);
}

}  // namespace conformidade
