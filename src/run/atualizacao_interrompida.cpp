// What the next start does with the record of a run that did not conclude,
// before and during the verification. A run is continued where it stopped
// only when every step it began was either concluded or is safe to do again;
// otherwise the administrator is told which backup brings the installation
// back to where it was before the update, and how.
#include "run/atualizacao_interrompida.h"

#include <QFileInfo>
#include <QSet>

#include "common/caminhos.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

namespace {

using Passo = TAndamentoAtualizacao::Passo;
using Estado = TAndamentoAtualizacao::Estado;

void removeAndamento(TdmAtualizador& atu) {
    if (!atu.gAndamento.remove()) {
        atu.logAtualizacao(u"Não foi possível excluir o arquivo \"%1\"."_s.arg(
                               TAndamentoAtualizacao::caminhoWindows()),
                           1);
    }
}

// The update is in place; only the reports to the vendor and the clean-up may
// be missing. The clean-up is finished here; the reports are not sent again,
// since part of the history may already be with the vendor and the rows it
// would send are gone with the run.
void concluiLimpeza(TModulos& m) {
    auto& atu = *m.dmAtualizador;
    auto& andamento = atu.gAndamento;
    atu.logAtualizacao(
        u"A atualização interrompida já estava instalada; concluindo a limpeza dos arquivos de trabalho."_s,
        1);
    if (andamento.passo(Passo::Relatorios) != Estado::Concluido) {
        atu.logAtualizacao(
            u"As informações da atualização interrompida não foram enviadas ao fornecedor e não serão enviadas novamente."_s,
            1);
    }
    QString erro;
    limpaPastasDeTrabalho(m, erro);  // a folder that cannot be emptied is logged and stays
    atu.deletaArquivosDesuso();
    removeCopiasAnteriores(m);
    removeAndamento(atu);
}

}  // namespace

QStringList linhasDeRestauracao(const QString& AMotivo, const QString& ABackup) {
    QStringList linhas{AMotivo};
    if (ABackup.isEmpty()) {
        linhas
            << u"Para voltar à situação de antes da atualização, restaure o backup mais recente da pasta C:\\Nortavo\\backup com o comando (NOME é o nome do arquivo sem \".zip\"):"_s
            << u"C:\\Nortavo\\Atualizador.exe /restaurar NOME"_s;
    } else {
        linhas
            << u"Para voltar à situação de antes da atualização, restaure o backup \"%1\" com o comando:"_s
                   .arg(ABackup)
            << u"C:\\Nortavo\\Atualizador.exe /restaurar %1"_s.arg(ABackup);
    }
    linhas << u"Depois, abra o atualizador novamente para fazer a atualização."_s;
    return linhas;
}

bool trataAtualizacaoInterrompida(TModulos& m, QStringList& AFalha) {
    auto& atu = *m.dmAtualizador;
    auto& andamento = atu.gAndamento;
    if (!andamento.ativo()) {
        // No record, or one that could not be read at start.
        const QString arquivo =
            caminhoHost(m.plataforma.machine, TAndamentoAtualizacao::caminhoWindows());
        if (!QFileInfo::exists(arquivo)) return true;
        QString erro;
        if (andamento.carrega(arquivo, erro) != TAndamentoAtualizacao::Leitura::Lida) {
            AFalha = linhasDeRestauracao(
                u"Uma atualização anterior não foi concluída e o seu registro, \"%1\", não pode ser lido (%2); não é possível saber o que ela já alterou."_s
                    .arg(TAndamentoAtualizacao::caminhoWindows(), erro),
                QString());
            return false;
        }
    }
    if (!andamento.alterouInstalacao()) {
        atu.logAtualizacao(
            u"A atualização interrompida não chegou a alterar a instalação; ela será oferecida novamente."_s,
            1);
        reiniciaParadasRegistradas(m, andamento);
        removeAndamento(atu);
        return true;
    }
    const QString passo = andamento.passoInterrompidoSemRetomada();
    if (!passo.isEmpty()) {
        AFalha = linhasDeRestauracao(
            u"A atualização anterior foi interrompida durante %1 e não pode ser continuada com segurança."_s
                .arg(passo),
            andamento.backup());
        return false;
    }
    if (andamento.instalada()) {
        concluiLimpeza(m);
        return true;
    }
    atu.logAtualizacao(
        u"A atualização interrompida será continuada do ponto em que parou; o backup feito antes dela é \"%1\"."_s
            .arg(andamento.backup()),
        1);
    return true;
}

bool restringeVersoesRetomadas(TModulos& m, QStringList& AFalha) {
    auto& atu = *m.dmAtualizador;
    const auto versoes = atu.gAndamento.versoes();
    QSet<int> doAndamento;
    for (const auto& v : versoes) doAndamento.insert(v.VER);
    QSet<int> doManifesto;
    for (const TLinhaVer& v : atu.cdsVer.linhas()) doManifesto.insert(v.VER);
    for (const auto& v : versoes) {
        if (doManifesto.contains(v.VER)) continue;
        AFalha = linhasDeRestauracao(
            u"A atualização interrompida não pode ser continuada: a versão %1 não está mais disponível para download."_s
                .arg(v.VERFORM),
            atu.gAndamento.backup());
        return false;
    }
    std::vector<TLinhaVer> mantidas;
    for (const TLinhaVer& v : atu.cdsVer.linhas()) {
        if (doAndamento.contains(v.VER)) {
            mantidas.push_back(v);
        } else {
            atu.logAtualizacao(
                u"A versão %1 fica para depois da atualização interrompida."_s.arg(v.VERFORM), 1);
        }
    }
    // The last row appended is the current one, as the manifest leaves it.
    atu.cdsVer.recria();
    for (const TLinhaVer& v : mantidas) atu.cdsVer.append(v);
    std::vector<TLinhaVerArquivo> arquivos;
    for (const TLinhaVerArquivo& a : atu.cdsVerArquivos.linhas()) {
        if (doAndamento.contains(a.VER)) arquivos.push_back(a);
    }
    atu.cdsVerArquivos.recria();
    atu.gTotalArquivosDownload = 0;
    atu.gTotalScriptsAtualizacao = 0;
    for (const TLinhaVerArquivo& a : arquivos) {
        atu.cdsVerArquivos.append(a);
        ++atu.gTotalArquivosDownload;
        if (a.ARQUIVO.contains(u".sql"_s)) ++atu.gTotalScriptsAtualizacao;
    }
    return true;
}
