// The customers' own report layouts across a report replacement: each
// subfolder of the reports folder may hold a "personalizados" folder with
// layouts the customer changed, which the new folder from the vendor does not
// have. They are copied into the new folder; the old one is removed only when
// none was left behind, so a layout is never lost.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/copia_arquivos.h"

void migraRelatoriosPersonalizados(TdmAtualizador& AAtu, TModulos& AModulos,
                                   const QString& AAntigo) {
    auto& arquivos = AModulos.plataforma.files;
    const QString novo = pastaBase() + u"\\reports"_s;
    AAtu.logAtualizacao(u"transferindo os arquivos personalizados para o novo diretório reports"_s,
                        1);
    int deixados = 0;
    for (const auto& pasta : arquivos.find(paraStd(AAntigo + u"\\*.*"_s))) {
        if (!(pasta.attributes & plat::kAttrDirectory)) continue;
        const QString subpasta = deStd(pasta.name);
        const QString origem = AAntigo + u'\\' + subpasta + u"\\personalizados"_s;
        if (!arquivos.directoryExists(paraStd(origem))) continue;
        const QString destino = novo + u'\\' + subpasta + u"\\personalizados"_s;
        for (const auto& f : arquivos.find(paraStd(origem + u"\\*.fr3"_s))) {
            if (f.attributes & plat::kAttrDirectory) continue;
            const QString nome = deStd(f.name);
            const QString alvo = destino + u'\\' + nome;
            if (arquivos.fileExists(paraStd(alvo))) arquivos.deleteFile(paraStd(alvo));
            if (arquivos.copyFile(paraStd(origem + u'\\' + nome), paraStd(alvo), false)) {
                AAtu.gListaPers << u". %1 (%2)\r\n"_s.arg(nome, subpasta);
            } else {
                ++deixados;
                AAtu.logAtualizacao(
                    u"O arquivo personalizado \"%1\" não pôde ser transferido para \"%2\"."_s.arg(
                        origem + u'\\' + nome, destino),
                    1);
            }
        }
    }
    if (deixados > 0) {
        AAtu.logAtualizacao(
            u"O diretório \"%1\" foi mantido com os arquivos personalizados que não foram transferidos."_s
                .arg(AAntigo),
            1);
        return;
    }
    AModulos.dmUtils->deletarDiretorio(AAntigo);
    AAtu.logAtualizacao(u"exclusão do diretório reports antigo"_s, 1);
}
