// Names outside the ANSI code page (a customer's folders in Greek, an emoji
// in a report's name): every file service keeps them exactly, in the name on
// disk and in the names it hands back. The bench writes and reads through
// the system's own wide-character calls, so a name the platform had squeezed
// through the code page ("?????") would not be found there.
#include <cerrno>
#include <set>

#include "casos.h"
#include "platform/files.h"
#include "platform/ini_profile.h"
#include "platform/positional_file.h"
#include "platform/unicode_path.h"

namespace conformidade {

namespace {

// None of them fits cp1252: the last mixes letters it has ("ç", "€") with
// letters it lacks.
const char* const kNomes[] = {
    "Πελάτες.txt", "Αναφορά 😀.fr3", "📁", "日本語の帳票.txt", "Кириллица ção €.txt",
};

std::set<std::string> nomesEm(const plat::FileSystem& fs, const std::string& pasta) {
    std::set<std::string> nomes;
    for (const auto& f : fs.find(pasta + "\\*")) nomes.insert(f.name);
    return nomes;
}

std::string junta(const std::set<std::string>& nomes) {
    std::string out;
    for (const auto& nome : nomes) out += (out.empty() ? "" : " | ") + nome;
    return out;
}

std::string leComOpenFile(const std::filesystem::path& host) {
    std::FILE* f = plat::openFile(host, "rb");
    if (!f) return "<não abriu>";
    std::string conteudo;
    char bloco[256];
    for (size_t n; (n = std::fread(bloco, 1, sizeof bloco, f)) > 0;) conteudo.append(bloco, n);
    std::fclose(f);
    return conteudo;
}

}  // namespace

void nomesForaDoCodePage(Bancada& b, Verificacao& v) {
    const auto& m = b.maquina();
    const plat::FileSystem fs(m);
    std::set<std::string> esperados;
    for (const std::string nome : kNomes) {
        v.contexto(nome);
        const std::string caminho = b.em(nome);
        const std::string conteudo = "conteúdo de " + nome;
        const auto host = m.hostPath(caminho);
        if (!CONFERE(v, host.has_value())) continue;

        // Written by the platform, found by the system under the same name.
        std::FILE* f = plat::openFile(*host, "wb");
        if (!CONFERE(v, f != nullptr)) continue;
        CONFERE(v, std::fwrite(conteudo.data(), 1, conteudo.size(), f) == conteudo.size());
        CONFERE(v, std::fclose(f) == 0);
        IGUAL(v, b.le(caminho).value_or("<ausente>"), conteudo);
        esperados.insert(nome);

        // Read back by every reader of the platform.
        IGUAL(v, leComOpenFile(*host), conteudo);
        int erro = 0;
        const plat::FileHandle h = plat::openForReading(*host, erro);
        if (CONFERE(v, h != plat::kNoFile)) {
            std::string lido(conteudo.size(), '\0');
            IGUAL(v, plat::readAll(h, lido.data(), lido.size(), 0), 0);
            IGUAL(v, lido, conteudo);
            plat::closeFile(h);
        }
        CONFERE(v, fs.fileExists(caminho));

        // The names handed back are the names given.
        IGUAL(v, m.windowsPathOf(*host), caminho);
        IGUAL(v, plat::utf8Of(host->filename()), nome);
        IGUAL(v, plat::utf8Of(plat::pathFromUtf8(nome)), nome);
        CONFERE(v, plat::pathFromUtf8(plat::utf8Of(*host)) == *host);
        CONFERE(v, *host == host->parent_path() / plat::pathFromUtf8(nome));
    }
    v.contexto({});
    IGUAL(v, junta(nomesEm(fs, b.area())), junta(esperados));

    // In a pattern "?" stands for one letter, however many bytes its UTF-8 has.
    const struct {
        const char* padrao;
        const char* achados;
    } kPadroes[] = {
        {"Πελ?τες.txt", "Πελάτες.txt"},        {"??", "📁"},
        {"*😀.fr3", "Αναφορά 😀.fr3"},           {"日本語の??.txt", "日本語の帳票.txt"},
        {"*ção ?.txt", "Кириллица ção €.txt"},
    };
    for (const auto& [padrao, achados] : kPadroes) {
        v.contexto(padrao);
        std::set<std::string> nomes;
        for (const auto& f : fs.find(b.em(padrao))) nomes.insert(f.name);
        IGUAL(v, junta(nomes), std::string(achados));
    }
    v.contexto({});

    // The profile functions read and write such a file by its name.
    const std::string ini = b.em("Ρυθμίσεις 🛠.ini");
    const auto hostIni = m.hostPath(ini);
    if (CONFERE(v, hostIni.has_value())) {
        CONFERE(v, plat::profile::writeString(*hostIni, "Πελάτης", "Όνομα", "Ελένη", 65001));
        IGUAL(v, plat::profile::getString(*hostIni, "Πελάτης", "Όνομα", {}, 65001), "Ελένη");
        CONFERE(v, b.le(ini).value_or("").find("Ελένη") != std::string::npos);
    }

    // A missing folder is the system's refusal, not a file of another name.
    errno = 0;
    const auto semPasta = m.hostPath(b.em("Ανύπαρκτος φάκελος\\📄.txt"));
    CONFERE(v, semPasta && plat::openFile(*semPasta, "wb") == nullptr);
    IGUAL(v, errno, ENOENT);
}

// A customer's folder tree named outside the code page is created, copied,
// moved and removed whole, and its relative names read the same with '/'.
void arvoreForaDoCodePage(Bancada& b, Verificacao& v) {
    const auto& m = b.maquina();
    const plat::FileSystem fs(m);
    const std::string pasta = b.em("Πελάτες 😀\\Αναφορές 📁");
    const std::string arquivo = pasta + "\\Σύνοψη 🧾.fr3";
    CONFERE(v, fs.createDirectories(pasta));
    CONFERE(v, fs.directoryExists(pasta));
    b.escreve(arquivo, "σύνοψη");
    CONFERE(v, fs.copyFile(arquivo, pasta + "\\Αντίγραφο 🧾.fr3", true));
    IGUAL(v, b.le(pasta + "\\Αντίγραφο 🧾.fr3").value_or("<ausente>"), "σύνοψη");
    CONFERE(v, fs.moveFile(b.em("Πελάτες 😀"), b.em("Клиенты 🗂")));
    IGUAL(v, junta(nomesEm(fs, b.em("Клиенты 🗂\\Αναφορές 📁"))),
          junta({"Αντίγραφο 🧾.fr3", "Σύνοψη 🧾.fr3"}));
    IGUAL(v,
          b.le(b.em("Клиенты 🗂\\Αναφορές 📁\\Σύνοψη 🧾.fr3"))
              .value_or("<ausente>"),
          "σύνοψη");

    const auto raiz = m.hostPath(b.area());
    const auto dentro =
        m.hostPath(b.em("Клиенты 🗂\\Αναφορές 📁\\Σύνοψη 🧾.fr3"));
    if (CONFERE(v, raiz && dentro)) {
        IGUAL(v, plat::genericUtf8Of(dentro->lexically_relative(*raiz)),
              "Клиенты 🗂/Αναφορές 📁/Σύνοψη 🧾.fr3");
    }
    CONFERE(v, fs.deleteTree(b.em("Клиенты 🗂")));
    CONFERE(v, !fs.directoryExists(b.em("Клиенты 🗂")));
    IGUAL(v, nomesEm(fs, b.area()).size(), 0u);
}

}  // namespace conformidade
