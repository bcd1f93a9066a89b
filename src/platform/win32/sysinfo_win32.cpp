#include <windows.h>
// After windows.h, which it needs.
#include <wininet.h>

#include <vector>

#include "platform/sysinfo.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace plat {

namespace {

// Membership is what counts: a group present but only for deny (the filtered
// token of an administrator under UAC) still holds the SID.
bool tokenHoldsAdministrators() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return false;
        }
    }
    const win::Handle guard(token);
    // Sized by the system: a token with many groups does not fit a fixed buffer.
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        return false;
    }
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    bool found = false;
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i) {
        found = EqualSid(groups->Groups[i].Sid, administrators);
    }
    FreeSid(administrators);
    return found;
}

std::string localeText(const wchar_t* locale, LCTYPE type) {
    wchar_t buffer[128] = {};
    const int n = GetLocaleInfoEx(locale, type, buffer, static_cast<int>(std::size(buffer)));
    return n > 1 ? win::narrow(std::wstring_view(buffer, static_cast<size_t>(n - 1)))
                 : std::string();
}

// Missing values keep the defaults (pt_BR), as for an unknown locale.
RegionalSettings settingsOf(const wchar_t* locale) {
    RegionalSettings r;
    const auto take = [&](std::string& field, LCTYPE type) {
        std::string value = localeText(locale, type);
        if (!value.empty()) field = std::move(value);
    };
    take(r.shortDate, LOCALE_SSHORTDATE);
    take(r.longTime, LOCALE_STIMEFORMAT);
    take(r.decimalSeparator, LOCALE_SDECIMAL);
    take(r.thousandSeparator, LOCALE_STHOUSAND);
    return r;
}

}  // namespace

std::string hostName() {
    wchar_t buffer[256] = {};
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (!GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) return {};
    return win::narrow(std::wstring_view(buffer, size));
}

bool hostUserIsRoot() {
    return tokenHoldsAdministrators();
}

bool hostHasDefaultRoute() {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0);
}

// The process's mask covers one processor group. A process whose threads
// run in several groups (more than 64 logical CPUs, where the system spreads
// it) has no single mask and gets zero: there every active CPU of every
// group counts, as its new threads may run on any of them.
unsigned usableCores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all > 0 ? static_cast<unsigned>(all) : 1;
}

// "pt_BR" and "pt-BR" name the same locale.
RegionalSettings regionalSettingsFor(std::string_view localeName) {
    std::string name(trimBlanks(localeName));
    for (auto& c : name) {
        if (c == '_') c = '-';
    }
    const std::wstring wide = win::widen(name);
    if (wide.empty() || !IsValidLocaleName(wide.c_str())) return {};
    return settingsOf(wide.c_str());
}

// The NetBIOS name, at most 15 characters; empty when the call fails.
std::string SystemInfo::computerName() const {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (!GetComputerNameW(buffer, &size)) return {};
    return win::narrow(std::wstring_view(buffer, size));
}

bool SystemInfo::isAdmin() const {
    return tokenHoldsAdministrators();
}

bool SystemInfo::internetConnected() const {
    return hostHasDefaultRoute();
}

RegionalSettings SystemInfo::regional() const {
    return settingsOf(LOCALE_NAME_USER_DEFAULT);
}

int SystemInfo::ansiCodePage() const {
    return static_cast<int>(GetACP());
}

}  // namespace plat
