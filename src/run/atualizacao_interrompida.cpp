// What the next start does with the record of a run that did not conclude,
// before and during the verification. A run is continued where it stopped
// only when every step it began was either concluded or is safe to do again;
// otherwise the administrator is told which backup brings the installation
// back to where it was before the update, and how.
#include "run/atualizacao_interrompida.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "common/caminhos.h"
#include "common/modulos.h"
#include "common/regional.h"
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

QString arquivoDoAndamento() {
    return TAndamentoAtualizacao::caminhoWindows();
}

bool existeBackup(TModulos& m, const QString& ANome) {
    return !ANome.isEmpty() && m.plataforma.files.fileExists(
                                   paraStd(pastaBase() + u"\\backup\\"_s + ANome + u".zip"_s));
}

// The moment in a backup's name ("v" + version + "_DDMMYYYY_HHMMSS").
QDateTime momentoDoBackup(const QString& ANome) {
    static const QRegularExpression kNome(u"^v\\d+_(\\d{8})_(\\d{6})$"_s);
    const auto m = kNome.match(ANome);
    return m.hasMatch() ? QDateTime::fromString(m.captured(1) + m.captured(2), u"ddMMyyyyHHmmss"_s)
                        : QDateTime();
}

// When the record's own backup is gone: the newest archive of the version
// before the update that no continued run made (those hold a half-updated
// installation). Empty when there is none.
QString backupAnteriorExistente(TModulos& m, const TAndamentoAtualizacao& r) {
    const QStringList deRetomada = r.backupsDeRetomada();
    QString escolhido;
    QDateTime maisNovo;
    const QString padrao = pastaBase() + u"\\backup\\v%1_*.zip"_s.arg(r.versaoAnterior());
    for (const auto& f : m.plataforma.files.find(paraStd(padrao))) {
        if (f.attributes & plat::kAttrDirectory) continue;
        const QString nome = deStd(f.name).chopped(4);
        const QDateTime quando = momentoDoBackup(nome);
        if (!quando.isValid() || deRetomada.contains(nome, Qt::CaseInsensitive)) continue;
        if (escolhido.isEmpty() || quando > maisNovo) {
            escolhido = nome;
            maisNovo = quando;
        }
    }
    return escolhido;
}

QStringList linhasComOutroBackup(TModulos& m, const TAndamentoAtualizacao& r,
                                 const QString& motivo) {
    const QString outro = backupAnteriorExistente(m, r);
    if (!outro.isEmpty()) {
        // Not the record's own: it may be older than the update by days.
        return linhasDeRestauracao(
            motivo +
                u" O backup mais recente da versão %1 na pasta é \"%2\", de %3: o que foi gravado no sistema depois disso não está nele."_s
                    .arg(r.versaoAnteriorTexto(), outro,
                         momentoDoBackup(outro).toString(u"dd/MM/yyyy HH:mm:ss"_s)),
            outro);
    }
    return {
        motivo,
        u"Não foi encontrado na pasta C:\\Nortavo\\backup nenhum backup da versão %1 feito antes da atualização; procure o suporte antes de usar o sistema."_s
            .arg(r.versaoAnteriorTexto())};
}

}  // namespace

QStringList linhasComBackupExistente(TModulos& m, const TAndamentoAtualizacao& ARegistro,
                                     const QString& AMotivo) {
    const QString doRegistro = ARegistro.backup();
    if (existeBackup(m, doRegistro)) return linhasDeRestauracao(AMotivo, doRegistro);
    QString motivo = AMotivo;
    if (!doRegistro.isEmpty()) {
        motivo +=
            u" O backup \"%1\", feito antes da atualização, não existe mais na pasta C:\\Nortavo\\backup."_s
                .arg(doRegistro);
    }
    return linhasComOutroBackup(m, ARegistro, motivo);
}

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
        const auto leitura = andamento.carrega(arquivo, erro);
        if (leitura == TAndamentoAtualizacao::Leitura::OutraVersao) {
            // Kept as it is: the newer program can still continue it.
            AFalha = linhasComBackupExistente(
                m, andamento,
                u"Uma atualização anterior não foi concluída e o seu registro, \"%1\", não pode ser usado: %2. Não é possível saber o que ela já alterou."_s
                    .arg(arquivoDoAndamento(), erro));
            return false;
        }
        if (leitura != TAndamentoAtualizacao::Leitura::Lida) {
            AFalha = linhasDeRestauracao(
                u"Uma atualização anterior não foi concluída e o seu registro, \"%1\", não pode ser lido (%2); não é possível saber o que ela já alterou."_s
                    .arg(arquivoDoAndamento(), erro),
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
        AFalha = linhasComBackupExistente(
            m, andamento,
            u"A atualização anterior foi interrompida durante %1 e não pode ser continuada com segurança."_s
                .arg(passo));
        return false;
    }
    if (andamento.instalada()) {
        concluiLimpeza(m);
        return true;
    }
    // A step that failed the same way twice would fail again: continuing would
    // only stop the services and make one more backup first.
    if (const QString falha = andamento.falhaRepetida(); !falha.isEmpty()) {
        AFalha = linhasComBackupExistente(
            m, andamento,
            u"A atualização anterior não pode ser continuada: a mesma falha se repetiu nas duas últimas tentativas e se repetiria de novo (%1)."_s
                .arg(falha));
        return false;
    }
    // The way back must be there before the run goes on changing things.
    if (!existeBackup(m, andamento.backup())) {
        const QString motivo =
            andamento.backup().isEmpty()
                ? u"O registro da atualização interrompida, \"%1\", não indica o backup feito antes dela; sem ele a atualização não é continuada."_s
                      .arg(arquivoDoAndamento())
                : u"O registro da atualização interrompida, \"%1\", indica o backup \"%2\", que não existe na pasta C:\\Nortavo\\backup; sem ele a atualização não é continuada."_s
                      .arg(arquivoDoAndamento(), andamento.backup());
        AFalha = linhasComOutroBackup(m, andamento, motivo);
        return false;
    }
    atu.logAtualizacao(
        u"A atualização interrompida será continuada do ponto em que parou; o backup feito antes dela é \"%1\"."_s
            .arg(andamento.backup()),
        1);
    return true;
}

