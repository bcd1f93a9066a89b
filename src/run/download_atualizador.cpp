#include <cerrno>
#include <filesystem>
#include <optional>

#include "common/caminhos.h"
#include "common/erro.h"
#include "common/falhas_arquivo.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "engine/registro_falha.h"
#include "platform/files.h"
#include "platform/in_use.h"
#include "run/assinatura_manifesto.h"
#include "run/download_antecipado.h"
#include "transfer/download.h"
#include "transfer/manifesto.h"
#include "transfer/retomada.h"

namespace {

// Why the local file could not be created: what the file system shows, or
// else what the C library said.
TMotivo motivoDaCriacao(const std::filesystem::path& arquivo, int codigoErrno) {
    std::error_code ec;
    if (!std::filesystem::is_directory(arquivo.parent_path(), ec)) {
        return motivoDoSistema(std::make_error_code(std::errc::not_a_directory));
    }
    if (plat::isReadOnlyFile(arquivo)) return motivoSomenteLeitura();
    if (plat::fileInUse(arquivo)) return motivoEmUso();
    return motivoDoSistema(codigoErrno);
}

// The bytes written were hashed as they were written: a file that is not the
// one the vendor published is deleted before anyone can use it.
bool confereDownload(TdmAtualizador& atu, plat::FileSystem& arquivos, const QString& local,
                     const QString& nome, const TArquivoEsperado& esperado,
                     const TResultadoDownload& r, QString& AExceptionMessage) {
    QString motivo;
    if (r.falha == TResultadoDownload::Falha::Excedida) {
        motivo =
            u"tem mais de %1 bytes, o tamanho publicado pelo fornecedor"_s.arg(esperado.tamanho);
    } else if (esperado.tamanho >= 0 && r.gravados != esperado.tamanho) {
        motivo = u"tem %1 bytes, e o fornecedor publicou %2 bytes"_s.arg(r.gravados)
                     .arg(esperado.tamanho);
    } else if (r.sha256 != esperado.sha256) {
        motivo = u"tem o SHA-256 %1, e o fornecedor publicou %2"_s.arg(
            QString::fromLatin1(r.sha256.toHex()), QString::fromLatin1(esperado.sha256.toHex()));
    } else {
        atu.logAtualizacao(u"O arquivo \"%1\" confere com o publicado pelo fornecedor."_s.arg(nome),
                           1);
        return true;
    }
    if (arquivos.fileExists(paraStd(local))) arquivos.deleteFile(paraStd(local));
    AExceptionMessage =
        u"O arquivo \"%1\" baixado não é o publicado pelo fornecedor: %2. O arquivo foi excluído e não será usado."_s
            .arg(nome, motivo);
    atu.logAtualizacao(AExceptionMessage, 1);
    return false;
}

}  // namespace

