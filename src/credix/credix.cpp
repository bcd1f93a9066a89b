// The credentials library: hands the online database's connection values to
// the updater. They come from section [credix] of credix.ini beside the
// library, so no value is built into the program.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/ini_profile.h"

namespace {

std::filesystem::path arquivoIni() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&arquivoIni), &info) == 0 || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path() / "credix.ini";
}

// Copies the value into the caller's buffer (cut to fit, always terminated)
// and returns its full length, as the Windows text functions do.
int entrega(const char* chave, char* destino, int tamanho) {
    const std::string valor = plat::profile::getString(arquivoIni(), "credix", chave, {}, 65001);
    if (destino && tamanho > 0) {
        const size_t n = std::min(valor.size(), static_cast<size_t>(tamanho - 1));
        std::memcpy(destino, valor.data(), n);
        destino[n] = '\0';
    }
    return static_cast<int>(valor.size());
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int nameDB(char* destino, int tamanho) {
    return entrega("nameDB", destino, tamanho);
}
__attribute__((visibility("default"))) int userNameDB(char* destino, int tamanho) {
    return entrega("userNameDB", destino, tamanho);
}
__attribute__((visibility("default"))) int passDB(char* destino, int tamanho) {
    return entrega("passDB", destino, tamanho);
}
__attribute__((visibility("default"))) int serverDB(char* destino, int tamanho) {
    return entrega("serverDB", destino, tamanho);
}
__attribute__((visibility("default"))) int portDB(char* destino, int tamanho) {
    return entrega("portDB", destino, tamanho);
}
}
