#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace plat {

namespace {

HKEY rootKey(std::string_view root) {
    if (equalsNoCase(root, "HKEY_LOCAL_MACHINE") || equalsNoCase(root, "HKLM")) {
        return HKEY_LOCAL_MACHINE;
    }
    if (equalsNoCase(root, "HKEY_CURRENT_USER") || equalsNoCase(root, "HKCU")) {
        return HKEY_CURRENT_USER;
    }
    if (equalsNoCase(root, "HKEY_CLASSES_ROOT") || equalsNoCase(root, "HKCR")) {
        return HKEY_CLASSES_ROOT;
    }
    if (equalsNoCase(root, "HKEY_USERS") || equalsNoCase(root, "HKU")) return HKEY_USERS;
    return nullptr;
}

// A key named from the root ("\SYSTEM\...") is the same key without the
// leading backslash; empty parts between backslashes count for nothing.
std::wstring subKeyPath(std::string_view subKey) {
    std::wstring out;
    std::string current;
    const auto flush = [&] {
        if (current.empty()) return;
        if (!out.empty()) out += L'\\';
        out += win::widen(current);
        current.clear();
    };
    for (const char c : subKey) {
        if (c == '\\') {
            flush();
        } else {
            current.push_back(c);
        }
    }
    flush();
    return out;
}

// The registry as the shipped program sees it: a 32-bit program on 64-bit
// Windows reads the 32-bit view (SOFTWARE goes to WOW6432Node), so every
// key is opened in that view, also by a 64-bit build.
LONG openKey(std::string_view root, std::string_view subKey, REGSAM access) {
    const HKEY base = rootKey(root);
    if (!base) return ERROR_INVALID_HANDLE;
    HKEY key = nullptr;
    const LONG rc =
        RegOpenKeyExW(base, subKeyPath(subKey).c_str(), 0, access | KEY_WOW64_32KEY, &key);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
}

}  // namespace

// A key that exists but refuses reading still exists.
bool Registry::keyExists(std::string_view root, std::string_view subKey) const {
    const LONG rc = openKey(root, subKey, KEY_QUERY_VALUE);
    SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED;
}

bool Registry::canOpen(std::string_view root, std::string_view subKey, bool write) const {
    const LONG rc = openKey(root, subKey, KEY_READ | (write ? KEY_WRITE : 0));
    SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
}

}  // namespace plat
