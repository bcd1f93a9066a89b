// Writes and renames that wait for the disk: the same results as the plain
// calls, on both halves, and a failure that leaves everything as it was.
#include <cerrno>
#include <string>

#include "casos.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/processes.h"

namespace conformidade {

void gravacaoDuravel(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    const auto hostDe = [&](const std::string& w) { return *b.maquina().hostPath(w); };
    const std::string registro = b.em("registro.json");

    // A new file, then a second write over it: the whole new text, no temporary left.
    const std::string primeiro = "{\"passo\": 1}";
    IGUAL(v, plat::writeFileDurably(hostDe(registro), primeiro.data(), primeiro.size()), 0);
    IGUAL(v, b.le(registro).value_or("<ausente>"), primeiro);
    const std::string segundo(100000, 'x');
    IGUAL(v, plat::writeFileDurably(hostDe(registro), segundo.data(), segundo.size()), 0);
    IGUAL(v, b.le(registro).value_or("<ausente>"), segundo);
    CONFERE(v, !fs.fileExists(registro + ".gravando"));

    // A temporary left by a write that was cut does not stop the next one.
    b.escreve(registro + ".gravando", "cortado");
    IGUAL(v, plat::writeFileDurably(hostDe(registro), primeiro.data(), primeiro.size()), 0);
    IGUAL(v, b.le(registro).value_or("<ausente>"), primeiro);
    CONFERE(v, !fs.fileExists(registro + ".gravando"));

    // Into a folder that does not exist: nothing made anywhere.
    const std::string semPasta = b.em("semPasta\\registro.json");
    IGUAL(v, plat::writeFileDurably(hostDe(semPasta), primeiro.data(), primeiro.size()), ENOENT);
    CONFERE(v, !fs.directoryExists(b.em("semPasta")));

    // A folder in the file's place is never replaced.
    const std::string pasta = b.em("pasta.json");
    CONFERE(v, fs.createDirectories(pasta));
    CONFERE(v, plat::writeFileDurably(hostDe(pasta), primeiro.data(), primeiro.size()) != 0);
    CONFERE(v, fs.directoryExists(pasta));
    CONFERE(v, !fs.fileExists(pasta + ".gravando"));
}

void renomeacaoDuravel(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    const auto hostDe = [&](const std::string& w) { return *b.maquina().hostPath(w); };
    const std::string novo = b.em("libmySQL.dll.atualizado"), alvo = b.em("libmySQL.dll");
    const std::string outraPasta = b.em("outra");
    b.escreve(novo, "nova");
    b.escreve(alvo, "velha");
    CONFERE(v, fs.createDirectories(outraPasta));

    // Never over an existing file: both stay as they were.
    IGUAL(v, plat::moveDurably(hostDe(novo), hostDe(alvo)), EEXIST);
    IGUAL(v, b.le(novo).value_or("<ausente>"), std::string("nova"));
    IGUAL(v, b.le(alvo).value_or("<ausente>"), std::string("velha"));

    // The swap of a file in three durable steps, one of them into another folder.
    const std::string guardado = outraPasta + "\\libmySQL.dll.substituido";
    IGUAL(v, plat::moveDurably(hostDe(alvo), hostDe(guardado)), 0);
    IGUAL(v, plat::moveDurably(hostDe(novo), hostDe(alvo)), 0);
    IGUAL(v, b.le(alvo).value_or("<ausente>"), std::string("nova"));
    IGUAL(v, b.le(guardado).value_or("<ausente>"), std::string("velha"));
    CONFERE(v, !fs.fileExists(novo));

    // Replacing takes the place of the existing file in one step.
    IGUAL(v, plat::replaceDurably(hostDe(guardado), hostDe(alvo)), 0);
    IGUAL(v, b.le(alvo).value_or("<ausente>"), std::string("velha"));
    CONFERE(v, !fs.fileExists(guardado));

    // A read-only file moves as any other: Windows does not open it for
    // writing, and the move must not fail for that.
    const std::string somente = b.em("somente.dll");
    b.escreve(somente, "ro");
    b.somenteLeitura(somente);
    IGUAL(v, plat::flushFile(hostDe(somente)), 0);
    IGUAL(v, plat::moveDurably(hostDe(somente), hostDe(somente + ".movido")), 0);
    IGUAL(v, b.le(somente + ".movido").value_or("<ausente>"), std::string("ro"));

    // What does not exist is told as such, and nothing appears.
    const std::string nada = b.em("nada.dll");
    IGUAL(v, plat::moveDurably(hostDe(nada), hostDe(nada + ".x")), ENOENT);
    IGUAL(v, plat::replaceDurably(hostDe(nada), hostDe(alvo)), ENOENT);
    IGUAL(v, plat::replaceFlushedLater(hostDe(nada), hostDe(alvo)), ENOENT);
    IGUAL(v, b.le(alvo).value_or("<ausente>"), std::string("velha"));

    // The unpacking's own replace: data flushed first, the folder once after.
    const std::string desempacotado = b.em("libmySQL.dll.atualizando");
    b.escreve(desempacotado, "desempacotada");
    IGUAL(v, plat::flushFile(hostDe(desempacotado)), 0);
    IGUAL(v, plat::replaceFlushedLater(hostDe(desempacotado), hostDe(alvo)), 0);
    IGUAL(v, plat::flushFolder(hostDe(b.area())), 0);
    IGUAL(v, b.le(alvo).value_or("<ausente>"), std::string("desempacotada"));
    CONFERE(v, !fs.fileExists(desempacotado));
    IGUAL(v, plat::flushFile(hostDe(nada)), ENOENT);
    IGUAL(v, plat::flushFolder(hostDe(b.em("semPasta"))), ENOENT);
    IGUAL(v, plat::flushFolder(hostDe(outraPasta)), 0);
}

// The deployment moves a running program aside: Windows lets it be renamed
// though it cannot be opened for writing, and the durable move does the same.
void renomeacaoDuravelDeProgramaEmExecucao(Bancada& b, Verificacao& v) {
    const plat::FileSystem fs(b.maquina());
    const auto hostDe = [&](const std::string& w) { return *b.maquina().hostPath(w); };
    plat::HostProcesses processos;
    const auto programa = b.em("NorComanda.exe"), fora = b.em("NorComanda.exe.substituido");
    const int pid = b.iniciaCopia(programa, {"--dorme"});
    if (!CONFERE(v, pid > 0)) return;
    CONFERE(v, aguarda([&] { return plat::fileInUse(hostDe(programa)); }));

    IGUAL(v, plat::moveDurably(hostDe(programa), hostDe(fora)), 0);
    CONFERE(v, !fs.fileExists(programa));
    CONFERE(v, plat::fileInUse(hostDe(fora)));
    b.escreve(programa + ".atualizado", "novo");
    IGUAL(v, plat::moveDurably(hostDe(programa + ".atualizado"), hostDe(programa)), 0);
    IGUAL(v, b.le(programa).value_or("<ausente>"), std::string("novo"));

    CONFERE(v, processos.terminate(pid));
    CONFERE(v, b.esperaFim(pid));
}

}  // namespace conformidade
