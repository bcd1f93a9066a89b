/*
 * Converts between Qt text, UTF-8 and the system's native paths, and checks bare file names; the
 * path functions contain no platform test, since the native string's type picks the conversion at
 * compile time.
 */
#include "common/caminhos.h"

namespace {

// One of each pair is used, the one of the system's kind of path.
[[maybe_unused]] void comoNativo(const QString& texto, std::wstring& nativo) {
    nativo = texto.toStdWString();
}
[[maybe_unused]] void comoNativo(const QString& texto, std::string& nativo) {
    nativo = texto.toStdString();
}
[[maybe_unused]] QString deNativo(const std::wstring& nativo) {
    return QString::fromStdWString(nativo);
}
[[maybe_unused]] QString deNativo(const std::string& nativo) {
    return QString::fromStdString(nativo);
}

}  // namespace

std::string paraStd(const QString& texto) {
    return texto.toStdString();
}

QString deStd(const std::string& texto) {
    return QString::fromStdString(texto);
}

std::filesystem::path paraCaminho(const QString& texto) {
    std::filesystem::path::string_type nativo;
    // `nativo` is a wstring on Windows and a string elsewhere, which alone selects the overload.
    comoNativo(texto, nativo);
    return std::filesystem::path(std::move(nativo));
}

QString deCaminho(const std::filesystem::path& caminho) {
    return deNativo(caminho.native());
}

QString caminhoHost(const plat::Machine& maquina, const QString& caminhoWindows) {
    const auto host = maquina.hostPath(paraStd(caminhoWindows));
    return host ? deCaminho(*host) : QString();
}

bool nomeDeArquivoSimples(const QString& nome) {
    // The dot names are compared whole, so "a..b" passes while ".." fails; "..\x" already fails on
    // its separator, and "c:x" on its colon.
    return !nome.isEmpty() && !nome.contains(u'/') && !nome.contains(u'\\') &&
           !nome.contains(u':') && nome != u".."_s && nome != u"."_s;
}
