/*
 * Fetches the update's files into a staging folder ahead of the run and hands them over when the
 * run asks. inicia() lists what to fetch, clears leftovers and starts the transfer; a timer then
 * has coleta() bring its log and finished files into completos_ and mostraAndamento() draw the
 * progress. A whole file leaves staging for dwd once its size and digest agree with the published
 * ones, and a partial one moves together with its resume record. para() ends the transfer and
 * collects its last results, so it comes before staging is emptied or a part is moved out.
 */
#include "run/download_antecipado.h"

#include <QSet>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/caminhos.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "common/regional.h"
#include "engine/dm_atualizador.h"
#include "run/pacotes_atualizacao.h"
#include "transfer/retomada.h"

namespace fs = std::filesystem;

namespace {

// Bytes of the partial file beside the complete one: the file in flight.
const QString kSufixoParcial = u".baixando"_s;
// How often the status line follows the transfer.
constexpr int kIntervaloTelaMs = 250;

// The address the run's download asks for (download_atualizador.cpp): a part
// is continued only by a download of the same address.
QString urlDoArquivo(const TConfiguracaoAtualizador& configuracao, const QString& nome,
                     const QString& pasta = u"/Nortavo/upd/"_s) {
    // Trailing slashes are cut so that the address is spelled the same however the base was
    // configured; a different spelling would be another address and a part could not go on.
    QString base = configuracao.urlDownload();
    while (base.endsWith(u'/')) base.chop(1);
    return base + pasta + nome;
}

// A package the run will fetch: its folder on the vendor's server and the
// key of its row in gPacotesPublicados.
struct TPacote {
    QString nome;
    QString pasta;
    // Differs from pasta, which builds the address and starts with a slash: the listing's row is
    // found under chave followed by nome.
    QString chave;
};

// Whether a file of the staging folder is one of `nomes` (in lower case) or
// something the transfer keeps beside one ("NOME.algo", "NOME.algo.outro").
bool deUmDosNomes(const QString& nome, const QSet<QString>& nomes) {
    const QString minusculo = nome.toLower();
    if (nomes.contains(minusculo)) return true;
    // Tests each beginning of the name that ends before a point. With "a.zip" listed,
    // "a.zip.baixando.retomada" is tried as "a" and then as "a.zip", which matches; "a.zipx" is
    // tried as "a" alone and does not belong.
    for (qsizetype i = minusculo.indexOf(u'.'); i >= 0; i = minusculo.indexOf(u'.', i + 1)) {
        if (nomes.contains(minusculo.left(i))) return true;
    }
    return false;
}

// Moves a part and then its record: the record last, so that a part found
// without it is fetched again from zero, never continued on another file's
// word. When either move fails, nothing of the part is left at either place.
bool moveParte(plat::FileSystem& arquivos, const QString& de, const QString& para) {
    const QString registro = u".retomada"_s;
    if (arquivos.moveFile(paraStd(de), paraStd(para)) &&
        arquivos.moveFile(paraStd(de + registro), paraStd(para + registro))) {
        return true;
    }
    // Which of the four paths exist depends on the move that failed, so each is tried. A file that
    // was already at the target goes too, which is why recolheParcial checks for a staged part and
    // entregaParcial clears the target before calling.
    for (const QString& caminho : {de, de + registro, para, para + registro}) {
        if (arquivos.fileExists(paraStd(caminho))) arquivos.deleteFile(paraStd(caminho));
    }
    return false;
}

}  // namespace

QString pastaAntecipado() {
    return pastaBase() + u"\\antecipado"_s;
}

TDownloadAntecipado::TDownloadAntecipado(TModulos& m) : m_(m) {
    relogioTela_.setInterval(kIntervaloTelaMs);
    // Collecting comes first: the end of the transfer is seen in ultimo_, so the tick that learns
    // of it also draws the final text before the timer stops.
    connect(&relogioTela_, &QTimer::timeout, this, [this] {
        coleta();
        mostraAndamento();
        if (ultimo_.terminou) relogioTela_.stop();
    });
}

