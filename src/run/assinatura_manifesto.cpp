/*
 * Decides whether a manifest already downloaded to dwd can be used, in three steps that must run
 * in order. confereAssinatura fetches and verifies the signature and sets assinado_ and chave_;
 * confereEmissao then checks the publication number and expiry against the clock and the machine's
 * record; esperado turns each listed size and hash into what the download must match. The last two
 * are strict only when assinado_ is set, so calling them first would treat a signed manifest as
 * unsigned. Refusals go through recusa, which logs the reason and deletes the manifest.
 */
#include "run/assinatura_manifesto.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <vector>

#include "common/caminhos.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "platform/ini_profile.h"
#include "transfer/assinatura.h"
#include "transfer/download.h"
#include "transfer/manifesto.h"
#include "transfer/sha256.h"

namespace {

QString caminhoRegistro() {
    return pastaBase() + u'\\' + kArquivoAssinaturas;
}

bool inteiroPositivo(const QString& texto, qint64& valor) {
    // Eighteen digits is the longest text that cannot overflow a qint64, whose maximum has
    // nineteen. The test by character also refuses signs, blanks and the digits of other scripts,
    // which isDigit would let through.
    if (texto.isEmpty() || texto.size() > 18) return false;
    for (const QChar c : texto) {
        if (c < u'0' || c > u'9') return false;
    }
    valor = texto.toLongLong();
    // Zero is stored in valor although the result is false; esperado relies on telling "0" apart
    // from malformed text.
    return valor > 0;
}

}  // namespace

TConferenciaManifesto::TConferenciaManifesto(TModulos& modulos, TdmAtualizador& atu, QString nome)
    : m_(modulos), atu_(atu), nome_(std::move(nome)) {}

QString TConferenciaManifesto::registro(const char* chave, const QString& manifesto) const {
    const auto arquivo = m_.plataforma.machine.hostPath(paraStd(caminhoRegistro()));
    if (!arquivo) return {};
    // The manifest's name is the section of the record. A missing value reads as empty, the same
    // as a record whose path cannot be resolved.
    return deStd(plat::profile::getString(
        *arquivo, paraStd(manifesto.isEmpty() ? nome_ : manifesto), chave, {}));
}

// The pin is the vendor's, not one file's: once either of its manifests was
// accepted signed, a false server cannot strip the other one's signature.
bool TConferenciaManifesto::fixada() const {
    for (const QString& manifesto : {kNomeAtualizadorXml, kNomeManifesto}) {
        // Any text in Publicacao counts, even one that is not a number; its value is judged only
        // in confereEmissao.
        if (!registro("Publicacao", manifesto).isEmpty()) return true;
    }
    return false;
}

// Returns false in every case, so a check can log, delete, fill the message and fail in one return
// statement.
bool TConferenciaManifesto::recusa(const QString& texto, QString& AExceptionMessage) {
    atu_.logAtualizacao(texto, 1);
    const std::string local = paraStd(pastaBase() + u"\\dwd\\"_s + nome_);
    if (m_.plataforma.files.fileExists(local)) m_.plataforma.files.deleteFile(local);
    AExceptionMessage = texto;
    return false;
}

