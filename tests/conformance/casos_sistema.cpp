// The system around the files: its error texts, services, registry, facts,
// regional settings, and the credentials library loaded as the program does.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "casos.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/sha256.h"
#include "platform/sysinfo.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace conformidade {

// Texts can only be compared where the system's language is known: the
// emulation speaks Brazilian Portuguese as Windows does; Wine in that
// language has its own (shorter) translations.
void textosDosErros(Bancada& b, Verificacao& v) {
    struct Texto {
        std::uint32_t codigo;
        const char* windows;
        const char* wine;
    };
    const Texto textos[] = {
        {plat::kErrorFileNotFound, "O sistema não pode encontrar o arquivo especificado.",
         "Arquivo não encontrado."},
        {plat::kErrorPathNotFound, "O sistema não pode encontrar o caminho especificado.",
         "Caminho não encontrado."},
        {plat::kErrorAccessDenied, "Acesso negado.", "Acesso negado."},
        {plat::kErrorSharingViolation,
         "O processo não pode acessar o arquivo porque ele está sendo usado por outro processo.",
         "Violação de compartilhamento."},
        {plat::kErrorDiskFull, "Não há espaço suficiente no disco.", nullptr},
        {plat::kErrorFileExists, "O arquivo existe.", "O arquivo já existe."},
        {plat::kErrorAlreadyExists, "Não é possível criar um arquivo já existente.",
         "O arquivo já existe."},
        {plat::kErrorServiceAlreadyRunning, "Uma instância do serviço já está em execução.",
         "O serviço já está rodando."},
        {plat::kErrorServiceDoesNotExist,
         "O serviço especificado não existe como serviço instalado.", "O serviço não existe."},
        {plat::kErrorServiceNotActive, "O serviço não foi iniciado.", "Serviço não ativo."},
    };
    const bool idiomaConhecido = b.idioma() == "pt-BR";
    if (!idiomaConhecido)
        v.pulaParte("textos conhecidos só em pt-BR; o sistema fala " + b.idioma());
    for (const auto& t : textos) {
        const std::string texto = plat::systemMessage(t.codigo);
        v.contexto(std::to_string(t.codigo));
        CONFERE(v, !texto.empty());
        CONFERE(v, texto == plat::trimBlanks(texto));  // no line break at the end
        const char* esperado = b.wine() ? t.wine : t.windows;
        if (idiomaConhecido && esperado) IGUAL(v, texto, esperado);
    }
    v.contexto({});
    IGUAL(v, plat::systemMessage(999999), "");
    // What the C library and std::filesystem report maps to the same codes.
    IGUAL(v, plat::systemCodeOf(std::make_error_code(std::errc::no_space_on_device)),
          std::uint32_t{plat::kErrorDiskFull});
    IGUAL(v, plat::systemCodeOf(std::make_error_code(std::errc::permission_denied)),
          std::uint32_t{plat::kErrorAccessDenied});
    IGUAL(v, plat::systemCodeOf(std::error_code{}), std::uint32_t{plat::kErrorSuccess});
}

