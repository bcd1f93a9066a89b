#pragma once

// An archive opened by libzip by its path. libzip takes the name as UTF-8 on
// every system (on Windows it makes the wide name itself), so the path's
// narrow form, the ANSI code page on Windows, is never what it gets.
#include <zip.h>

#include <filesystem>
#include <string>

namespace zipar {

inline zip_t* abreZip(const std::filesystem::path& caminho, int flags, int& codigo) {
    const std::u8string nome = caminho.u8string();
    return zip_open(std::string(nome.begin(), nome.end()).c_str(), flags, &codigo);
}

}  // namespace zipar