TDownloadAntecipado::~TDownloadAntecipado() {
    // Stopping a started transfer logs through m_.dmAtualizador, which must therefore outlive this
    // object.
    para();
}

// The same staged file has two paths: the Windows one for plat::FileSystem and this one for the
// transfer and std::filesystem. Callers take an empty result as a file that cannot be staged.
QString TDownloadAntecipado::hostDe(const QString& nome) const {
    return caminhoHost(m_.plataforma.machine, pastaAntecipado() + u'\\' + nome);
}

void TDownloadAntecipado::inicia() {
    // The transfer object is kept after it ends, so a second call does nothing, even when the
    // first offer is complete.
    if (transferencia_) return;
    auto& dm = *m_.dmAtualizador;
    if (!m_.configuracao.downloadAntecipado()) {
        dm.logAtualizacao(
            u"O download antecipado está desligado (DownloadAntecipado=0 no Atualizador.ini); os arquivos serão baixados na atualização."_s,
            1);
        return;
    }
    std::vector<TLinhaVerArquivo> linhas = dm.cdsVerArquivos.linhas();
    // Lower VER first, and the sort is stable, so rows of one version keep the order of the list.
    // The sort works on a copy and leaves cdsVerArquivos in its own order.
    std::stable_sort(linhas.begin(), linhas.end(),
                     [](const auto& a, const auto& b) { return a.VER < b.VER; });

    auto& arquivos = m_.plataforma.files;
    const QString pasta = pastaAntecipado();
    arquivos.createDirectories(paraStd(pasta));
    std::vector<TItemAntecipado> itens;
    QSet<QString> nomes;
    for (const TLinhaVerArquivo& linha : linhas) {
        // Names are compared without case. Since the rows are sorted, a name listed under VER 10
        // and VER 12 is fetched once, with the size and digest of VER 10.
        if (!nomeDeArquivoSimples(linha.ARQUIVO) || nomes.contains(linha.ARQUIVO.toLower())) {
            continue;
        }
        const QString destino = hostDe(linha.ARQUIVO);
        const QString parcial = hostDe(linha.ARQUIVO + kSufixoParcial);
        if (destino.isEmpty() || parcial.isEmpty()) continue;
        nomes.insert(linha.ARQUIVO.toLower());
        TItemAntecipado item;
        item.nome = linha.ARQUIVO;
        item.url = QUrl(urlDoArquivo(m_.configuracao, linha.ARQUIVO));
        item.destino = paraCaminho(destino);
        item.parcial = paraCaminho(parcial);
        if (!linha.SHA256.isEmpty()) item.sha256 = QByteArray::fromHex(linha.SHA256.toLatin1());
        item.tamanhoExato = linha.TAMANHO_EXATO;
        // A negative exact size means none was published: -1 with TAMANHO 500 counts as 500, and
        // -1 with -1 as 0. This value feeds the progress total; the exact one travels separately
        // in tamanhoExato.
        item.tamanhoPrevisto =
            std::max<qint64>(linha.TAMANHO_EXATO >= 0 ? linha.TAMANHO_EXATO : linha.TAMANHO, 0);
        bytesTotal_ += item.tamanhoPrevisto;
        itens.push_back(std::move(item));
    }
    // The packages after the versions' files, which the run needs first. Only
    // one with the size and digest of the signed listing is staged: the
    // 1 GiB server package is not kept on the word of an unsigned server.
    pacotes_.clear();
    std::vector<TPacote> pacotes;
    QString versaoServidor;
    if (atualizaraMySQL57(m_, versaoServidor)) {
        pacotes.push_back({kPacoteMySQL57, u"/nortdownloads/"_s, u"nortdownloads/"_s});
    }
    if (trocaraTabelasCEP(dm)) {
        pacotes.push_back({kPacoteTabelasCEP, u"/Nortavo/upd/"_s, u"upd/"_s});
    }
    for (const TPacote& pacote : pacotes) {
        // The row is the size, a space and the digest in hexadecimal. A package without a row
        // gives one empty field, so the size fails to convert and the package is skipped. A digest
        // must decode to 32 bytes, that is 64 digits.
        const QStringList campos =
            dm.gPacotesPublicados.value(pacote.chave + pacote.nome).split(u' ');
        const QByteArray sha256 = QByteArray::fromHex(campos.value(1).toLatin1());
        bool tamanhoOk = false;
        const qint64 tamanho = campos.value(0).toLongLong(&tamanhoOk);
        if (sha256.size() != 32 || !tamanhoOk || tamanho < 0 ||
            nomes.contains(pacote.nome.toLower())) {
            continue;
        }
        const QString destino = hostDe(pacote.nome);
        const QString parcial = hostDe(pacote.nome + kSufixoParcial);
        if (destino.isEmpty() || parcial.isEmpty()) continue;
        nomes.insert(pacote.nome.toLower());
        // Remembered apart from the versions' files, for guardaPacote() and for descarta(), which
        // can spare the packages.
        pacotes_.insert(pacote.nome.toLower());
        TItemAntecipado item;
        item.nome = pacote.nome;
        item.url = QUrl(urlDoArquivo(m_.configuracao, pacote.nome, pacote.pasta));
        item.destino = paraCaminho(destino);
        item.parcial = paraCaminho(parcial);
        item.sha256 = sha256;
        item.tamanhoExato = tamanho;
        item.tamanhoPrevisto = tamanho;
        bytesTotal_ += tamanho;
        itens.push_back(std::move(item));
    }
    // What an earlier offer left that this one does not list is of no use;
    // a listed file's partial copy and whatever the transfer keeps beside it
    // ("NOME.algo") stay, for the transfer to go on from there.
    for (const auto& achado : arquivos.find(paraStd(pasta + u"\\*"_s))) {
        const QString nome = deStd(achado.name);
        // nomes holds just what was accepted above, so a leftover of a row that was skipped is
        // deleted here as well.
        if (deUmDosNomes(nome, nomes)) continue;
        const QString caminho = pasta + u'\\' + nome;
        if (achado.attributes & plat::kAttrDirectory) {
            arquivos.deleteTree(paraStd(caminho));
        } else {
            arquivos.deleteFile(paraStd(caminho));
        }
    }

    // Must come before the transfer starts, which could otherwise begin the same file from zero,
    // and before itens is moved into it.
    for (const TItemAntecipado& item : itens) recolheParcial(item);

    dm.logAtualizacao(
        u"Iniciando o download antecipado de %1 arquivos para \"%2\"."_s.arg(itens.size())
            .arg(pasta),
        1);
    inicio_ = m_.plataforma.clock.now();
    auto& janela = m_.frmPrincAtualizacao;
    janela.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
    janela.setVisivel(u"lblProgressoTaxa"_s, false);
    janela.configuraBarra(u"pgbProgresso"_s, 0, bytesTotal_, 0);
    transferencia_ = std::make_unique<TTransferenciaAntecipada>(
        std::move(itens), m_.configuracao.tempoLimiteDownload(), m_.plataforma.clock);
    transferencia_->start();
    relogioTela_.start();
    // The first tick is 250 ms away; this call fills the status line until then.
    mostraAndamento();
}