bool TConferenciaManifesto::confereAssinatura(QString& AExceptionMessage) {
    std::vector<TChavePublica> chaves;
    QString erro;
    // The keys are read before anything is fetched: with an unusable key list the manifest is
    // refused whether or not a signature exists.
    if (!leChavesPublicas(m_.configuracao.chavesPublicas(), chaves, erro)) {
        return recusa(
            erro + u" O arquivo \"%1\" não pode ser verificado e foi recusado."_s.arg(nome_),
            AExceptionMessage);
    }
    const QString exigir = m_.configuracao.exigirAssinatura();
    // Any other text is refused instead of being read as "0", so a typing error cannot turn the
    // requirement off.
    if (exigir != u"0"_s && exigir != u"1"_s) {
        return recusa(
            u"O valor \"%1\" de ExigirAssinatura no Atualizador.ini não é 0 nem 1; o arquivo \"%2\" foi recusado."_s
                .arg(exigir, nome_),
            AExceptionMessage);
    }

    // The signature travels beside the manifest; it is small, so it is read
    // to memory, and a larger answer is cut off as no signature at all.
    QString base = m_.configuracao.urlDownload();
    while (base.endsWith(u'/')) base.chop(1);
    const QUrl url(base + u"/Nortavo/upd/"_s + nome_ + u".sig"_s);
    QByteArray sig;
    bool grandeDemais = false;
    TResultadoDownload r;
    r.http = atu_.IdHTTP1.get(
        url, m_.configuracao.tempoLimiteDownload(), [](const TClienteHttp::Cabecalho&) {},
        [&](const char* dados, qint64 tamanho) {
            sig.append(dados, tamanho);
            // Tested after the append, so sig may pass the limit by part of one block, but no
            // further block is asked for.
            grandeDemais = sig.size() > kTamanhoMaximoAssinatura;
            return !grandeDemais;
        });
    // A signature the server does not give (none published, or the transfer
    // failed) leaves the manifest unverified: taken only while this computer
    // neither requires signatures nor has accepted a signed manifest.
    using D = TClienteHttp::Desfecho;
    // An error page can also end as Concluido, so the status must be a success too before its body
    // counts as a signature.
    const bool obtida = r.http.desfecho == D::Concluido && r.http.cabecalho.sucesso();
    // A server whose certificate does not hold is never taken for one that
    // publishes no signature.
    if (r.http.desfecho == D::CertificadoRecusado || r.http.desfecho == D::ConfiancaIndisponivel) {
        r.falha = TResultadoDownload::Falha::Transferencia;
        return recusa(
            textoDaTransferencia(r, url, nome_ + u".sig"_s, m_.configuracao.tempoLimiteDownload()),
            AExceptionMessage);
    }
    // An answer cut off for its size is not obtida either, but it skips this branch: it is refused
    // below as Ilegivel, even on a computer that accepts unsigned manifests.
    if (!obtida && !grandeDemais) {
        QString causa = u"\"%1.sig\" não existe no servidor"_s.arg(nome_);
        // Only a completed answer with status 404 means that no signature is published; every
        // other case reports the transfer's own reason.
        if (r.http.desfecho != D::Concluido || r.http.cabecalho.status != 404) {
            r.falha = TResultadoDownload::Falha::Transferencia;
            causa = u"não foi possível baixar \"%1.sig\": %2"_s.arg(
                nome_, textoDaTransferencia(r, url, nome_ + u".sig"_s,
                                            m_.configuracao.tempoLimiteDownload()));
        }
        if (fixada() || exigir == u"1"_s) {
            return recusa(
                u"O arquivo \"%1\" não tem a assinatura do fornecedor (%2), e este computador só aceita arquivos assinados; o arquivo foi recusado."_s
                    .arg(nome_, causa),
                AExceptionMessage);
        }
        atu_.logAtualizacao(
            u"Os arquivos de \"%1\" não foram verificados: o fornecedor não publicou a assinatura (%2)."_s
                .arg(nome_, causa),
            1);
        // Accepted with assinado_ still false, so confereEmissao passes at once and records
        // nothing, and esperado allows entries without a hash.
        return true;
    }

    const auto host = m_.plataforma.machine.hostPath(paraStd(pastaBase() + u"\\dwd\\"_s + nome_));
    QFile manifesto(host ? QString::fromStdWString(host->wstring()) : QString());
    if (!host || !manifesto.open(QIODevice::ReadOnly)) {
        return recusa(u"Não foi possível abrir o arquivo \"%1\"."_s.arg(nome_), AExceptionMessage);
    }
    const QByteArray conteudo = manifesto.readAll();
    // Closed before any refusal, because recusa deletes this same file and Windows can refuse to
    // delete one that is still open.
    manifesto.close();
    QString id;
    const TResultadoAssinatura resultado = grandeDemais
                                               ? TResultadoAssinatura::Ilegivel
                                               : verificaAssinatura(conteudo, sig, chaves, id);
    if (resultado != TResultadoAssinatura::Valida) {
        return recusa(textoDaAssinatura(resultado, nome_, id), AExceptionMessage);
    }
    // Set only here, once the signature proved valid over the bytes read from dwd; the later
    // checks depend on it.
    assinado_ = true;
    chave_ = id;
    atu_.logAtualizacao(u"A assinatura do arquivo \"%1\" confere (chave %2)."_s.arg(nome_, id), 1);
    return true;
}