bool confereAndamentoNoServidor(TModulos& m, QStringList& AFalha) {
    auto& atu = *m.dmAtualizador;
    auto& andamento = atu.gAndamento;
    if (!andamento.ativo()) return true;
    QSet<QString> noServidor;
    for (const TLinhaBanco& b : atu.cdsBanco.linhas()) noServidor.insert(b.DATABASE.toLower());
    for (const QString& banco : andamento.bancos()) {
        if (noServidor.contains(banco.toLower())) continue;
        AFalha = linhasComBackupExistente(
            m, andamento,
            u"O registro da atualização interrompida, \"%1\", cita o banco de dados \"%2\", que não existe neste servidor MySQL; a atualização não pode ser continuada."_s
                .arg(arquivoDoAndamento(), banco));
        return false;
    }

    // The newest installed version of every company database.
    struct Lida {
        QString banco;
        int VER = 0;
        QString VERFORM;
    };
    std::vector<Lida> lidas;
    auto& q = atu.qryAux;
    for (const TLinhaBanco& b : atu.cdsBanco.linhas()) {
        q.close();
        q.setSql(
            u"select VER, VERFORM from !mBanco.tabver where ATU = 1 and BAIXADA = 1 order by VER desc limit 1;"_s);
        q.setMacroIdentificador(u"mBanco"_s, b.DATABASE);
        q.open();
        // A database without version rows is the verification's to report.
        if (q.recordCount() == 0) continue;
        lidas.push_back({b.DATABASE, q.field(u"VER"_s).toInt(), q.field(u"VERFORM"_s).toString()});
    }
    q.close();

    const int anterior = andamento.versaoAnterior();
    const auto versoes = andamento.versoes();
    QSet<int> daAtualizacao;
    for (const auto& v : versoes) daAtualizacao.insert(v.VER);
    const TAndamentoAtualizacao::Versao nova =
        versoes.empty() ? TAndamentoAtualizacao::Versao{anterior, andamento.versaoAnteriorTexto()}
                        : versoes.back();
    const auto conhecida = [&](int ver) { return ver == anterior || daAtualizacao.contains(ver); };

    // No database at any version the record speaks of: the record is not of
    // this installation as it is now (its databases were put back to another
    // version, or updated since). It is kept aside, not deleted, and the next
    // start verifies the installation as it is.
    if (!lidas.empty() &&
        std::none_of(lidas.begin(), lidas.end(), [&](const Lida& l) { return conhecida(l.VER); })) {
        const QDateTime agora = momentoLocal(m.plataforma.clock.now());
        const QString guardado = u"C:\\Nortavo\\atualizacao_em_andamento_%1.json"_s.arg(
            agora.toString(u"yyyyMMdd_HHmmss"_s));
        const QString backup = andamento.backup();
        const bool moveu =
            m.plataforma.files.moveFile(paraStd(arquivoDoAndamento()), paraStd(guardado));
        AFalha = {
            u"O registro da atualização interrompida, \"%1\", é de uma atualização da versão %2 para a versão %3, mas os bancos de dados estão na versão %4: ele não corresponde a esta instalação."_s
                .arg(arquivoDoAndamento(), andamento.versaoAnteriorTexto(), nova.VERFORM,
                     lidas.front().VERFORM)};
        if (existeBackup(m, backup)) {
            AFalha << u"O backup feito antes daquela atualização é \"%1\"."_s.arg(backup);
        }
        if (moveu) {
            AFalha
                << u"O registro foi guardado como \"%1\"; abra o atualizador novamente para verificar a instalação como ela está."_s
                       .arg(guardado);
            QString erro;
            andamento.carrega(QString(), erro);  // no longer the record of this installation
        } else {
            AFalha
                << u"Não foi possível guardar o registro como \"%1\"; mova esse arquivo para outra pasta e abra o atualizador novamente."_s
                       .arg(guardado);
        }
        return false;
    }

    // Every database where the record claims it should be.
    using Estado = TAndamentoAtualizacao::Estado;
    for (const Lida& l : lidas) {
        const Estado estado = andamento.registroVersao(l.banco);
        QString afirma;
        if (estado == Estado::Concluido && l.VER != nova.VER) {
            afirma = u"diz que a versão %1 já foi gravada nele"_s.arg(nova.VERFORM);
        } else if (estado == Estado::Nenhum && l.VER != anterior) {
            afirma =
                u"diz que ele ainda estava na versão %1"_s.arg(andamento.versaoAnteriorTexto());
        } else if (estado == Estado::Iniciado && !conhecida(l.VER)) {
            afirma = u"diz que ele estava passando da versão %1 para a versão %2"_s.arg(
                andamento.versaoAnteriorTexto(), nova.VERFORM);
        }
        if (afirma.isEmpty()) continue;
        AFalha = linhasComBackupExistente(
            m, andamento,
            u"O banco de dados \"%1\" está na versão %2, mas o registro da atualização interrompida, \"%3\", %4: o que o registro diz já ter sido feito não está mais nesse banco de dados, e ele não pode ser usado para continuar a atualização."_s
                .arg(l.banco, l.VERFORM, arquivoDoAndamento(), afirma));
        return false;
    }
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
