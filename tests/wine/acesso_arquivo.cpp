// Prints the access list of a file as Windows' security descriptor text
// (SDDL), for the Wine test of the signing tool's secret key.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(argv[1], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return 1;
    }
    LPWSTR texto = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &texto, nullptr)) {
        return 1;
    }
    std::wprintf(L"%ls\n", texto);
    LocalFree(texto);
    LocalFree(sd);
    return 0;
}
