// The credentials library: hands the online database's connection values to
// the updater. They come from section [credix] of credix.ini beside the
// library, so no value is built into the program.
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/ini_profile.h"
#include "platform/module_path.h"

// The five functions are the library's whole interface, exported by name.
#if defined(_WIN32)
#define CREDIX_EXPORTA __declspec(dllexport)
#else
#define CREDIX_EXPORTA __attribute__((visibility("default")))
#endif

namespace {

std::filesystem::path arquivoIni() {
    const auto biblioteca = plat::moduleFileOf(reinterpret_cast<const void*>(&arquivoIni));
    if (biblioteca.empty()) return {};
    return biblioteca.parent_path() / "credix.ini";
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
CREDIX_EXPORTA int nameDB(char* destino, int tamanho) {
    return entrega("nameDB", destino, tamanho);
}
CREDIX_EXPORTA int userNameDB(char* destino, int tamanho) {
    return entrega("userNameDB", destino, tamanho);
}
CREDIX_EXPORTA int passDB(char* destino, int tamanho) {
    return entrega("passDB", destino, tamanho);
}
CREDIX_EXPORTA int serverDB(char* destino, int tamanho) {
    return entrega("serverDB", destino, tamanho);
}
CREDIX_EXPORTA int portDB(char* destino, int tamanho) {
    return entrega("portDB", destino, tamanho);
}
}
