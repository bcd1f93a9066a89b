// The executables of the base folder during the file deployment: the
// previous copy of a replaced program is kept in backup\exeanteriores until
// the run ends, and programs that belong to no module of the suite go.
// Windows compares file names without regard to case, and so does every
// comparison with a file on disk here.
#include <algorithm>
#include <exception>

#include "common/caminhos.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/copia_arquivos.h"

namespace {

// Executables of the suite that no module archive carries, by name without
// extension. The suite's backup program is NortavoBackup.exe everywhere else
// (the run stops and restarts it by that name); the list has always named it
// BackupNortavo, and both are kept.
constexpr const char16_t* kExecutaveisMantidos[] = {
    u"LanzorOnline",  u"Atualizador",   u"NorComandaKDS",   u"Argentix",
    u"Listix",        u"ImportaTufix",  u"ConsultaTrilhix", u"Pesagix",
    u"BackupNortavo", u"BkpNortavoSVC", u"NortavoBackup",
};

// The file beside ACaminho with "_ant" before its extension; empty for a
// path without a folder or a name.
QString caminhoAnterior(const QString& ACaminho) {
    const qsizetype barra = ACaminho.lastIndexOf(u'\\');
    if (barra < 0 || barra == ACaminho.size() - 1) return {};
    const QString nome = ACaminho.mid(barra + 1);
    const qsizetype ponto = nome.lastIndexOf(u'.');
    const QString anterior =
        ponto < 0 ? nome + u"_ant"_s : nome.left(ponto) + u"_ant"_s + nome.mid(ponto);
    return ACaminho.left(barra + 1) + anterior;
}

bool mesmoNome(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool TdmAtualizador::excluiCopiaAnterior(const QString& ACaminho) {
    auto& arquivos = m_.plataforma.files;
    const QString anterior = caminhoAnterior(ACaminho);
    return !anterior.isEmpty() && arquivos.fileExists(paraStd(anterior)) &&
           arquivos.deleteFile(paraStd(anterior));
}

bool TdmAtualizador::moveExecutavelAnterior(const QString& ACaminho) {
    auto& arquivos = m_.plataforma.files;
    const QString anterior = caminhoAnterior(ACaminho);
    if (anterior.isEmpty() || !ACaminho.endsWith(u".exe"_s, Qt::CaseInsensitive)) return false;
    // Windows lets a running program be renamed, so this also frees the name
    // of a program that is still in use.
    if (!arquivos.moveFile(paraStd(ACaminho), paraStd(anterior))) return false;
    const QString pasta = pastaBase() + u"\\backup\\exeanteriores"_s;
    if (!arquivos.directoryExists(paraStd(pasta))) arquivos.createDirectories(paraStd(pasta));
    const QString nome = anterior.mid(anterior.lastIndexOf(u'\\') + 1);
    // The updater's own previous copy stays where the next start looks for it.
    if (!mesmoNome(nome, u"Atualizador_ant.exe"_s)) {
        arquivos.moveFile(paraStd(anterior), paraStd(pasta + u'\\' + nome));
    }
    return true;
}

bool devolveExecutavelAnterior(TModulos& AModulos, const QString& ACaminho) {
    auto& arquivos = AModulos.plataforma.files;
    const QString anterior = caminhoAnterior(ACaminho);
    if (anterior.isEmpty()) return false;
    const QString guardado = pastaBase() + u"\\backup\\exeanteriores\\"_s +
                             anterior.mid(anterior.lastIndexOf(u'\\') + 1);
    // Left beside it when backup\exeanteriores did not take it.
    return arquivos.moveFile(paraStd(anterior), paraStd(ACaminho)) ||
           arquivos.moveFile(paraStd(guardado), paraStd(ACaminho));
}

QString executavelAnteriorGuardado(TModulos& AModulos, const QString& ACaminho) {
    const QString anterior = caminhoAnterior(ACaminho);
    const QString guardado = pastaBase() + u"\\backup\\exeanteriores\\"_s + nomeDoArquivo(anterior);
    return AModulos.plataforma.files.fileExists(paraStd(guardado)) ? guardado : anterior;
}

void excluiAplicativosEstranhos(TdmAtualizador& AAtu, TModulos& AModulos) {
    try {
        auto& arquivos = AModulos.plataforma.files;
        QStringList modulos;
        bool trazProgramas = false;
        for (const TLinhaACopiar& linha : AAtu.cdsACopiar.linhas()) {
            modulos << nomeSemExtensao(linha.ARQUIVO);
            trazProgramas = trazProgramas || linha.DESTINO.endsWith(u".exe"_s, Qt::CaseInsensitive);
        }
        for (const char16_t* nome : kExecutaveisMantidos) modulos << QString::fromUtf16(nome);
        // The vendor lists every module in each version; a copy list without a
        // single program cannot tell the suite's programs from foreign ones.
        if (!trazProgramas) {
            AAtu.logAtualizacao(
                u"A atualização não traz nenhum módulo do sistema; nenhum aplicativo foi excluído do diretório Nortavo."_s,
                1);
            return;
        }
        const QString base = pastaBase();
        const QString caminho = AModulos.caminhoPrograma;
        const QString pastaPrograma = caminho.left(caminho.lastIndexOf(u'\\') + 1);
        for (const auto& f : arquivos.find(paraStd(base + u"\\*.exe"_s))) {
            if (f.attributes & plat::kAttrDirectory) continue;
            const QString nome = deStd(f.name);
            if (modulos.contains(nomeSemExtensao(nome), Qt::CaseInsensitive)) continue;
            if (arquivos.deleteFile(paraStd(base + u'\\' + nome))) {
                AAtu.logAtualizacao(
                    u"exclusão de aplicativo não pertencente ao sistema: "_s + pastaPrograma + nome,
                    1);
            }
        }
    } catch (const std::exception& e) {
        AAtu.logAtualizacao(
            u"Falha na exclusão de aplicativo não pertencente ao sistema. Motivo: "_s +
                QString::fromUtf8(e.what()),
            1);
    }
}
