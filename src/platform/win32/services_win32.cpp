#include "platform/services.h"
#include "platform/win32/wide.h"

namespace plat {

namespace {

// A service manager handle closed at the end of the call, keeping the error
// of the call that failed.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h) : h_(h) {}
    ~ScHandle() {
        if (!h_) return;
        const DWORD error = GetLastError();
        CloseServiceHandle(h_);
        SetLastError(error);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

// The service opened through the manager of this computer; both handles
// live as long as the object.
struct OpenedService {
    ScHandle manager;
    ScHandle service;
    OpenedService(std::string_view name, DWORD access)
        : manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)),
          service(manager ? OpenServiceW(manager.get(), win::widen(name).c_str(), access)
                          : nullptr) {}
};

}  // namespace

// The state as the service manager reports it (1 to 7); 0 when the manager,
// the service or its status cannot be had.
ServiceStatus MachineServices::query(std::string_view name) {
    ServiceStatus status;
    const OpenedService opened(name, SERVICE_QUERY_STATUS);
    if (!opened.service) return status;
    SERVICE_STATUS_PROCESS current{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(opened.service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<LPBYTE>(&current), sizeof current, &needed)) {
        return status;
    }
    status.state = static_cast<int>(current.dwCurrentState);
    status.checkPoint = current.dwCheckPoint;
    status.waitHintMs = current.dwWaitHint;
    return status;
}

bool MachineServices::requestStart(std::string_view name) {
    const OpenedService opened(name, SERVICE_START);
    return opened.service && StartServiceW(opened.service.get(), 0, nullptr);
}

bool MachineServices::requestStop(std::string_view name) {
    const OpenedService opened(name, SERVICE_STOP);
    SERVICE_STATUS status{};
    return opened.service && ControlService(opened.service.get(), SERVICE_CONTROL_STOP, &status);
}

}  // namespace plat
