// The bench on Windows: a folder of drive C: under the user's temporary
// folder, and the system's own API for what the cases arrange.
#include <windows.h>

#include <map>
#include <vector>

#include "bancada.h"
#include "platform/files.h"
#include "platform/win32/wide.h"

namespace conformidade {

namespace fs = std::filesystem;
using plat::win::narrow;
using plat::win::widen;

struct Bancada::Dados {
    std::string programa;
    std::wstring pasta;  // the area, without a final backslash
    plat::Machine maquina;
    std::map<int, PROCESS_INFORMATION> filhos;
    std::vector<HANDLE> abertos;
};

namespace {

std::wstring programaProprio() {
    std::wstring nome(32768, L'\0');
    nome.resize(GetModuleFileNameW(nullptr, nome.data(), static_cast<DWORD>(nome.size())));
    return nome;
}

std::wstring pastaDe(const std::wstring& arquivo) {
    return arquivo.substr(0, arquivo.find_last_of(L"\\/"));
}

// Quoted as the C runtime splits a command line: backslashes count only
// before a quote, where they are doubled ("C:\\" as "C:\\\\").
std::wstring argumentoCitado(const std::wstring& argumento) {
    std::wstring out = L"\"";
    size_t barras = 0;
    for (const wchar_t c : argumento) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        out.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
        barras = 0;
        out.push_back(c);
    }
    out.append(barras * 2, L'\\');
    return out + L"\"";
}

std::wstring linhaDeComando(const std::wstring& programa,
                            const std::vector<std::string>& argumentos) {
    std::wstring linha = argumentoCitado(programa);
    for (const auto& a : argumentos) linha += L" " + argumentoCitado(widen(a));
    return linha;
}

bool inicia(const std::wstring& programa, const std::vector<std::string>& argumentos,
            PROCESS_INFORMATION& processo) {
    std::wstring linha = linhaDeComando(programa, argumentos);
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    return CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &inicio, &processo);
}

// The view of the registry asked for.
REGSAM vista(bool vista64) {
    return vista64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

}  // namespace

Bancada::Bancada(std::string programa) : d_(std::make_unique<Dados>()) {
    d_->programa = std::move(programa);
    wchar_t temporaria[MAX_PATH + 1] = {};
    std::wstring base(temporaria, GetTempPathW(MAX_PATH + 1, temporaria));
    if (base.size() < 2 || (base[0] != L'C' && base[0] != L'c') || base[1] != L':') base = L"C:\\";
    if (base.back() != L'\\') base += L'\\';
    d_->pasta = base + L"conformidade-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(d_->pasta.c_str(), nullptr);
    d_->maquina = plat::Machine::discover(programaProprio());
}

Bancada::~Bancada() {
    soltaArquivos();
    for (auto& [pid, processo] : d_->filhos) {
        TerminateProcess(processo.hProcess, 1);
        WaitForSingleObject(processo.hProcess, 5000);
        CloseHandle(processo.hProcess);
        CloseHandle(processo.hThread);
    }
    plat::FileSystem(d_->maquina).deleteTree(narrow(d_->pasta));
}

const plat::Machine& Bancada::maquina() const {
    return d_->maquina;
}

std::string Bancada::area() const {
    return narrow(d_->pasta);
}

// Any text names the computer on Windows; one without a final backslash
// can be quoted plainly on a command line.
std::string Bancada::raizDaMaquina() const {
    return "C:";
}

void Bancada::escreve(const std::string& caminho, std::string_view conteudo) const {
    const std::wstring arquivo = widen(caminho);
    // Its folders first, from the area down.
    for (size_t corte = arquivo.find(L'\\', d_->pasta.size() + 1); corte != std::wstring::npos;
         corte = arquivo.find(L'\\', corte + 1)) {
        CreateDirectoryW(arquivo.substr(0, corte).c_str(), nullptr);
    }
    const plat::win::Handle h(CreateFileW(arquivo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD escritos = 0;
    WriteFile(h.get(), conteudo.data(), static_cast<DWORD>(conteudo.size()), &escritos, nullptr);
}

std::optional<std::string> Bancada::le(const std::string& caminho) const {
    const plat::win::Handle h(CreateFileW(widen(caminho).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) return std::nullopt;
    std::string conteudo;
    char bloco[4096];
    DWORD lidos = 0;
    while (ReadFile(h.get(), bloco, sizeof bloco, &lidos, nullptr) && lidos > 0) {
        conteudo.append(bloco, lidos);
    }
    return conteudo;
}

void Bancada::somenteLeitura(const std::string& caminho) const {
    SetFileAttributesW(widen(caminho).c_str(), FILE_ATTRIBUTE_READONLY);
}

bool Bancada::copiaDoLadoDoPrograma(std::string_view nome, const std::string& destino) const {
    const std::wstring origem = pastaDe(programaProprio()) + L"\\" + widen(nome);
    return CopyFileW(origem.c_str(), widen(destino).c_str(), FALSE);
}

bool restringeNucleos(unsigned quantos) {
    DWORD_PTR processo = 0, sistema = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processo, &sistema)) return false;
    DWORD_PTR novo = 0;
    unsigned escolhidos = 0;
    for (DWORD_PTR bit = 1; bit != 0 && escolhidos < quantos; bit <<= 1) {
        if (processo & bit) {
            novo |= bit;
            ++escolhidos;
        }
    }
    return escolhidos == quantos && SetProcessAffinityMask(GetCurrentProcess(), novo);
}

bool Bancada::wine() const {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string Bancada::idioma() const {
    wchar_t nome[LOCALE_NAME_MAX_LENGTH] = {};
    if (!LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), nome,
                          LOCALE_NAME_MAX_LENGTH, 0)) {
        return {};
    }
    return narrow(nome);
}

