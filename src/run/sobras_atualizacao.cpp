// What an update run cut by a killed window or a power cut leaves behind,
// removed at the next start before anything else touches it: the backup's
// working folder and temporary archives (hundreds of megabytes that no later
// run would remove), told by what the run recorded of its backup stage, the files the unpacking
// writes beside their targets before it moves them into place, a swap of the deployment cut
// halfway (finished, not deleted), the record's own temporary files, and the customers' report
// layouts left in the dated copy of "reports" that a cut deployment made.
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_interrompida.h"
#include "run/copia_arquivos.h"
#include "run/troca_arquivo.h"

namespace {

using Passo = TAndamentoAtualizacao::Passo;
using Estado = TAndamentoAtualizacao::Estado;

// A backup's name: "v" + version + "_" + DDMMYYYY + "_" + HHMMSS. Its
// working folder has exactly that name; libzip writes an archive to
// "<nome>.zip.<sufixo>" before renaming it into place. Complete archives
// ("<nome>.zip") are never touched here.
const QRegularExpression kPastaDeBackup(u"^v(\\d+)_(\\d{8})_(\\d{6})$"_s);
const QRegularExpression kTemporarioDeBackup(u"^v(\\d+)_(\\d{8})_(\\d{6})\\.zip\\..+$"_s,
                                             QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kTemporarioDoAndamento(u"^atualizacao_em_andamento\\.json\\..+$"_s,
                                                QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kReportsDatado(u"^reports\\d+$"_s,
                                        QRegularExpression::CaseInsensitiveOption);

void registraExclusao(TModulos& m, const QString& caminho) {
    m.dmAtualizador->logAtualizacao(
        u"Excluindo \"%1\", deixado por uma atualização interrompida."_s.arg(caminho), 1);
}

// Only what the cut backup stage itself wrote: the record kept the moment it
// began and what the folder held then. A folder of the same shape that an
// administrator unpacked by hand, or that a restore works in, is older than
// the stage or was already there, and stays.
void removeSobrasDoBackup(TModulos& m) {
    auto& andamento = m.dmAtualizador->gAndamento;
    TAndamentoAtualizacao::BackupEmAndamento etapa;
    if (!andamento.ativo() || !andamento.backupEmAndamento(etapa)) return;
    auto& arquivos = m.plataforma.files;
    const QString pasta = pastaBase() + u"\\backup"_s;
    const auto daEtapa = [&](const QRegularExpressionMatch& nome) {
        if (!nome.hasMatch() || nome.captured(1).toInt() != andamento.versaoAnterior()) {
            return false;
        }
        const QDateTime quando =
            QDateTime::fromString(nome.captured(2) + nome.captured(3), u"ddMMyyyyHHmmss"_s);
        return quando.isValid() && quando >= etapa.desde &&
               !etapa.existentes.contains(nome.captured(0), Qt::CaseInsensitive);
    };
    for (const auto& f : arquivos.find(paraStd(pasta + u"\\v*"_s))) {
        const QString nome = deStd(f.name);
        const QString caminho = pasta + u'\\' + nome;
        if (f.attributes & plat::kAttrDirectory) {
            if (!daEtapa(kPastaDeBackup.match(nome))) continue;
            registraExclusao(m, caminho);
            m.dmUtils->deletarDiretorio(caminho);
        } else if (daEtapa(kTemporarioDeBackup.match(nome))) {
            registraExclusao(m, caminho);
            arquivos.deleteFile(paraStd(caminho));
        }
    }
    // Swept once: whatever appears in the folder from here on is not the stage's.
    try {
        andamento.concluiBackup();
    } catch (const std::exception& erro) {
        m.dmAtualizador->logAtualizacao(QString::fromUtf8(erro.what()), 1);
    }
}

// The record is written to a temporary file beside it first.
void removeTemporariosDoAndamento(TModulos& m) {
    auto& arquivos = m.plataforma.files;
    for (const auto& f :
         arquivos.find(paraStd(pastaBase() + u"\\atualizacao_em_andamento.json.*"_s))) {
        const QString nome = deStd(f.name);
        if ((f.attributes & plat::kAttrDirectory) ||
            !kTemporarioDoAndamento.match(nome).hasMatch()) {
            continue;
        }
        const QString caminho = pastaBase() + u'\\' + nome;
        registraExclusao(m, caminho);
        arquivos.deleteFile(paraStd(caminho));
    }
}

// The deployment renames "reports" to a dated name, moves the vendor's new
// folder in and only then copies the customers' layouts across. Cut between
// the two, the installation has no "reports" at all: the old one comes back
// (the continued run deploys it again). Cut after them, the layouts are
// carried over now, before the backup of the continued run saves "reports".
void recuperaReports(TModulos& m) {
    auto& atu = *m.dmAtualizador;
    auto& andamento = atu.gAndamento;
    if (!andamento.ativo() || andamento.passo(Passo::Implantacao) != Estado::Iniciado) return;
    auto& arquivos = m.plataforma.files;
    const QString base = pastaBase();
    const QString reports = base + u"\\reports"_s;
    const QStringList existiam = andamento.pastasReports();
    QStringList datadas;
    for (const auto& f : arquivos.find(paraStd(base + u"\\reports*"_s))) {
        const QString nome = deStd(f.name);
        if ((f.attributes & plat::kAttrDirectory) && kReportsDatado.match(nome).hasMatch() &&
            !existiam.contains(nome, Qt::CaseInsensitive)) {
            datadas << nome;
        }
    }
    datadas.sort();
    for (const QString& nome : datadas) {
        const QString datada = base + u'\\' + nome;
        if (!arquivos.directoryExists(paraStd(reports))) {
            if (arquivos.moveFile(paraStd(datada), paraStd(reports))) {
                atu.logAtualizacao(
                    u"O diretório \"%1\", deixado pela instalação interrompida, voltou a ser o diretório reports."_s
                        .arg(datada),
                    1);
            }
            continue;
        }
        atu.logAtualizacao(
            u"Recuperando os arquivos personalizados do diretório \"%1\", deixado pela instalação interrompida."_s
                .arg(datada),
            1);
        migraRelatoriosPersonalizados(atu, m, datada);
    }
}

}  // namespace

void recolheAtualizacaoInterrompida(TModulos& m) {
    auto& atu = *m.dmAtualizador;
    QString erro;
    const auto leitura = atu.gAndamento.carrega(
        caminhoHost(m.plataforma.machine, TAndamentoAtualizacao::caminhoWindows()), erro);
    if (leitura == TAndamentoAtualizacao::Leitura::Lida) {
        atu.logAtualizacao(
            u"Foi encontrado o registro de uma atualização que não foi concluída, a partir da versão %1 (\"%2\")."_s
                .arg(atu.gAndamento.versaoAnteriorTexto(), TAndamentoAtualizacao::caminhoWindows()),
            1);
    }
    removeSobrasDoBackup(m);
    removeTemporariosDoAndamento(m);
    // Files are unpacked only during a run, which is recorded from its first
    // stage: without a record there is no tree of thousands of files to walk,
    // only the folders a swap of the deployment (or of a pending file) writes.
    concluiTrocasInterrompidas(m, leitura != TAndamentoAtualizacao::Leitura::Ausente);
    recuperaReports(m);
}
