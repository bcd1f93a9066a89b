#pragma once

// The names a file swap of the deployment gives its files beside the target,
// and the finishing of a swap that a killed program or a power cut left
// halfway. The swap of C:\Nortavo\libmySQL.dll goes:
//   1. the new file is copied to "libmySQL.dll.atualizando" and flushed;
//   2. it is renamed "libmySQL.dll.atualizado": that name means a whole,
//      flushed copy, and nothing else ever has it;
//   3. the installed file steps aside, to "libmySQL.dll.substituido" (a
//      program goes to backup\exeanteriores as its "_ant" copy);
//   4. "libmySQL.dll.atualizado" takes the name "libmySQL.dll";
//   5. "libmySQL.dll.substituido" is deleted.
// Each rename reaches the disk before the next step.

#include <QString>
#include <functional>

class TModulos;

inline constexpr const char* kSufixoCopiando = ".atualizando";
inline constexpr const char* kSufixoCompleto = ".atualizado";
inline constexpr const char* kSufixoSubstituido = ".substituido";

// Where a swap stands; the swap tells each one as it reaches it.
enum class TPassoTroca {
    CopiaGravada,  // the copy written, still under its first name
    NovoCompleto,  // step 2 done
    AnteriorFora,  // step 3 done: the target's name is free
    NovoNoLugar,   // step 4 done
};
using TAoPassoTroca = std::function<void(TPassoTroca)>;

// At a start: every swap cut halfway in the folders the deployment writes
// (the base folder with its sound folder, C:\Windows, C:\Windows\System and
// C:\Windows\System32) is finished. A target without its file gets the whole
// new copy, or else the one that stepped aside; a target that has its file
// keeps it. A copy cut while it was written is deleted, there and, when
// AArvoreToda, in the whole tree of the base folder, where the unpacking
// leaves its own. Each action is logged; a target that could not get its
// file back is also shown in a message, with what to do.
void concluiTrocasInterrompidas(TModulos& AModulos, bool AArvoreToda);
