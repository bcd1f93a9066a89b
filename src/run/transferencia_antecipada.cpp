#include "run/transferencia_antecipada.h"

#include <QFile>
#include <QMutexLocker>
#include <algorithm>
#include <system_error>

#include "common/caminhos.h"
#include "platform/files.h"
#include "transfer/download.h"
#include "transfer/retomada.h"
#include "transfer/sha256.h"

namespace fs = std::filesystem;

bool TArquivoAntecipado::descreve(const fs::path& caminho) const {
    std::error_code ec;
    const auto tamanhoAgora = fs::file_size(caminho, ec);
    if (ec || static_cast<qint64>(tamanhoAgora) != tamanho) return false;
    const auto modificadoAgora = fs::last_write_time(caminho, ec);
    return !ec && modificadoAgora == modificado;
}

std::optional<QByteArray> sha256DoArquivo(const fs::path& caminho,
                                          const std::function<bool()>& continuar) {
    QFile arquivo(deCaminho(caminho));
    if (!arquivo.open(QIODevice::ReadOnly)) return std::nullopt;
    TSha256 hash;
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (continuar && !continuar()) return std::nullopt;
        const qint64 lidos = arquivo.read(bloco.data(), bloco.size());
        if (lidos < 0) return std::nullopt;
        if (lidos == 0) break;
        hash.acrescenta(bloco.constData(), lidos);
    }
    QByteArray soma = hash.resultado();
    if (soma.isEmpty()) return std::nullopt;
    return soma;
}

namespace {

std::optional<TArquivoAntecipado> descricao(const fs::path& caminho, const QByteArray& sha256) {
    std::error_code ec;
    TArquivoAntecipado a;
    a.tamanho = static_cast<qint64>(fs::file_size(caminho, ec));
    if (ec) return std::nullopt;
    a.modificado = fs::last_write_time(caminho, ec);
    if (ec) return std::nullopt;
    a.sha256 = sha256;
    return a;
}

// Why a file does not match what the manifest published; empty when it does.
QString divergencia(const TItemAntecipado& item, qint64 tamanho, const QByteArray& sha256) {
    if (item.tamanhoExato >= 0 && tamanho != item.tamanhoExato) {
        return u"tem %1 bytes, e o fornecedor publicou %2 bytes"_s.arg(tamanho).arg(
            item.tamanhoExato);
    }
    if (!item.sha256.isEmpty() && sha256 != item.sha256) {
        return u"tem o SHA-256 %1, e o fornecedor publicou %2"_s.arg(
            QString::fromLatin1(sha256.toHex()), QString::fromLatin1(item.sha256.toHex()));
    }
    return {};
}

void apaga(const fs::path& caminho) {
    std::error_code ec;
    fs::remove(caminho, ec);
}

// A partial file goes with its record: a record left alone would have the
// next transfer trust bytes that are no longer there.
void apagaParcial(const fs::path& caminho) {
    apaga(caminho);
    descartaRetomada(caminho);
}

}  // namespace

TTransferenciaAntecipada::TTransferenciaAntecipada(std::vector<TItemAntecipado> itens,
                                                   int segundosSemDados, plat::Clock& relogio)
    : itens_(std::move(itens)), segundosSemDados_(segundosSemDados), relogio_(relogio) {}

TTransferenciaAntecipada::~TTransferenciaAntecipada() {
    para();
}

void TTransferenciaAntecipada::para() {
    parar_ = true;
    // Ends every event loop of the thread, the client's wait for a stalled
    // server among them, and keeps any new one from starting.
    exit();
    wait();
}

TEstadoAntecipado TTransferenciaAntecipada::coleta() {
    QMutexLocker trava(&mutex_);
    // The transfer reports its bytes only as more arrive: a burst followed by
    // a silence would show what came before it. The file itself tells.
    if (!estado_.parcialAtual.empty()) {
        std::error_code ec;
        const auto escritos = static_cast<qint64>(fs::file_size(estado_.parcialAtual, ec));
        if (!ec && escritos > estado_.bytesAtual) {
            estado_.bytesTransferidos += escritos - estado_.bytesAtual;
            estado_.bytesAtual = escritos;
        }
    }
    TEstadoAntecipado copia = estado_;
    estado_.linhasLog.clear();
    estado_.completos.clear();
    return copia;
}

void TTransferenciaAntecipada::registra(const QString& linha) {
    QMutexLocker trava(&mutex_);
    estado_.linhasLog << linha;
}

// A file an earlier start left complete is used only when it is, byte for
// byte, the published one; one without a digest to compare is fetched again.
bool TTransferenciaAntecipada::reaproveita(const TItemAntecipado& item) {
    std::error_code ec;
    if (!fs::is_regular_file(item.destino, ec)) return false;
    const QString caminho = deCaminho(item.destino);
    if (item.sha256.isEmpty()) {
        apaga(item.destino);
        return false;
    }
    const auto sha = sha256DoArquivo(item.destino, [this] { return !deveParar(); });
    if (!sha) return false;
    const auto arquivo = descricao(item.destino, *sha);
    const QString motivo = arquivo ? divergencia(item, arquivo->tamanho, *sha) : QString();
    if (!arquivo || !motivo.isEmpty()) {
        apaga(item.destino);
        registra(
            u"O arquivo \"%1\" guardado de um início anterior não é o publicado pelo fornecedor: %2. O arquivo foi excluído e será baixado de novo."_s
                .arg(item.nome, motivo));
        return false;
    }
    registra(
        u"O arquivo \"%1\" guardado de um início anterior confere com o publicado pelo fornecedor e não será baixado de novo."_s
            .arg(item.nome));
    QMutexLocker trava(&mutex_);
    estado_.completos.insert(item.nome, *arquivo);
    return true;
}

