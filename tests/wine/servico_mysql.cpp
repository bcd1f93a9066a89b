// The MySQL57 service of the Wine computer: a Windows service that starts and
// stops the Linux MariaDB server, so the updater stops and starts its
// database server through Wine's own service manager and net.exe.
//
//   servico_mysql.exe NAME PORT PIDFILE PROGRAM [ARGS...]
//
// PORT is the server's TCP port on 127.0.0.1, PIDFILE the Windows path of the
// pid file the server writes (Z:\... under Wine), PROGRAM the Unix path of
// mariadbd, which Wine starts as a Linux program. The service reports RUNNING
// only once the server sends its greeting on PORT, and STOPPED only once the
// server's process is gone.
// winsock2.h brings windows.h after itself; the other way round would bring
// the old winsock.h.
#include <winsock2.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD kPasso = 250;            // ms between two looks at the server
constexpr DWORD kLimiteInicio = 180000;  // ms a start may take
constexpr DWORD kLimiteParada = 180000;  // ms a stop may take

struct Parametros {
    std::wstring nome;
    unsigned short porta = 0;
    std::wstring arquivoPid;
    std::wstring linhaComando;  // the Linux program and its arguments
};

// Quoted as CreateProcess splits a command line back into arguments.
std::wstring aspas(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (size_t i = 0; i < arg.size(); ++i) {
        size_t barras = 0;
        while (i < arg.size() && arg[i] == L'\\') ++barras, ++i;
        if (i == arg.size()) {
            out.append(barras * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(barras * 2 + 1, L'\\');
        } else {
            out.append(barras, L'\\');
        }
        out += arg[i];
    }
    return out + L"\"";
}

// The service manager hands ServiceMain only the name: the rest of the
// arguments come from the command line the service was registered with.
bool leParametros(Parametros& p) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return false;
    const bool ok = argc >= 5;
    if (ok) {
        p.nome = argv[1];
        p.porta = static_cast<unsigned short>(_wtoi(argv[2]));
        p.arquivoPid = argv[3];
        for (int i = 4; i < argc; ++i) {
            if (i > 4) p.linhaComando += L' ';
            p.linhaComando += aspas(argv[i]);
        }
    }
    LocalFree(argv);
    return ok && p.porta != 0;
}

// The server answers once it sends its greeting to a new connection.
bool servidorResponde(unsigned short porta) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    DWORD espera = 2000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&espera), sizeof espera);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool responde = false;
    if (connect(s, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco) == 0) {
        char saudacao[16];
        responde = recv(s, saudacao, sizeof saudacao, 0) >= 4;
    }
    closesocket(s);
    return responde;
}

// The pid the server wrote, 0 while there is none.
unsigned long pidDoServidor(const std::wstring& arquivo) {
    const HANDLE h = CreateFileW(arquivo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    char texto[32] = {};
    DWORD lidos = 0;
    ReadFile(h, texto, sizeof texto - 1, &lidos, nullptr);
    CloseHandle(h);
    return strtoul(texto, nullptr, 10);
}

// A Linux process is alive while /proc (drive Z: under Wine) shows it and it
// is not a zombie waiting for its parent.
bool processoVivo(unsigned long pid) {
    if (pid == 0) return false;
    const std::wstring stat = L"Z:\\proc\\" + std::to_wstring(pid) + L"\\stat";
    const HANDLE h = CreateFileW(stat.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char texto[256] = {};
    DWORD lidos = 0;
    ReadFile(h, texto, sizeof texto - 1, &lidos, nullptr);
    CloseHandle(h);
    const char* fim = strrchr(texto, ')');
    return !(fim && fim[1] == ' ' && fim[2] == 'Z');
}

bool iniciaLinux(const std::wstring& linha) {
    std::wstring mutavel = linha;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, mutavel.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &si, &pi)) {
        return false;
    }
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

struct Servico {
    Parametros p;
    SERVICE_STATUS_HANDLE handle = nullptr;
    HANDLE parar = nullptr;
    SERVICE_STATUS status{};
    DWORD ponto = 0;

    void informa(DWORD estado, DWORD erro = NO_ERROR, DWORD dica = 2000) {
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = estado;
        status.dwControlsAccepted = estado == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
        status.dwWin32ExitCode = erro == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = erro;
        const bool pendente = estado == SERVICE_START_PENDING || estado == SERVICE_STOP_PENDING;
        status.dwCheckPoint = pendente ? ++ponto : 0;
        status.dwWaitHint = pendente ? dica : 0;
        SetServiceStatus(handle, &status);
    }

    // Waits, reporting progress, until `pronto` holds; false after `limite`.
    template <class F>
    bool aguarda(DWORD estado, DWORD limite, F pronto) {
        for (DWORD passado = 0; passado < limite; passado += kPasso) {
            if (pronto()) return true;
            informa(estado);
            Sleep(kPasso);
        }
        return pronto();
    }

    void termina() {
        const unsigned long pid = pidDoServidor(p.arquivoPid);
        if (pid != 0) {
            iniciaLinux(L"/bin/kill -TERM " + std::to_wstring(pid));
        }
        aguarda(SERVICE_STOP_PENDING, kLimiteParada,
                [&] { return !processoVivo(pid) && !servidorResponde(p.porta); });
    }

    void executa() {
        informa(SERVICE_START_PENDING);
        if (servidorResponde(p.porta)) {  // another server holds the port
            informa(SERVICE_STOPPED, 2);
            return;
        }
        if (!iniciaLinux(p.linhaComando)) {
            informa(SERVICE_STOPPED, 3);
            return;
        }
        if (!aguarda(SERVICE_START_PENDING, kLimiteInicio,
                     [&] { return servidorResponde(p.porta); })) {
            termina();
            informa(SERVICE_STOPPED, 4);
            return;
        }
        informa(SERVICE_RUNNING);
        const unsigned long pid = pidDoServidor(p.arquivoPid);
        // A server that ends by itself leaves the service stopped, as on Windows.
        while (WaitForSingleObject(parar, 1000) == WAIT_TIMEOUT) {
            if (pid != 0 && !processoVivo(pid)) {
                informa(SERVICE_STOPPED, 5);
                return;
            }
        }
        informa(SERVICE_STOP_PENDING);
        termina();
        informa(SERVICE_STOPPED);
    }
};

DWORD WINAPI controle(DWORD pedido, DWORD, LPVOID, LPVOID contexto) {
    auto* servico = static_cast<Servico*>(contexto);
    if (pedido == SERVICE_CONTROL_STOP) {
        SetEvent(servico->parar);
        return NO_ERROR;
    }
    return pedido == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI principal(DWORD, LPWSTR*) {
    Servico servico;
    if (!leParametros(servico.p)) return;
    servico.parar = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    servico.handle = RegisterServiceCtrlHandlerExW(servico.p.nome.c_str(), controle, &servico);
    if (!servico.handle) return;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        servico.informa(SERVICE_STOPPED, 6);
        return;
    }
    servico.executa();
    WSACleanup();
    CloseHandle(servico.parar);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    const SERVICE_TABLE_ENTRYW tabela[] = {{argv[1], principal}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(tabela) ? 0 : 1;
}
