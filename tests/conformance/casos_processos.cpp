// Processes and what they hold: a running program in the list and its file
// in use, a file held open, programs started by the shell, the named lock.
#include <algorithm>

#include "casos.h"
#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/named_lock.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/system_error.h"

namespace conformidade {

namespace {

bool listado(plat::Processes& processos, int pid, const std::string& nome) {
    const auto lista = processos.snapshot();
    return std::any_of(lista.begin(), lista.end(),
                       [&](const auto& p) { return p.pid == pid && p.exeName == nome; });
}

bool listadoPid(plat::Processes& processos, int pid) {
    const auto lista = processos.snapshot();
    return std::any_of(lista.begin(), lista.end(), [&](const auto& p) { return p.pid == pid; });
}

}  // namespace

// Windows refuses to delete or overwrite the program of a running process
// but lets it be renamed; the updater relies on both.
void programaEmExecucao(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    plat::HostProcesses processos;
    CONFERE(v, listado(processos, b.pidProprio(), b.nomeProprio()));

    const auto programa = b.em("Dorminhoco.exe"), renomeado = b.em("Dorminhoco_ant.exe");
    b.escreve(b.em("outro.exe"), "outro");
    const int pid = b.iniciaCopia(programa, {"--dorme"});
    if (!CONFERE(v, pid > 0)) return;
    CONFERE(v, aguarda([&] { return listado(processos, pid, "Dorminhoco.exe"); }));

    CONFERE(v, plat::fileInUse(*b.maquina().hostPath(programa)));
    CONFERE(v, !fs.deleteFile(programa));
    IGUAL(v, plat::lastSystemError().code, plat::kErrorAccessDenied);
    CONFERE(v, !fs.copyFile(b.em("outro.exe"), programa, false));
    IGUAL(v, plat::lastSystemError().code, plat::kErrorSharingViolation);
    CONFERE(v, fs.moveFile(programa, renomeado));
    CONFERE(v, plat::fileInUse(*b.maquina().hostPath(renomeado)));

    CONFERE(v, processos.terminate(pid));
    CONFERE(v, b.esperaFim(pid));
    CONFERE(v, aguarda([&] { return !listadoPid(processos, pid); }));
    CONFERE(v, !processos.terminate(pid));
    CONFERE(v, !plat::fileInUse(*b.maquina().hostPath(renomeado)));
    CONFERE(v, fs.deleteFile(renomeado));
}

// Most programs open files sharing reading and writing, not deleting: such a
// file can be neither deleted nor moved while it is open.
void arquivoAbertoSemPartilharApagar(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    const auto arquivo = b.em("aberto.log");
    b.escreve(arquivo, "log");
    if (!b.seguraSemPartilharApagar(arquivo)) {
        v.naoSeAplica(
            "a emulação não tem modos de partilha: seus arquivos em uso são programas em "
            "execução");
        return;
    }
    CONFERE(v, plat::fileInUse(*b.maquina().hostPath(arquivo)));
    CONFERE(v, !fs.deleteFile(arquivo));
    IGUAL(v, plat::lastSystemError().code, plat::kErrorSharingViolation);
    CONFERE(v, !fs.moveFile(arquivo, b.em("movido.log")));
    IGUAL(v, plat::lastSystemError().code, plat::kErrorSharingViolation);
    CONFERE(v, fs.copyFile(arquivo, b.em("copia.log"), true));  // reading is shared
    b.soltaArquivos();
    CONFERE(v, !plat::fileInUse(*b.maquina().hostPath(arquivo)));
    CONFERE(v, fs.moveFile(arquivo, b.em("movido.log")));
}

void execucaoPeloShell(Bancada& b, Verificacao& v) {
    plat::MachineServices servicos(b.maquina());
    plat::Shell shell(b.maquina(), servicos);
    constexpr int kOculto = 0, kNormal = 1;

    IGUAL(v, shell.runHidden("cmd.exe", "/c exit 7"), 7);
    IGUAL(v, shell.runHidden(b.em("nada.exe"), ""), -1);
    IGUAL(v, plat::lastSystemError().code, plat::kErrorFileNotFound);

    IGUAL(v, shell.execute(b.em("nada.exe"), "", kNormal), 2);
    b.escreve(b.em("dados.zzq"), "x");
    IGUAL(v, shell.execute(b.em("dados.zzq"), "", kNormal), 31);

    // A program started detached, with parameters that hold blanks.
    const auto marca = b.em("marca com espaco.txt"), marcador = b.em("Marcador.exe");
    const std::string parametros = "--marca \"" + b.raizDaMaquina() + "\" \"" + marca + "\"";
    if (!CONFERE(v, b.copiaPrograma(marcador))) return;
    CONFERE(v, shell.execute(marcador, parametros, kOculto) > 32);
    CONFERE(v, aguarda([&] { return b.le(marca).has_value(); }));
    IGUAL(v, b.le(marca).value_or(""), "marca");
}

void travaNomeadaEntreProcessos(Bancada& b, Verificacao& v) {
    const std::string nome = "AtualizadorConformidade";
    {
        const plat::NamedLock trava(b.maquina(), nome);
        CONFERE(v, trava.acquired());
        IGUAL(v, b.executaProprio({"--trava", b.raizDaMaquina(), nome}), 1);
        IGUAL(v, b.executaProprio({"--trava", b.raizDaMaquina(), nome + "2"}), 0);
    }
    IGUAL(v, b.executaProprio({"--trava", b.raizDaMaquina(), nome}), 0);
}

}  // namespace conformidade
