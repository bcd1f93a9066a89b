// The file system: what fails leaves everything as it was, with the code
// Windows gives; what works does what Windows does; pattern searches and
// Windows paths read the same on both halves.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <set>

#include "casos.h"
#include "platform/files.h"
#include "platform/positional_file.h"
#include "platform/system_error.h"

namespace conformidade {

namespace {

std::string conteudo(const Bancada& b, const std::string& caminho) {
    return b.le(caminho).value_or("<ausente>");
}

std::string junta(const std::set<std::string>& nomes) {
    std::string out;
    for (const auto& nome : nomes) out += (out.empty() ? "" : " ") + nome;
    return out;
}

}  // namespace

void falhasDeArquivoNaoMudamNada(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    const auto a = b.em("a.txt"), outro = b.em("b.txt"), ro = b.em("ro.txt");
    const auto pasta = b.em("pasta"), nada = b.em("nada.txt"), novo = b.em("novo.txt");
    const auto semPasta = b.em("semPasta\\x.txt");
    b.escreve(a, "A");
    b.escreve(outro, "B");
    b.escreve(ro, "R");
    b.somenteLeitura(ro);
    b.escreve(pasta + "\\dentro.txt", "D");

    struct Falha {
        const char* descricao;
        std::function<bool()> chamada;
        std::uint32_t codigo;
        const char* diferencaDoWine = nullptr;
    };
    const Falha falhas[] = {
        {"renomear sobre um arquivo", [&] { return fs.moveFile(a, outro); },
         plat::kErrorAlreadyExists},
        {"renomear sobre uma pasta", [&] { return fs.moveFile(a, pasta); },
         plat::kErrorAlreadyExists},
        {"renomear pasta sobre arquivo", [&] { return fs.moveFile(pasta, outro); },
         plat::kErrorAlreadyExists},
        {"renomear o que nao existe", [&] { return fs.moveFile(nada, novo); },
         plat::kErrorFileNotFound},
        {"renomear para pasta inexistente", [&] { return fs.moveFile(a, semPasta); },
         plat::kErrorPathNotFound},
        {"renomear fora do disco C:", [&] { return fs.moveFile("D:\\x.txt", novo); },
         plat::kErrorPathNotFound},
        {"copiar sem substituir", [&] { return fs.copyFile(a, outro, true); },
         plat::kErrorFileExists},
        {"copiar sobre somente leitura", [&] { return fs.copyFile(a, ro, false); },
         plat::kErrorAccessDenied,
         "o Wine, executado pelo root, grava sobre arquivos somente leitura"},
        {"copiar o que nao existe", [&] { return fs.copyFile(nada, novo, false); },
         plat::kErrorFileNotFound},
        {"copiar uma pasta", [&] { return fs.copyFile(pasta, novo, false); },
         plat::kErrorAccessDenied},
        {"copiar para pasta inexistente", [&] { return fs.copyFile(a, semPasta, false); },
         plat::kErrorPathNotFound},
        {"apagar o que nao existe", [&] { return fs.deleteFile(nada); }, plat::kErrorFileNotFound},
        {"apagar em pasta inexistente", [&] { return fs.deleteFile(semPasta); },
         plat::kErrorPathNotFound},
        {"apagar somente leitura", [&] { return fs.deleteFile(ro); }, plat::kErrorAccessDenied},
        {"apagar uma pasta", [&] { return fs.deleteFile(pasta); }, plat::kErrorAccessDenied},
        {"criar pasta onde ha arquivo", [&] { return fs.createDirectories(a); },
         plat::kErrorAlreadyExists},
        {"criar pasta abaixo de arquivo", [&] { return fs.createDirectories(a + "\\sub"); },
         plat::kErrorPathNotFound},
        {"apagar arvore inexistente", [&] { return fs.deleteTree(nada); },
         plat::kErrorFileNotFound},
    };
    for (const auto& f : falhas) {
        v.contexto(f.descricao);
        if (b.wine() && f.diferencaDoWine) {
            v.pulaParte(std::string(f.descricao) + ": " + f.diferencaDoWine);
            continue;
        }
        CONFERE(v, !f.chamada());
        const auto erro = plat::lastSystemError();
        IGUAL(v, erro.code, f.codigo);
        IGUAL(v, erro.message, plat::systemMessage(f.codigo));
    }
    v.contexto({});
    IGUAL(v, conteudo(b, a), "A");
    IGUAL(v, conteudo(b, outro), "B");
    IGUAL(v, conteudo(b, ro), "R");
    IGUAL(v, conteudo(b, pasta + "\\dentro.txt"), "D");
    CONFERE(v, !fs.fileExists(novo));
    CONFERE(v, !fs.directoryExists(b.em("semPasta")));
}

void operacoesDeArquivo(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    const auto a = b.em("a.txt"), outro = b.em("b.txt"), c = b.em("c.txt");
    b.escreve(a, "A");
    b.escreve(outro, "B");

    CONFERE(v, fs.copyFile(a, outro, false));
    IGUAL(v, conteudo(b, outro), "A");
    CONFERE(v, fs.copyFile(a, c, true));
    IGUAL(v, conteudo(b, c), "A");

    const auto funda = b.em("x\\y\\z");
    CONFERE(v, fs.createDirectories(funda));
    CONFERE(v, fs.directoryExists(funda));
    CONFERE(v, fs.createDirectories(funda));  // already there: nothing to do

    CONFERE(v, fs.moveFile(c, funda + "\\c.txt"));
    CONFERE(v, !fs.fileExists(c));
    IGUAL(v, conteudo(b, funda + "\\c.txt"), "A");
    CONFERE(v, fs.moveFile(b.em("x"), b.em("x2")));
    CONFERE(v, fs.fileExists(b.em("x2\\y\\z\\c.txt")));

    // A tree goes with its read-only files.
    b.somenteLeitura(b.em("x2\\y\\z\\c.txt"));
    CONFERE(v, fs.deleteTree(b.em("x2")));
    CONFERE(v, !fs.directoryExists(b.em("x2")));

    // Names are found without regard to case; a file is no folder and back.
    CONFERE(v, fs.fileExists(b.em("A.TXT")));
    CONFERE(v, !fs.directoryExists(a));
    CONFERE(v, !fs.fileExists(b.area()));
    CONFERE(v, fs.deleteFile(b.em("B.TXT")));
    CONFERE(v, !fs.fileExists(outro));
    CONFERE(v, fs.freeBytesC() > 0);
}

// The archive's workers read pieces of one file side by side and its writer
// fills a header in after the data: reads and writes at offsets, a new file
// that never replaces one, and the errno a failure reads as.
void leituraEEscritaPorPosicao(Bancada& b, Verificacao& v) {
    const auto hostDe = [&](const std::string& w) { return *b.maquina().hostPath(w); };
    const auto novo = hostDe(b.em("pos.bin")), existente = hostDe(b.em("ja.txt"));
    b.escreve(b.em("ja.txt"), "J");
    int erro = 0;
    const plat::FileHandle w = plat::createNewFile(novo, erro);
    CONFERE(v, w != plat::kNoFile);
    IGUAL(v, plat::writeAt(w, "....fim", 7, 0, erro), std::int64_t{7});
    IGUAL(v, plat::writeAt(w, "INI", 3, 1, erro), std::int64_t{3});
    IGUAL(v, plat::sizeOf(w, erro), std::int64_t{7});
    IGUAL(v, plat::closeFile(w), 0);
    IGUAL(v, conteudo(b, b.em("pos.bin")), ".INIfim");

    const plat::FileHandle r = plat::openForReading(novo, erro);
    CONFERE(v, r != plat::kNoFile);
    char lido[8] = {};
    IGUAL(v, plat::readAt(r, lido, 3, 4, erro), std::int64_t{3});
    IGUAL(v, std::string(lido, 3), "fim");
    IGUAL(v, plat::readAt(r, lido, 8, 7, erro), std::int64_t{0});  // at the end
    IGUAL(v, plat::closeFile(r), 0);

    erro = 0;
    IGUAL(v, plat::createNewFile(existente, erro), plat::kNoFile);
    IGUAL(v, erro, EEXIST);
    IGUAL(v, conteudo(b, b.em("ja.txt")), "J");
    erro = 0;
    IGUAL(v, plat::openForReading(hostDe(b.em("nada.bin")), erro), plat::kNoFile);
    IGUAL(v, erro, ENOENT);
}

void pesquisaPorPadrao(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    for (const char* nome : {"f.exe", "F2.EXE", "f.exee", "g.ex", "h.exe.txt", "semponto"}) {
        b.escreve(b.em(nome), "1");
    }
    b.escreve(b.em("r.exe"), "123");
    b.somenteLeitura(b.em("r.exe"));
    CONFERE(v, fs.createDirectories(b.em("d.exe")));

    using Nomes = std::set<std::string>;
    const Nomes todos = {"F2.EXE", "d.exe",     "f.exe", "f.exee",
                         "g.ex",   "h.exe.txt", "r.exe", "semponto"};
    const std::pair<const char*, Nomes> padroes[] = {
        // Windows also matches f.exee here, by its short name F~1.EXE.
        {"*.exe", {"F2.EXE", "d.exe", "f.exe", "r.exe"}},
        {"?.exe", {"d.exe", "f.exe", "r.exe"}},
        {"F*", {"F2.EXE", "f.exe", "f.exee"}},
        {"*.ex", {"g.ex"}},
        {"*.*", todos},
        {"*", todos},
        {"nada*", {}},
    };
    for (const auto& [padrao, esperados] : padroes) {
        v.contexto(padrao);
        Nomes achados;
        for (const auto& f : fs.find(b.em(padrao))) achados.insert(f.name);
        IGUAL(v, junta(achados), junta(esperados));
    }
    v.contexto({});

    const auto achados = fs.find(b.em("*.exe"));
    const auto de = [&](const char* nome) {
        return *std::find_if(achados.begin(), achados.end(),
                             [&](auto& f) { return f.name == nome; });
    };
    if (!CONFERE(v, achados.size() == 4)) return;
    CONFERE(v, de("d.exe").attributes & plat::kAttrDirectory);
    CONFERE(v, !(de("f.exe").attributes & (plat::kAttrDirectory | plat::kAttrReadOnly)));
    CONFERE(v, de("r.exe").attributes & plat::kAttrReadOnly);
    IGUAL(v, de("r.exe").size, std::int64_t{3});
    const auto idade = std::chrono::system_clock::now() - de("f.exe").modified;
    CONFERE(v, idade > -std::chrono::minutes(5) && idade < std::chrono::minutes(5));

    CONFERE(v, fs.find(b.em("nada\\*.exe")).empty());
    CONFERE(v, fs.find("semBarra").empty());
}

void caminhosDoWindows(Bancada& b, Verificacao& v) {
    const auto& m = b.maquina();
    const plat::FileSystem fs(m);
    b.escreve(b.em("Caixa.txt"), "c");
    CONFERE(v, m.valid());
    CONFERE(v, !m.hostPath("D:\\Caixa.txt"));
    CONFERE(v, !m.hostPath("Caixa.txt"));

    std::string barras = b.em("sub/../CAIXA.TXT");
    std::replace(barras.begin(), barras.end(), '\\', '/');
    const std::string minusculo = "c" + b.em(".\\caixa.txt").substr(1);
    for (const auto& caminho : {b.em("sub\\..\\CAIXA.TXT"), barras, minusculo}) {
        v.contexto(caminho);
        CONFERE(v, fs.fileExists(caminho));
    }
    v.contexto({});
    const auto host = m.hostPath(b.em("sub\\..\\Caixa.txt"));
    if (CONFERE(v, host.has_value())) IGUAL(v, m.windowsPathOf(*host), b.em("Caixa.txt"));

    // A server of a Unix computer (the database server under Wine) names its
    // files by Unix paths: the root of that file system is drive Z:.
    if (b.wine() || m.driveC() != std::filesystem::path("C:\\")) {
        IGUAL(v, m.windowsPathOf(std::filesystem::path("/usr/share")),
              std::string("Z:\\usr\\share"));
    } else {
        v.pulaParte("um caminho Unix só existe no Wine");
    }

    // The suite's libraries are 32-bit: on 64-bit Windows the system folder
    // they are installed to is SysWOW64, whatever the updater's own build.
    if (b.windows64Esperado()) {
        const std::string nome = "conformidade_" + std::to_string(b.pidProprio()) + ".dll";
        b.escreve("C:\\Windows\\SysWOW64\\" + nome, "32");
        CONFERE(v, fs.fileExists("C:\\Windows\\System32\\" + nome));
        CONFERE(v, fs.deleteFile("c:\\windows\\system32\\" + nome));
        CONFERE(v, !b.le("C:\\Windows\\SysWOW64\\" + nome));
    }
}

}  // namespace conformidade