void TDownloadAntecipado::silencia() {
    // Stops the drawing alone: the timer goes on collecting, so log lines and finished files still
    // arrive.
    silenciosa_ = true;
}

bool TDownloadAntecipado::emAndamento() const {
    return transferencia_ && transferencia_->isRunning();
}

void TDownloadAntecipado::coleta() {
    if (!transferencia_) return;
    auto& dm = *m_.dmAtualizador;
    TEstadoAntecipado estado = transferencia_->coleta();
    for (const QString& linha : estado.linhasLog) dm.logAtualizacao(linha, 1);
    for (auto it = estado.completos.cbegin(); it != estado.completos.cend(); ++it) {
        completos_.insert(it.key(), it.value());
    }
    // The lines are logged and the finished files merged into completos_ by now, so ultimo_ keeps
    // the counters and flags without a second copy of them.
    estado.linhasLog.clear();
    estado.completos.clear();
    ultimo_ = estado;
    // The timer, para() and aguardaConclusao() may each come here after the end; concluida_ keeps
    // the closing line from being logged again.
    if (ultimo_.terminou && !concluida_) {
        concluida_ = true;
        if (ultimo_.todosCompletos) dm.logAtualizacao(u"Download antecipado concluído"_s, 1);
    }
}

void TDownloadAntecipado::mostraAndamento() {
    if (silenciosa_ || !transferencia_) return;
    auto& janela = m_.frmPrincAtualizacao;
    if (ultimo_.terminou) {
        // The bar is filled even when files are missing, because the transfer is over; the text
        // tells the two cases apart.
        janela.setPosicaoBarra(u"pgbProgresso"_s, bytesTotal_);
        janela.setTexto(
            u"lblProgresso"_s,
            ultimo_.todosCompletos
                ? u"Download antecipado concluído"_s
                : u"Download antecipado incompleto: os arquivos que faltam serão baixados na atualização."_s);
        return;
    }
    const TFormatoRegional regional(m_.plataforma.system.regional());
    // The total is a sum of expected sizes, and a file without an exact size may turn out longer.
    // The limit keeps the text and the bar from passing the total.
    const qint64 feitos = std::min(ultimo_.bytesConcluidos + ultimo_.bytesAtual, bytesTotal_);
    constexpr double kMB = 1024.0 * 1024.0;
    QString texto = u"Baixando antecipadamente: %1 de %2 MB"_s.arg(
        regional.numero(static_cast<double>(feitos) / kMB, 0),
        regional.numero(static_cast<double>(bytesTotal_) / kMB, 0));
    const auto decorrido =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_.plataforma.clock.now() - inicio_)
            .count();
    // No rate is shown in the first second, when the division would give wild figures or divide by
    // zero. Afterwards 31457280 bytes in 5000 ms are 30 MB in 5 s, shown as 6 MB/s.
    if (decorrido >= 1000 && ultimo_.bytesTransferidos > 0) {
        const double taxa = static_cast<double>(ultimo_.bytesTransferidos) / kMB /
                            (static_cast<double>(decorrido) / 1000.0);
        texto += u" (%1 MB/s)"_s.arg(regional.numero(taxa, 1));
    }
    janela.setTexto(u"lblProgresso"_s, texto);
    janela.setPosicaoBarra(u"pgbProgresso"_s, feitos);
}