bool TTransferenciaAntecipada::baixa(const TItemAntecipado& item, TArquivoAntecipado& AArquivo,
                                     QString& AMotivo) {
    {
        // What an earlier start left of the file is neither news nor this
        // start's traffic: the counts begin from it.
        std::error_code ec;
        const auto jaGuardados = fs::file_size(item.parcial, ec);
        QMutexLocker trava(&mutex_);
        estado_.parcialAtual = item.parcial;
        estado_.bytesAtual = ec ? 0 : static_cast<qint64>(jaGuardados);
    }
    const auto andamento = [&](qint64 gravados) {
        QMutexLocker trava(&mutex_);
        estado_.bytesTransferidos += std::max<qint64>(gravados - estado_.bytesAtual, 0);
        estado_.bytesAtual = gravados;
    };
    const auto continuacao = [&](qint64 jaRecebidos) {
        QMutexLocker trava(&mutex_);
        estado_.bytesAtual = jaRecebidos;
    };
    // The same resumable transfer as the run's: a dropped link is asked
    // again for the rest, and a stop (the window's close, the run's download
    // stage) keeps the part and its record, for the next offer or the run to
    // go on from there.
    TOpcoesDownload opcoes;
    opcoes.retomar = true;
    opcoes.tentativas = kTentativasDownload;
    opcoes.relogio = &relogio_;
    opcoes.aviso = [this](const QString& linha) { registra(linha); };
    opcoes.cancelado = [this] { return deveParar(); };
    TClienteHttp cliente;
    const auto transfere = [&] {
        return baixaParaArquivo(cliente, item.url, item.parcial, segundosSemDados_,
                                {{}, andamento, {}, continuacao}, item.tamanhoExato, opcoes);
    };
    TResultadoDownload r = transfere();
    // A part joined to an answer of another version of the file (a server
    // without a validator to tell them apart) does not match: once more, whole.
    if (r.retomadoDe > 0 && !deveParar() &&
        (r.falha == TResultadoDownload::Falha::Excedida ||
         (r.ok() && !divergencia(item, r.gravados, r.sha256).isEmpty()))) {
        registra(
            u"O arquivo \"%1\" continuado a partir de %2 bytes não confere com o publicado pelo fornecedor; o download recomeça do início."_s
                .arg(item.nome)
                .arg(r.retomadoDe));
        apagaParcial(item.parcial);
        {
            QMutexLocker trava(&mutex_);
            estado_.bytesAtual = 0;
        }
        r = transfere();
    }
    using F = TResultadoDownload::Falha;
    if (r.falha == F::Criacao || r.falha == F::Gravacao) {
        AMotivo =
            u"não foi possível gravar o arquivo \"%1\" (erro %2)"_s.arg(deCaminho(item.parcial))
                .arg(r.codigoErrno);
        return false;
    }
    if (r.falha == F::Excedida) {
        apagaParcial(item.parcial);
        AMotivo =
            u"tem mais de %1 bytes, o tamanho publicado pelo fornecedor"_s.arg(item.tamanhoExato);
        return false;
    }
    if (!r.ok()) {
        // What arrived stays, for the transfer to go on from there.
        AMotivo = textoDaTransferencia(r, item.url, item.nome, segundosSemDados_);
        return false;
    }
    AMotivo = divergencia(item, r.gravados, r.sha256);
    if (!AMotivo.isEmpty()) {
        apagaParcial(item.parcial);
        return false;
    }
    apaga(item.destino);
    const auto arquivo = descricao(item.parcial, r.sha256);
    if (!arquivo || !plat::renameNoReplace(item.parcial, item.destino)) {
        AMotivo = u"não foi possível renomear o arquivo \"%1\""_s.arg(deCaminho(item.parcial));
        return false;
    }
    AArquivo = *arquivo;
    return true;
}

void TTransferenciaAntecipada::run() {
    int completos = 0;
    for (const TItemAntecipado& item : itens_) {
        if (deveParar()) break;
        bool completo = reaproveita(item);
        if (!completo && !deveParar()) {
            TArquivoAntecipado arquivo;
            QString motivo;
            completo = baixa(item, arquivo, motivo);
            if (deveParar()) break;
            if (completo) {
                registra(u"O arquivo \"%1\" foi baixado antecipadamente."_s.arg(item.nome));
                QMutexLocker trava(&mutex_);
                estado_.completos.insert(item.nome, arquivo);
            } else {
                registra(
                    u"O download antecipado do arquivo \"%1\" não foi concluído: %2. O arquivo será baixado na atualização."_s
                        .arg(item.nome, motivo));
            }
        }
        QMutexLocker trava(&mutex_);
        estado_.bytesConcluidos += item.tamanhoPrevisto;
        estado_.bytesAtual = 0;
        estado_.parcialAtual.clear();
        if (completo) ++completos;
    }
    QMutexLocker trava(&mutex_);
    estado_.terminou = true;
    estado_.todosCompletos = completos == static_cast<int>(itens_.size());
}