bool TConferenciaManifesto::confereEmissao(const QString& APublicacao, const QString& AValidade,
                                           QString& AExceptionMessage) {
    if (!assinado_) return true;
    qint64 publicacao = 0;
    if (!inteiroPositivo(APublicacao.trimmed(), publicacao)) {
        return recusa(
            u"O arquivo \"%1\" assinado não tem um número de publicação válido (\"%2\"); o arquivo foi recusado."_s
                .arg(nome_, APublicacao.left(40)),
            AExceptionMessage);
    }
    const QDateTime validade = QDateTime::fromString(AValidade.trimmed(), Qt::ISODate);
    // Qt reads an ISO date without a zone as local time, which would shift the expiry by the
    // computer's offset: at UTC-3, midnight would become 03:00 UTC. The final Z is therefore
    // required.
    if (!validade.isValid() || !AValidade.trimmed().endsWith(u'Z')) {
        return recusa(
            u"O arquivo \"%1\" assinado não tem uma data de validade válida (\"%2\"); o arquivo foi recusado."_s
                .arg(nome_, AValidade.left(40)),
            AExceptionMessage);
    }
    const auto agora = std::chrono::duration_cast<std::chrono::milliseconds>(
                           m_.plataforma.clock.now().time_since_epoch())
                           .count();
    // Both sides are milliseconds since the epoch; the exact moment of expiry is still accepted.
    if (agora > validade.toMSecsSinceEpoch()) {
        return recusa(
            u"O arquivo \"%1\" do fornecedor expirou em %2 (UTC): o servidor não publica mais esta versão, e o arquivo foi recusado."_s
                .arg(nome_, validade.toUTC().toString(u"dd/MM/yyyy HH:mm"_s)),
            AExceptionMessage);
    }
    qint64 ultima = 0;
    const QString registrada = registro("Publicacao");
    // No record leaves ultima at 0, which every valid number passes. An unreadable one is refused,
    // since taking it as 0 would let an older publication in.
    if (!registrada.isEmpty() && !inteiroPositivo(registrada, ultima)) {
        return recusa(
            u"O registro de assinaturas \"%1\" está ilegível (Publicacao \"%2\" de [%3]); o arquivo \"%3\" foi recusado."_s
                .arg(caminhoRegistro(), registrada, nome_),
            AExceptionMessage);
    }
    // An equal number passes, so the same manifest can be fetched again: with 41 recorded, 40 is
    // refused while 41 and 42 are accepted.
    if (publicacao < ultima) {
        return recusa(
            u"O arquivo \"%1\" é uma publicação antiga do fornecedor (número %2; este computador já aceitou o número %3) e foi recusado."_s
                .arg(nome_)
                .arg(publicacao)
                .arg(ultima),
            AExceptionMessage);
    }
    // Written only after every check, so a refused manifest never raises the recorded number. A
    // failed write is logged and the manifest is still accepted.
    const auto arquivo = m_.plataforma.machine.hostPath(paraStd(caminhoRegistro()));
    const bool gravou =
        arquivo &&
        plat::profile::writeString(*arquivo, paraStd(nome_), "Publicacao",
                                   std::to_string(publicacao)) &&
        plat::profile::writeString(*arquivo, paraStd(nome_), "Chave", paraStd(chave_));
    if (!gravou) {
        atu_.logAtualizacao(
            u"Não foi possível gravar o registro de assinaturas \"%1\"."_s.arg(caminhoRegistro()),
            1);
    }
    return true;
}

bool TConferenciaManifesto::esperado(const QString& AArquivo, const QString& ATamanho,
                                     const QString& ASha256,
                                     std::optional<TArquivoEsperado>& AEsperado,
                                     QString& AExceptionMessage) {
    // Cleared first, so a refusal or an entry without a hash never leaves the caller with the
    // previous file's values.
    AEsperado.reset();
    const QString hex = ASha256.trimmed();
    if (hex.isEmpty() && !assinado_) return true;
    // A hash that is present must be well formed even in an unsigned manifest; only an empty one
    // is excused there.
    if (!ehSha256Hex(hex)) {
        return recusa(
            hex.isEmpty()
                ? u"O arquivo \"%1\" não tem o SHA-256 em \"%2\", assinado pelo fornecedor; nada será baixado."_s
                      .arg(AArquivo, nome_)
                : u"O SHA-256 \"%1\" do arquivo \"%2\" em \"%3\" não é válido (64 dígitos hexadecimais); nada será baixado."_s
                      .arg(hex.left(80), AArquivo, nome_),
            AExceptionMessage);
    }
    TArquivoEsperado e;
    // fromHex skips characters that are not hexadecimal, so the check above is what guarantees 32
    // bytes from the 64 digits.
    e.sha256 = QByteArray::fromHex(hex.toLatin1());
    // The size is taken only from a signed manifest; otherwise it stays at -1, meaning not known.
    if (assinado_) {
        qint64 tamanho = 0;
        // An empty file is legitimate, so "0" is let through although inteiroPositivo returns
        // false for it; "00", "-1" or an empty text is refused.
        if (!inteiroPositivo(ATamanho.trimmed(), tamanho) && ATamanho.trimmed() != u"0"_s) {
            return recusa(
                u"O tamanho \"%1\" do arquivo \"%2\" em \"%3\" não é válido; nada será baixado."_s
                    .arg(ATamanho.left(40), AArquivo, nome_),
                AExceptionMessage);
        }
        e.tamanho = tamanho;
    }
    AEsperado = e;
    return true;
}