void TDownloadAntecipado::para() {
    if (!transferencia_) return;
    relogioTela_.stop();
    silenciosa_ = true;
    // Asked before stopping, since a transfer that was stopped could afterwards pass for one that
    // ended by itself.
    const bool interrompida = !transferencia_->isFinished();
    transferencia_->para();
    // One more collection after the stop: files finished since the last tick would otherwise be
    // missing from completos_, and toma() would have to read them again or, without a published
    // digest, refuse them.
    coleta();
    if (interrompida && !ultimo_.todosCompletos) {
        m_.dmAtualizador->logAtualizacao(
            u"Download antecipado interrompido; o que já foi baixado fica em \"%1\"."_s.arg(
                pastaAntecipado()),
            1);
    }
}

void TDownloadAntecipado::aguardaConclusao() {
    if (!transferencia_) return;
    transferencia_->wait();
    relogioTela_.stop();
    // The timer may not have seen the end, so the last results are collected and drawn by hand.
    coleta();
    mostraAndamento();
}

bool TDownloadAntecipado::tomaArquivo(const TLinhaVerArquivo& ALinha) {
    // With the setting off, a version's file is not looked for in staging, even if an earlier
    // start left it there. Unlike the overload below, this one does not stop the transfer.
    if (!m_.configuracao.downloadAntecipado()) return false;
    return toma(ALinha.ARQUIVO, ALinha.SHA256, ALinha.TAMANHO_EXATO);
}

bool TDownloadAntecipado::tomaArquivo(const QString& ANome, const QByteArray& ASha256,
                                      qint64 ATamanho) {
    // Nothing writes to staging once the run takes a file from it.
    para();
    // toma() expects the digest as hexadecimal text; an empty digest becomes an empty text and
    // falls under its rule for files without one.
    return toma(ANome, QString::fromLatin1(ASha256.toHex()), ATamanho);
}

