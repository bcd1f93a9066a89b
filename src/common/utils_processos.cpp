#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"

namespace {

bool correspondeSemCaixa(const plat::ProcessEntry& processo, const QString& nome) {
    const QString alvo = nome.toUpper();
    const QString exe = deStd(processo.exeName);
    const QString soNome = exe.mid(exe.lastIndexOf(u'\\') + 1);
    return soNome.toUpper() == alvo || exe.toUpper() == alvo;
}

}  // namespace

bool TdmUtils::IsRunningProcess(const QString& exeFileName, int ATipo) {
    const auto processos = m_.plataforma.processes.snapshot();
    if (ATipo == 1) {
        bool achou = false;
        for (const auto& p : processos) achou = correspondeSemCaixa(p, exeFileName) || achou;
        return achou;
    }
    int instancias = 0;
    for (const auto& p : processos) {
        if (deStd(p.exeName) == exeFileName && ++instancias >= 2) return true;
    }
    return false;
}

int TdmUtils::killTask(const QString& ExeFileName) {
    int resultado = 0;
    for (const auto& p : m_.plataforma.processes.snapshot()) {
        if (correspondeSemCaixa(p, ExeFileName)) {
            resultado = m_.plataforma.processes.terminate(p.pid) ? 1 : 0;
        }
    }
    return resultado;
}

QString TdmUtils::shellExecuta(const QString& AArquivo, const QString& AParametros,
                               bool ARetornaCodigo, int AShowWindowCommand) {
    const int codigo =
        m_.plataforma.shell.execute(paraStd(AArquivo), paraStd(AParametros), AShowWindowCommand);
    if (codigo > 32) return {};
    if (ARetornaCodigo) return QString::number(codigo);
    switch (codigo) {
        case 2:
            return u"Aquivo não encontrado"_s;
        case 3:
            return u"Caminho do arquivo não encontrado"_s;
        case 5:
            return u"Acesso negado"_s;
        case 8:
            return u"Memória insuficiente"_s;
        case 26:
            return u"Violação de compartilhamento"_s;
        case 27:
            return u"Nome do arquivo incompleto ou inválido"_s;
        case 28:
            return u"Tempo de requisição esgotou"_s;
        case 29:
            return u"A comunicação falhou"_s;
        case 30:
            return u"A comunicação está ocupada"_s;
        case 31:
            return u"Não há aplicação associada com o nome do arquivo"_s;
        case 32:
            return u"DLL não encontrada"_s;
        default:
            return {};
    }
}