// A service goes through its whole life as the service manager sees it.
void cicloDeUmServico(Bancada& b, Verificacao& v) {
    const std::string nome = "AtualizadorConformidade";
    const std::string chave = "SYSTEM\\CurrentControlSet\\Services\\" + nome;
    plat::MachineServices servicos(b.maquina());
    const plat::Registry registro(b.maquina());

    IGUAL(v, servicos.state(nome), int(plat::kServiceMissing));
    CONFERE(v, !servicos.requestStart(nome));
    IGUAL(v, plat::lastSystemError().code, plat::kErrorServiceDoesNotExist);
    CONFERE(v, !registro.keyExists("HKEY_LOCAL_MACHINE", chave));
    for (const char* invalido : {"", "a\\b", "a/b"}) {
        v.contexto(std::string("nome \"") + invalido + "\"");
        IGUAL(v, servicos.state(invalido), int(plat::kServiceMissing));
        CONFERE(v, !servicos.requestStart(invalido));
        IGUAL(v, plat::lastSystemError().code, plat::kErrorInvalidName);
        CONFERE(v, !servicos.requestStop(invalido));
        IGUAL(v, plat::lastSystemError().code, plat::kErrorInvalidName);
    }
    v.contexto({});

    if (!CONFERE(v, b.instalaServico(nome))) return;
    IGUAL(v, servicos.state(nome), int(plat::kServiceStopped));
    CONFERE(v, registro.keyExists("HKEY_LOCAL_MACHINE", chave));
    CONFERE(v, !servicos.requestStop(nome));
    IGUAL(v, plat::lastSystemError().code, plat::kErrorServiceNotActive);

    // Starting, the service reports progress by a check point that rises.
    CONFERE(v, servicos.requestStart(nome));
    std::vector<unsigned> pontos;
    const bool rodando = aguarda([&] {
        const auto status = servicos.query(nome);
        if (status.state == plat::kServiceStartPending &&
            (pontos.empty() || pontos.back() != status.checkPoint)) {
            pontos.push_back(status.checkPoint);
        }
        return status.state == plat::kServiceRunning;
    });
    CONFERE(v, rodando);
    CONFERE(v, pontos.size() >= 2);
    CONFERE(v, std::adjacent_find(pontos.begin(), pontos.end(), std::greater_equal<>()) ==
                   pontos.end());
    CONFERE(v, !servicos.requestStart(nome));
    IGUAL(v, plat::lastSystemError().code, plat::kErrorServiceAlreadyRunning);

    CONFERE(v, servicos.requestStop(nome));
    CONFERE(v, aguarda([&] { return servicos.state(nome) == plat::kServiceStopped; }));

    b.removeServico(nome);
    CONFERE(v, aguarda([&] { return servicos.state(nome) == plat::kServiceMissing; }));
    CONFERE(v, !registro.keyExists("HKEY_LOCAL_MACHINE", chave));
}

// The program is 32-bit: on 64-bit Windows it reads the 32-bit view of the
// registry, and a build for another width must read the same.
void registroNaVistaDoPrograma(Bancada& b, Verificacao& v) {
    const std::string base = "SOFTWARE\\AtualizadorConformidade";
    b.criaChave(false, base + "\\Vista32");
    b.criaChave(true, base + "\\Vista64");
    const plat::Registry registro(b.maquina());
    CONFERE(v, registro.keyExists("HKEY_LOCAL_MACHINE", base + "\\Vista32"));
    CONFERE(v, registro.keyExists("HKLM", "\\software\\atualizadorconformidade\\VISTA32"));
    CONFERE(v, registro.canOpen("HKEY_LOCAL_MACHINE", base + "\\Vista32", false));
    CONFERE(v, !registro.keyExists("HKEY_LOCAL_MACHINE", base + "\\Vista64"));
    CONFERE(v, !registro.keyExists("HKEY_LOCAL_MACHINE", base + "\\Nenhuma"));
    CONFERE(v, !registro.canOpen("HKEY_LOCAL_MACHINE", base + "\\Nenhuma", false));
    CONFERE(v, !registro.keyExists("HKEY_NENHUMA", base + "\\Vista32"));
    if (b.administradorEsperado() == true) {
        CONFERE(v, registro.canOpen("HKEY_LOCAL_MACHINE", base + "\\Vista32", true));
    }
    b.apagaChave(base);
}

void fatosDoComputador(Bancada& b, Verificacao& v) {
    const plat::SystemInfo sistema(b.maquina());
    const std::string nome = sistema.computerName();
    CONFERE(v, !nome.empty() && nome.size() <= 15);
    IGUAL(v, nome, plat::asciiUpper(nome));
    IGUAL(v, sistema.isWow64(), b.windows64Esperado());
    if (const auto administrador = b.administradorEsperado()) {
        IGUAL(v, sistema.isAdmin(), *administrador);
    } else {
        v.pulaParte("ser administrador depende da conta que roda a suíte");
    }
}

// The cores counted are the process's own: a child narrowed to one or two
// of them counts exactly those, whatever the machine has.
void nucleosDaAfinidade(Bancada& b, Verificacao& v) {
    const unsigned todos = plat::usableCores();
    CONFERE(v, todos >= 1);
    if (todos < 2) {
        v.naoSeAplica("este processo só pode rodar em um núcleo");
        return;
    }
    for (const int quantos : {1, 2}) {
        v.contexto(std::to_string(quantos) + " núcleo(s)");
        IGUAL(v, b.executaProprio({"--nucleos", std::to_string(quantos)}), quantos);
    }
    v.contexto({});
    // The parent keeps all of its own.
    IGUAL(v, plat::usableCores(), todos);
}

