// Stage 9 of the run: the working folders emptied and the previous copies of
// the programs removed.
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/atualizacao_etapas.h"
#include "engine/dm_atualizador.h"

namespace {

// deletaArquivosPasta logs its own failure.
bool esvazia(TAtualizacao& a, const QString& pasta) {
    QString erro;
    if (a.atu.deletaArquivosPasta(pasta, erro)) return true;
    exibeErrosAtualizacao(a, {erro}, false);
    return false;
}

}  // namespace

DesfechoEtapa esvaziaPastasTrabalho(TAtualizacao& a) {
    const QString base = pastaBase();
    if (!esvazia(a, base + u"\\dwd"_s)) return DesfechoEtapa::Encerrada;
    const QString anteriores = base + u"\\backup\\exeanteriores"_s;
    if (!esvazia(a, anteriores)) return DesfechoEtapa::Encerrada;
    if (a.m.plataforma.files.directoryExists(paraStd(anteriores))) {
        a.m.dmUtils->deletarDiretorio(anteriores);
    }
    return DesfechoEtapa::Continua;
}

// Files *_ant.exe and folders *_ant of the base folder; a failed deletion is
// left for the next run.
DesfechoEtapa excluiCopiasAnteriores(TAtualizacao& a) {
    auto& arquivos = a.m.plataforma.files;
    const QString base = pastaBase();
    for (const auto& f : arquivos.find(paraStd(base + u"\\*_ant.exe"_s))) {
        if (f.attributes & plat::kAttrDirectory) continue;
        const QString nome = deStd(f.name);
        a.atu.logAtualizacao(u"excluindo "_s + nome, 1);
        arquivos.deleteFile(paraStd(base + u'\\' + nome));
    }
    for (const auto& f : arquivos.find(paraStd(base + u"\\*_ant"_s))) {
        if (!(f.attributes & plat::kAttrDirectory)) continue;
        const QString nome = deStd(f.name);
        a.atu.logAtualizacao(u"excluindo "_s + nome, 1);
        a.m.dmUtils->deletarDiretorio(base + u'\\' + nome);
    }
    return DesfechoEtapa::Continua;
}