bool TdmAtualizador::baixarArquivo(const QString& AArquivo, QString& AExceptionMessage,
                                   int ADeOndeBaixar, const TArquivoEsperado* AEsperado) {
    logAtualizacao(u"Iniciando o download do arquivo \"%1\"."_s.arg(AArquivo), 1);
    setLabelSituacao(u"Download: %1"_s.arg(AArquivo));
    // The name comes from the vendor's manifests: it must name a file of dwd.
    if (!nomeDeArquivoSimples(AArquivo)) {
        AExceptionMessage = u"O nome de arquivo \"%1\" é inválido para download."_s.arg(AArquivo);
        logAtualizacao(AExceptionMessage, 1);
        return false;
    }
    // A package outside the update manifest is checked against what the
    // verified atualizador.xml lists for it.
    const QString pacote = (ADeOndeBaixar == 0 ? u"upd/"_s : u"nortdownloads/"_s) + AArquivo;
    std::optional<TArquivoEsperado> publicado;
    if (!AEsperado && gPacotesPublicados.contains(pacote)) {
        const QStringList campos = gPacotesPublicados.value(pacote).split(u' ');
        publicado = TArquivoEsperado{QByteArray::fromHex(campos.value(1).toLatin1()),
                                     campos.value(0).toLongLong()};
        AEsperado = &*publicado;
    } else if (!AEsperado && gPacotesAssinados &&
               (ADeOndeBaixar != 0 ||
                (AArquivo != kNomeAtualizadorXml && AArquivo != kNomeManifesto))) {
        // A signing vendor lists every package it publishes; only the
        // manifests themselves, checked by their signatures, come unlisted.
        AExceptionMessage =
            u"O arquivo \"%1\" não está entre os arquivos publicados e assinados pelo fornecedor em \"atualizador.xml\"; não será baixado."_s
                .arg(AArquivo);
        logAtualizacao(AExceptionMessage, 1);
        return false;
    }
    const QString local = pastaBase() + u"\\dwd\\"_s + AArquivo;
    const auto host = m_.plataforma.machine.hostPath(paraStd(local));
    if (!host) throw EErro(u"O caminho \"%1\" é inválido."_s.arg(local));
    const QString pasta = ADeOndeBaixar == 0 ? u"/Nortavo/upd/"_s : u"/nortdownloads/"_s;
    QString base = m_.configuracao.urlDownload();
    while (base.endsWith(u'/')) base.chop(1);
    const QString endereco = base + pasta + AArquivo;
    const QUrl url(endereco);

    // A package the background download staged is taken under the same
    // checks; an unfinished one goes on from its part.
    if (auto* antecipado = m_.downloadAntecipado.get();
        antecipado && AEsperado && antecipado->guardaPacote(AArquivo)) {
        if (antecipado->tomaArquivo(AArquivo, AEsperado->sha256, AEsperado->tamanho)) return true;
        antecipado->entregaParcial(AArquivo);
    }
    logAtualizacao(
        u"Verificando se existe o arquivo \"%1\", se existir tenta excluir."_s.arg(AArquivo), 1);
    // The part an interrupted download of this same address left is kept:
    // the download goes on from it.
    if (m_.plataforma.files.fileExists(paraStd(local)) && !podeRetomar(*host, url.toString()))
        m_.plataforma.files.deleteFile(paraStd(local));
    logAtualizacao(
        u"Acessando o arquivo pelo endereço: \"%1\" para fazer o download."_s.arg(endereco), 1);

    const int limite = m_.configuracao.tempoLimiteDownload();
    TOpcoesDownload opcoes;
    opcoes.retomar = true;
    opcoes.tentativas = kTentativasDownload;
    opcoes.relogio = &m_.plataforma.clock;
    opcoes.aviso = [this](const QString& linha) { logAtualizacao(linha, 1); };
    opcoes.entreEsperas = [this] { m_.frmPrincAtualizacao.processaMensagens(); };
    const auto baixa = [&] {
        return baixaParaArquivo(
            IdHTTP1, url, *host, limite,
            {[this](qint64 total) { IdHTTP1WorkBegin(total); },
             [this](qint64 gravados) { IdHTTP1Work(gravados); }, [this] { IdHTTP1WorkEnd(); },
             [this](qint64 jaRecebidos) { IdHTTP1WorkContinua(jaRecebidos); }},
            AEsperado ? AEsperado->tamanho : -1, opcoes);
    };
    auto r = baixa();
    // A file joined from two answers that is not the published one may be
    // two versions of it glued together, when the server gave no validator
    // to tell them apart: fetched once more, whole.
    if (AEsperado && r.retomadoDe > 0 &&
        (r.ok() || r.falha == TResultadoDownload::Falha::Excedida) &&
        (r.gravados != AEsperado->tamanho || r.sha256 != AEsperado->sha256)) {
        logAtualizacao(
            u"O arquivo \"%1\" continuado a partir de %2 bytes não confere com o publicado pelo fornecedor; o download recomeça do início."_s
                .arg(AArquivo)
                .arg(r.retomadoDe),
            1);
        if (m_.plataforma.files.fileExists(paraStd(local)))
            m_.plataforma.files.deleteFile(paraStd(local));
        r = baixa();
    }

    using F = TResultadoDownload::Falha;
    switch (r.falha) {
        case F::Nenhuma:
            return !AEsperado || confereDownload(*this, m_.plataforma.files, local, AArquivo,
                                                 *AEsperado, r, AExceptionMessage);
        case F::Criacao: {
            // Creating the file is outside the guarded transfer: its failure
            // reaches the caller. A stale read-only copy that the deletion
            // above refused is such a failure too.
            const TMotivo m = motivoDaCriacao(*host, r.codigoErrno);
            const TFalha falha{
                u"Não foi possível criar o arquivo \"%1\": %2."_s.arg(local, m.texto), m.original};
            logAtualizacao(linhaDeLog(falha), 1);
            throw EErro(falha.texto);
        }
        case F::Gravacao: {
            const TMotivo m = motivoDoSistema(r.codigoErrno);
            return registraFalha(
                *this,
                {u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(local, m.texto),
                 m.original},
                AExceptionMessage);
        }
        case F::Excedida:
            return confereDownload(*this, m_.plataforma.files, local, AArquivo, *AEsperado, r,
                                   AExceptionMessage);
        case F::Transferencia:
        case F::Incompleta:
            break;
    }
    return registraFalha(*this, {textoDaTransferencia(r, url, AArquivo, limite), r.http.original},
                         AExceptionMessage);
}