bool TDownloadAntecipado::guardaPacote(const QString& ANome) const {
    // Answers from the list inicia() made and not from the disk, so it stays true for a package
    // that is incomplete or was already taken.
    return pacotes_.contains(ANome.toLower());
}

bool TDownloadAntecipado::toma(const QString& ANome, const QString& ASha256Hex,
                               qint64 ATamanhoExato) {
    // True means the file now lies in dwd under its own name. An absent file gives false without a
    // log line; one that fails a check is deleted and logged, and the caller downloads it.
    if (!nomeDeArquivoSimples(ANome)) return false;
    auto& dm = *m_.dmAtualizador;
    auto& arquivos = m_.plataforma.files;
    const QString guardado = pastaAntecipado() + u'\\' + ANome;
    const QString host = hostDe(ANome);
    if (host.isEmpty() || !arquivos.fileExists(paraStd(guardado))) return false;
    const auto caminho = paraCaminho(host);

    // The digest the transfer computed holds while the file is unchanged;
    // otherwise it is read once more.
    const auto registro = completos_.constFind(ANome);
    const bool intacto = registro != completos_.cend() && registro->descreve(caminho);
    std::error_code ec;
    const qint64 tamanho = static_cast<qint64>(std::filesystem::file_size(caminho, ec));
    QString motivo;
    if (ec) {
        motivo = u"não pôde ser lido"_s;
    } else if (ATamanhoExato >= 0 && tamanho != ATamanhoExato) {
        motivo =
            u"tem %1 bytes, e o fornecedor publicou %2 bytes"_s.arg(tamanho).arg(ATamanhoExato);
    } else if (!ASha256Hex.isEmpty()) {
        const QByteArray esperado = QByteArray::fromHex(ASha256Hex.toLatin1());
        std::optional<QByteArray> sha;
        if (intacto) {
            // registro is used in this branch and not after the reading below, whose message
            // handling may let the timer run coleta() and insert into completos_.
            sha = registro->sha256;
        } else {
            dm.setLabelSituacao(u"Conferindo o arquivo \"%1\""_s.arg(ANome));
            sha = sha256DoArquivo(caminho, [this] {
                m_.frmPrincAtualizacao.processaMensagens();
                return true;
            });
        }
        if (!sha) {
            motivo = u"não pôde ser lido"_s;
        } else if (*sha != esperado) {
            motivo = u"tem o SHA-256 %1, e o fornecedor publicou %2"_s.arg(
                QString::fromLatin1(sha->toHex()), ASha256Hex.toLower());
        }
    } else if (!intacto) {
        // Without a digest, only a transfer of this start that ended with
        // the whole announced length vouches for the file.
        motivo = u"não tem SHA-256 publicado e não foi baixado por inteiro neste início"_s;
    }
    if (!motivo.isEmpty()) {
        arquivos.deleteFile(paraStd(guardado));
        completos_.remove(ANome);
        dm.logAtualizacao(
            u"O arquivo \"%1\" baixado antecipadamente %2; foi excluído e será baixado de novo."_s
                .arg(guardado, motivo),
            1);
        return false;
    }
    const QString local = pastaBase() + u"\\dwd\\"_s + ANome;
    // An older copy is removed so that the move finds the name free. If the move still fails, the
    // staged file and its entry in completos_ stay, but the older copy is gone.
    if (arquivos.fileExists(paraStd(local))) arquivos.deleteFile(paraStd(local));
    if (!arquivos.moveFile(paraStd(guardado), paraStd(local))) {
        dm.logAtualizacao(
            u"Não foi possível mover o arquivo \"%1\" para \"%2\"; ele será baixado de novo."_s.arg(
                guardado, local),
            1);
        return false;
    }
    completos_.remove(ANome);
    dm.logAtualizacao(
        u"O arquivo \"%1\" foi baixado antecipadamente e confere com o publicado pelo fornecedor."_s
            .arg(ANome),
        1);
    return true;
}

