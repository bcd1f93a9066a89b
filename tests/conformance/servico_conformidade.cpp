// A Windows service for the service case: it starts slowly, reporting start
// pending with a check point that rises, runs until told to stop, and stops
// through stop pending.
#include <windows.h>

namespace {

// The service's state lives in the one object the dispatcher's callbacks
// reach through their context argument.
struct Servico {
    SERVICE_STATUS_HANDLE handle = nullptr;
    HANDLE parar = nullptr;
    SERVICE_STATUS status{};

    void informa(DWORD estado, DWORD pontoDeControle, DWORD dica) {
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = estado;
        status.dwControlsAccepted = estado == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
        status.dwWin32ExitCode = NO_ERROR;
        status.dwCheckPoint = pontoDeControle;
        status.dwWaitHint = dica;
        SetServiceStatus(handle, &status);
    }
};

DWORD WINAPI controle(DWORD pedido, DWORD, LPVOID, LPVOID contexto) {
    auto* servico = static_cast<Servico*>(contexto);
    if (pedido == SERVICE_CONTROL_STOP) {
        servico->informa(SERVICE_STOP_PENDING, 1, 2000);
        SetEvent(servico->parar);
        return NO_ERROR;
    }
    return pedido == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI principal(DWORD argc, LPWSTR* argv) {
    Servico servico;
    servico.parar = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    servico.handle = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", controle, &servico);
    if (!servico.handle) return;
    for (DWORD ponto = 1; ponto <= 5; ++ponto) {
        servico.informa(SERVICE_START_PENDING, ponto, 2000);
        Sleep(300);
    }
    servico.informa(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(servico.parar, INFINITE);
    Sleep(300);
    servico.informa(SERVICE_STOPPED, 0, 0);
    CloseHandle(servico.parar);
}

}  // namespace

// The service manager starts it with its service name as the argument.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const SERVICE_TABLE_ENTRYW tabela[] = {{argv[1], principal}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(tabela) ? 0 : 1;
}
