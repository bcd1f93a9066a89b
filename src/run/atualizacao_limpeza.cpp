// Stage 9 of the run: the working folders emptied and the previous copies of
// the programs removed. The start after a run cut during its last stages
// finishes the same clean-up (atualizacao_interrompida.cpp).
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"
#include "run/atualizacao_interrompida.h"

// deletaArquivosPasta logs its own failure.
bool limpaPastasDeTrabalho(TModulos& m, QString& AExceptionMessage) {
    auto& atu = *m.dmAtualizador;
    const QString base = pastaBase();
    if (!atu.deletaArquivosPasta(base + u"\\dwd"_s, AExceptionMessage)) return false;
    const QString anteriores = base + u"\\backup\\exeanteriores"_s;
    if (!atu.deletaArquivosPasta(anteriores, AExceptionMessage)) return false;
    if (m.plataforma.files.directoryExists(paraStd(anteriores))) {
        m.dmUtils->deletarDiretorio(anteriores);
    }
    return true;
}

void removeCopiasAnteriores(TModulos& m) {
    auto& arquivos = m.plataforma.files;
    auto& atu = *m.dmAtualizador;
    const QString base = pastaBase();
    for (const auto& f : arquivos.find(paraStd(base + u"\\*_ant.exe"_s))) {
        if (f.attributes & plat::kAttrDirectory) continue;
        const QString nome = deStd(f.name);
        atu.logAtualizacao(u"excluindo "_s + nome, 1);
        arquivos.deleteFile(paraStd(base + u'\\' + nome));
    }
    for (const auto& f : arquivos.find(paraStd(base + u"\\*_ant"_s))) {
        if (!(f.attributes & plat::kAttrDirectory)) continue;
        const QString nome = deStd(f.name);
        atu.logAtualizacao(u"excluindo "_s + nome, 1);
        m.dmUtils->deletarDiretorio(base + u'\\' + nome);
    }
}

DesfechoEtapa esvaziaPastasTrabalho(TAtualizacao& a) {
    a.atu.gAndamento.marca(TAndamentoAtualizacao::Passo::Limpeza,
                           TAndamentoAtualizacao::Estado::Iniciado);
    QString erro;
    if (!limpaPastasDeTrabalho(a.m, erro)) return exibeErrosAtualizacao(a, {erro}, false);
    return DesfechoEtapa::Continua;
}

// Files *_ant.exe and folders *_ant of the base folder. The run's work is
// done once they are gone: its record goes with them.
DesfechoEtapa excluiCopiasAnteriores(TAtualizacao& a) {
    removeCopiasAnteriores(a.m);
    concluiAndamento(a);
    return DesfechoEtapa::Continua;
}