// The system's SHA-256 against the standard's own examples, one of them
// handed over in uneven pieces.
void somaSha256(Bancada&, Verificacao& v) {
    const auto hex = [](const std::optional<std::array<unsigned char, 32>>& d) {
        static const char* digitos = "0123456789abcdef";
        std::string t;
        if (!d) return t;
        for (const unsigned char c : *d) {
            t += digitos[c >> 4];
            t += digitos[c & 15];
        }
        return t;
    };
    {
        plat::Sha256 h;
        IGUAL(v, hex(h.finish()),
              std::string("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }
    {
        plat::Sha256 h;
        h.update("abc", 3);
        IGUAL(v, hex(h.finish()),
              std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
    {
        const std::string a(1000000, 'a');
        plat::Sha256 h;
        for (std::size_t feito = 0, passo = 1; feito < a.size();
             feito += passo, passo = passo * 3 + 1)
            h.update(a.data() + feito, std::min(passo, a.size() - feito));
        IGUAL(v, hex(h.finish()),
              std::string("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    }
}

void configuracoesRegionais(Bancada& b, Verificacao& v) {
    struct Regiao {
        const char* nome;
        plat::RegionalSettings esperado;
        const char* diferencaDoWine;
    };
    const Regiao regioes[] = {
        {"pt_BR", {"dd/MM/yyyy", "HH:mm:ss", ",", "."}, nullptr},
        {"en_US", {"M/d/yyyy", "h:mm:ss tt", ".", ","}, nullptr},
        {"de_DE",
         {"dd.MM.yyyy", "HH:mm:ss", ",", "."},
         "o Wine dá d.M.yyyy como data curta alemã, dos seus próprios dados"},
    };
    for (const auto& r : regioes) {
        v.contexto(r.nome);
        if (b.wine() && r.diferencaDoWine) {
            v.pulaParte(std::string(r.nome) + ": " + r.diferencaDoWine);
            continue;
        }
        const auto obtido = plat::regionalSettingsFor(r.nome);
        IGUAL(v, obtido.shortDate, r.esperado.shortDate);
        IGUAL(v, obtido.longTime, r.esperado.longTime);
        IGUAL(v, obtido.decimalSeparator, r.esperado.decimalSeparator);
        IGUAL(v, obtido.thousandSeparator, r.esperado.thousandSeparator);
    }
    v.contexto({});
    // A Brazilian computer: its own settings and the code page of its texts.
    if (b.idioma() == "pt-BR") {
        const plat::SystemInfo sistema(b.maquina());
        IGUAL(v, sistema.regional().shortDate, "dd/MM/yyyy");
        IGUAL(v, sistema.regional().decimalSeparator, ",");
        IGUAL(v, sistema.ansiCodePage(), 1252);
    }
}

// credix.dll finds credix.ini beside itself and hands out its five values,
// by name, as the program loads it.
void credixEntregaOsValores(Bancada& b, Verificacao& v) {
    const auto dll = b.em("credix.dll");
    if (!CONFERE(v, b.copiaDoLadoDoPrograma("credix.dll", dll))) return;
    b.escreve(b.em("credix.ini"),
              "[credix]\r\nnameDB=online\r\nuserNameDB=cliente\r\npassDB=s3gr3d0\r\n"
              "serverDB=127.0.0.1\r\nportDB=3307\r\n");
    void* biblioteca = b.carregaBiblioteca(dll);
    if (!CONFERE(v, biblioteca != nullptr)) return;
    using Funcao = int (*)(char*, int);
    const std::pair<const char*, std::string> valores[] = {{"nameDB", "online"},
                                                           {"userNameDB", "cliente"},
                                                           {"passDB", "s3gr3d0"},
                                                           {"serverDB", "127.0.0.1"},
                                                           {"portDB", "3307"}};
    for (const auto& [nome, valor] : valores) {
        v.contexto(nome);
        const auto funcao = reinterpret_cast<Funcao>(b.funcao(biblioteca, nome));
        if (!CONFERE(v, funcao != nullptr)) continue;
        char texto[64] = {};
        IGUAL(v, funcao(texto, sizeof texto), static_cast<int>(valor.size()));
        IGUAL(v, std::string(texto), valor);
    }
    v.contexto({});
    // A buffer too small gets the start of the value and its whole length.
    if (const auto servidor = reinterpret_cast<Funcao>(b.funcao(biblioteca, "serverDB"))) {
        char curto[4] = {};
        IGUAL(v, servidor(curto, sizeof curto), 9);
        IGUAL(v, std::string(curto), "127");
    }
    b.liberaBiblioteca(biblioteca);
}

}  // namespace conformidade