// 64-bit Windows, whether the program is 32-bit (the shipped one, a WOW64
// program) or 64-bit (which runs on 64-bit Windows only).
bool Bancada::windows64Esperado() const {
    SYSTEM_INFO nativo{};
    GetNativeSystemInfo(&nativo);
    return nativo.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL;
}

// Wine gives every program an administrator's token.
std::optional<bool> Bancada::administradorEsperado() const {
    if (wine()) return true;
    return std::nullopt;
}

std::string Bancada::nomeProprio() const {
    const std::wstring programa = programaProprio();
    return narrow(programa.substr(programa.find_last_of(L"\\/") + 1));
}

int Bancada::pidProprio() const {
    return static_cast<int>(GetCurrentProcessId());
}

int Bancada::executaProprio(const std::vector<std::string>& argumentos) const {
    PROCESS_INFORMATION processo{};
    if (!inicia(programaProprio(), argumentos, processo)) return -1;
    WaitForSingleObject(processo.hProcess, 60000);
    DWORD codigo = 0;
    GetExitCodeProcess(processo.hProcess, &codigo);
    CloseHandle(processo.hProcess);
    CloseHandle(processo.hThread);
    return static_cast<int>(codigo);
}

bool Bancada::copiaPrograma(const std::string& caminho) const {
    return CopyFileW(programaProprio().c_str(), widen(caminho).c_str(), FALSE);
}

int Bancada::iniciaCopia(const std::string& caminho, const std::vector<std::string>& argumentos) {
    if (!copiaPrograma(caminho)) return -1;
    PROCESS_INFORMATION processo{};
    if (!inicia(widen(caminho), argumentos, processo)) return -1;
    const int pid = static_cast<int>(processo.dwProcessId);
    d_->filhos[pid] = processo;
    return pid;
}

bool Bancada::esperaFim(int pid) {
    const auto it = d_->filhos.find(pid);
    if (it == d_->filhos.end()) return false;
    const bool terminou = WaitForSingleObject(it->second.hProcess, 10000) == WAIT_OBJECT_0;
    CloseHandle(it->second.hProcess);
    CloseHandle(it->second.hThread);
    d_->filhos.erase(it);
    return terminou;
}

bool Bancada::instalaServico(std::string_view nome) {
    removeServico(nome);
    const SC_HANDLE gerente = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!gerente) return false;
    const std::wstring n = widen(nome);
    const std::wstring binario =
        L"\"" + pastaDe(programaProprio()) + L"\\servico_conformidade.exe\" " + n;
    const SC_HANDLE servico =
        CreateServiceW(gerente, n.c_str(), n.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                       SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binario.c_str(), nullptr,
                       nullptr, nullptr, nullptr, nullptr);
    if (servico) CloseServiceHandle(servico);
    CloseServiceHandle(gerente);
    return servico != nullptr;
}

void Bancada::removeServico(std::string_view nome) {
    const SC_HANDLE gerente = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!gerente) return;
    const SC_HANDLE servico =
        OpenServiceW(gerente, widen(nome).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (servico) {
        SERVICE_STATUS status{};
        ControlService(servico, SERVICE_CONTROL_STOP, &status);
        DeleteService(servico);
        CloseServiceHandle(servico);
    }
    CloseServiceHandle(gerente);
}

void Bancada::criaChave(bool vista64, const std::string& subChave) {
    HKEY chave = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(subChave).c_str(), 0, nullptr, 0,
                        KEY_WRITE | vista(vista64), nullptr, &chave, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const wchar_t valor[] = L"conformidade";
    RegSetValueExW(chave, L"marca", 0, REG_SZ, reinterpret_cast<const BYTE*>(valor), sizeof valor);
    RegCloseKey(chave);
}

void Bancada::apagaChave(const std::string& subChave) {
    const std::wstring nome = widen(subChave);
    for (const bool vista64 : {false, true}) {
        HKEY chave = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, nome.c_str(), 0, KEY_ALL_ACCESS | vista(vista64),
                          &chave) != ERROR_SUCCESS) {
            continue;
        }
        RegDeleteTreeW(chave, nullptr);
        RegCloseKey(chave);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, nome.c_str(), vista(vista64), 0);
    }
}

bool Bancada::seguraSemPartilharApagar(const std::string& caminho) {
    const HANDLE h =
        CreateFileW(widen(caminho).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    d_->abertos.push_back(h);
    return true;
}

void Bancada::soltaArquivos() {
    for (const HANDLE h : d_->abertos) CloseHandle(h);
    d_->abertos.clear();
}

void* Bancada::carregaBiblioteca(const std::string& caminho) {
    return LoadLibraryW(widen(caminho).c_str());
}

void* Bancada::funcao(void* biblioteca, const char* nome) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(biblioteca), nome));
}

void Bancada::liberaBiblioteca(void* biblioteca) {
    FreeLibrary(static_cast<HMODULE>(biblioteca));
}

}  // namespace conformidade