void TDownloadAntecipado::recolheParcial(const TItemAntecipado& AItem) {
    const QString local = pastaBase() + u"\\dwd\\"_s + AItem.nome;
    const QString hostLocal = caminhoHost(m_.plataforma.machine, local);
    std::error_code ec;
    // Anything already staged for the item, whole or partial, wins over the part in dwd. That part
    // is also left alone when podeRetomar() refuses it for this item's address.
    if (hostLocal.isEmpty() || fs::exists(AItem.parcial, ec) || fs::exists(AItem.destino, ec) ||
        !podeRetomar(paraCaminho(hostLocal), AItem.url.toString())) {
        return;
    }
    // In dwd a part bears the file's final name, while in staging it carries the suffix: dwd\NOME
    // becomes antecipado\NOME.baixando, and the record follows with ".retomada" added to each.
    const QString guardado = pastaAntecipado() + u'\\' + AItem.nome + kSufixoParcial;
    if (!moveParte(m_.plataforma.files, local, guardado)) return;
    m_.dmAtualizador->logAtualizacao(
        u"O arquivo incompleto \"%1\" de um início anterior passa para o download antecipado, que continua de onde ele parou."_s
            .arg(AItem.nome),
        1);
}

void TDownloadAntecipado::entregaParcial(const QString& ANome) {
    if (!nomeDeArquivoSimples(ANome)) return;
    // The transfer must have stopped writing before its part is moved away.
    para();
    auto& dm = *m_.dmAtualizador;
    auto& arquivos = m_.plataforma.files;
    const QString guardado = pastaAntecipado() + u'\\' + ANome + kSufixoParcial;
    const QString host = hostDe(ANome + kSufixoParcial);
    // A part whose record cannot be read stays in staging, and whatever dwd holds is left
    // untouched.
    if (host.isEmpty() || !arquivos.fileExists(paraStd(guardado)) ||
        !leRetomada(paraCaminho(host))) {
        return;
    }
    const QString local = pastaBase() + u"\\dwd\\"_s + ANome;
    const QString sufixo = u".retomada"_s;
    // Both go, the part and its record: an old record beside the new part would describe another
    // file.
    for (const QString& antigo : {local, local + sufixo}) {
        if (arquivos.fileExists(paraStd(antigo))) arquivos.deleteFile(paraStd(antigo));
    }
    if (!moveParte(arquivos, guardado, local)) {
        dm.logAtualizacao(
            u"Não foi possível mover o arquivo incompleto \"%1\" para \"%2\"; ele será baixado do início."_s
                .arg(guardado, local),
            1);
        return;
    }
    dm.logAtualizacao(
        u"O download antecipado do arquivo \"%1\" ficou incompleto; o download continua de onde ele parou."_s
            .arg(ANome),
        1);
}

void TDownloadAntecipado::descarta(bool AMantemPacotes) {
    para();
    auto& arquivos = m_.plataforma.files;
    const QString pasta = pastaAntecipado();
    if (!arquivos.directoryExists(paraStd(pasta))) return;
    bool restou = false;
    // pacotes_ is filled by inicia(), so in a start that staged no package the flag changes
    // nothing and the whole folder goes.
    if (AMantemPacotes && !pacotes_.isEmpty()) {
        for (const auto& achado : arquivos.find(paraStd(pasta + u"\\*"_s))) {
            const QString nome = deStd(achado.name);
            const bool pacote = deUmDosNomes(nome, pacotes_);
            const QString caminho = pasta + u'\\' + nome;
            // The match covers what lies beside a package too: "NOME.baixando" and its record stay
            // for a later start to continue. A folder with such a name is not a download and is
            // removed.
            if (pacote && !(achado.attributes & plat::kAttrDirectory)) {
                restou = true;
            } else if (achado.attributes & plat::kAttrDirectory) {
                arquivos.deleteTree(paraStd(caminho));
            } else {
                arquivos.deleteFile(paraStd(caminho));
            }
        }
    }
    // One package file left is enough to keep the folder; with none, the folder itself goes, along
    // with whatever is still in it.
    if (!restou) arquivos.deleteTree(paraStd(pasta));
}
