#include <filesystem>
#include <string>

#include "platform/in_use.h"

namespace plat {

namespace fs = std::filesystem;

bool fileInUse(const fs::path& host) {
    std::error_code ec;
    const fs::path alvo = fs::weakly_canonical(host, ec);
    for (const auto& dir : fs::directory_iterator("/proc", ec)) {
        const std::string nome = dir.path().filename().string();
        if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code erro;
        fs::path exe = fs::read_symlink(dir.path() / "exe", erro);
        if (erro) continue;
        std::string texto = exe.string();
        // A program whose file was renamed still runs from the new name.
        const std::string removido = " (deleted)";
        if (texto.size() > removido.size() && texto.ends_with(removido)) continue;
        if (fs::path(texto) == alvo) return true;
    }
    return false;
}

}  // namespace plat
