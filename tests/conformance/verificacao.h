#pragma once

// A small runner for the platform's conformance cases: no Qt and no
// framework, so that the same cases build for the emulation and for Windows.
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

namespace conformidade {

// What one case found: failed checks are printed where they happen, a case
// that does not apply here says why and stops.
class Verificacao {
public:
    bool confere(bool ok, const char* texto, const char* arquivo, int linha) {
        if (!ok) falha(std::string(texto), arquivo, linha);
        return ok;
    }

    template <typename A, typename B>
    bool igual(const A& obtido, const B& esperado, const char* texto, const char* arquivo,
               int linha) {
        if (obtido == esperado) return true;
        std::ostringstream s;
        s << texto << ": obtido [" << obtido << "], esperado [" << esperado << "]";
        falha(s.str(), arquivo, linha);
        return false;
    }

    // The whole case does not apply on this system.
    void naoSeAplica(std::string_view motivo) {
        pulado_ = true;
        std::printf("    pulado: %.*s\n", static_cast<int>(motivo.size()), motivo.data());
    }

    // One check of the case does not apply; the rest still counts.
    void pulaParte(std::string_view motivo) {
        std::printf("    pulado em parte: %.*s\n", static_cast<int>(motivo.size()), motivo.data());
    }

    // A note that goes with the next failures (the row of a table).
    void contexto(std::string texto) { contexto_ = std::move(texto); }

    int falhas() const { return falhas_; }
    bool pulado() const { return pulado_; }

private:
    void falha(const std::string& texto, const char* arquivo, int linha) {
        ++falhas_;
        std::printf("    FALHA %s:%d: %s%s%s\n", arquivo, linha, texto.c_str(),
                    contexto_.empty() ? "" : " | ", contexto_.c_str());
    }

    int falhas_ = 0;
    bool pulado_ = false;
    std::string contexto_;
};

}  // namespace conformidade

#define CONFERE(v, condicao) (v).confere(static_cast<bool>(condicao), #condicao, __FILE__, __LINE__)
#define IGUAL(v, obtido, esperado) \
    (v).igual((obtido), (esperado), #obtido " == " #esperado, __FILE__, __LINE__)
