#include "verify/pasta_data.h"

#include "common/caminhos.h"

QString pastaDataDoServidor(const plat::Machine& AMaquina, const QString& AValor) {
    const QString& valor = AValor;
    if (valor.isEmpty()) return {};
    // The server gives its folder as a path of the computer it runs on; the
    // platform turns a host path into the machine's Windows path.
    QString pasta =
        valor.startsWith(u'/') ? deStd(AMaquina.windowsPathOf(paraCaminho(valor))) : valor;
    // The whole answer is the folder. Cutting it after the first "data" in it
    // would name another folder whenever the word occurs earlier in the path,
    // as in C:\ProgramData\MySQL\MySQL Server 5.7\Data\, the installer's default.
    if (!pasta.endsWith(u'\\') && !pasta.endsWith(u'/')) pasta += u'\\';
    return pasta;
}
