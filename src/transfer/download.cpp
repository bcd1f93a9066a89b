#include "transfer/download.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/unicode_path.h"
#include "transfer/retomada.h"
#include "transfer/sha256.h"

using namespace Qt::StringLiterals;

namespace {

using D = TClienteHttp::Desfecho;

// The answer to a continuation, when it is not the rest of the same file.
enum class Recomeco { Nenhum, Faixa, Excesso, Mudou };

struct Faixa {
    qint64 inicio = 0, fim = 0, total = 0;
};

std::optional<qint64> decimal(const QByteArray& texto) {
    if (texto.isEmpty() || texto.size() > 18) return std::nullopt;
    for (const char c : texto) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return texto.toLongLong();
}

// "bytes A-B/T", the only form a partial answer of one range has.
std::optional<Faixa> leFaixa(const QByteArray& valor) {
    const QByteArray t = valor.trimmed();
    if (!t.startsWith("bytes ")) return std::nullopt;
    const QByteArray resto = t.mid(6).trimmed();
    const qsizetype traco = resto.indexOf('-'), barra = resto.indexOf('/');
    if (traco <= 0 || barra <= traco) return std::nullopt;
    const auto a = decimal(resto.left(traco));
    const auto b = decimal(resto.mid(traco + 1, barra - traco - 1));
    const auto total = decimal(resto.mid(barra + 1));
    if (!a || !b || !total || *b < *a || *b >= *total) return std::nullopt;
    return Faixa{*a, *b, *total};
}

constexpr std::chrono::milliseconds kFatiaDeEspera(250);
// How much of a download a power cut may cost: each step reaching the disk
// costs a flush of the file and of its record, nothing beside the network.
constexpr qint64 kPassoSeguro = 32 * 1024 * 1024;

QString tamanhoLegivel(qint64 bytes) {
    if (bytes >= 1024 * 1024) return u"%1 MB"_s.arg(bytes / (1024 * 1024));
    if (bytes >= 1024) return u"%1 KB"_s.arg(bytes / 1024);
    return u"%1 bytes"_s.arg(bytes);
}

QString textoDoRecomeco(Recomeco motivo, const QString& nome, const QByteArray& faixa,
                        qint64 pedido) {
    const QString fim = u"; o arquivo parcial foi descartado e o download recomeça do início."_s;
    switch (motivo) {
        case Recomeco::Faixa:
            return u"O servidor respondeu ao pedido da continuação de \"%1\" a partir do byte %2 com outra parte do arquivo (\"%3\")"_s
                       .arg(nome)
                       .arg(pedido)
                       .arg(QString::fromLatin1(faixa.isEmpty() ? "sem faixa" : faixa)) +
                   fim;
        case Recomeco::Excesso:
            return u"O servidor enviou mais dados de \"%1\" do que anunciou"_s.arg(nome) + fim;
        case Recomeco::Mudou:
            return u"O arquivo \"%1\" mudou no servidor desde o início do download"_s.arg(nome) +
                   fim;
        case Recomeco::Nenhum:
            break;
    }
    return {};
}

// A failure that asking again for the rest can get past: the connection
// dropped or stalled once the server had answered.
bool podeTentarDeNovo(D desfecho, bool servidorRespondeu) {
    switch (desfecho) {
        case D::ConexaoEncerrada:
        case D::Parado:
        case D::FalhaRede:
            return true;
        case D::HostNaoEncontrado:
        case D::ConexaoRecusada:
            // The link that dropped may not be back yet.
            return servidorRespondeu;
        default:
            return false;
    }
}

// The answer names another file than the one the part on disk came from:
// judged by the entity tag when both have one, else by the date.
bool outroArquivo(const TRetomada& r, const TClienteHttp::Cabecalho& c) {
    if (!r.etag.isEmpty() && !c.etag.isEmpty()) return c.etag != r.etag;
    return !r.ultimaModificacao.isEmpty() && !c.ultimaModificacao.isEmpty() &&
           c.ultimaModificacao != r.ultimaModificacao;
}

// The marks of how much of the file reached the disk, made on a thread of
// their own: each waits for the disk (the file's flush, then the record's),
// and the download goes on receiving meanwhile. One at a time; a step that
// comes while one is under way waits for the next chance.
class TMarcas {
public:
    explicit TMarcas(const std::filesystem::path& destino) : destino_(destino) {}
    ~TMarcas() {
        if (emCurso_.valid()) emCurso_.wait();
    }
    bool livre() const {
        return !emCurso_.valid() ||
               emCurso_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Marks `seguro` bytes of the answer `registro` as on the disk.
    void pede(TRetomada registro, qint64 seguro) {
        auto marca = [destino = destino_, registro, seguro]() mutable {
            if (plat::flushFile(destino) != 0) return kNaoDescarregou;
            registro.seguro = seguro;
            return gravaRetomada(destino, registro) == 0 ? seguro : kSemRegistro;
        };
        try {
            emCurso_ = std::async(std::launch::async, marca);
        } catch (const std::system_error&) {
            // No thread to be had: the mark is made here, as it used to be.
            std::promise<qint64> feita;
            feita.set_value(marca());
            emCurso_ = feita.get_future();
        }
    }
    // Waits for the mark under way: none (nothing asked since), the bytes it
    // marked, kNaoDescarregou (the record is as it was) or kSemRegistro (the
    // record could not be written).
    std::optional<qint64> colhe() {
        if (!emCurso_.valid()) return std::nullopt;
        return emCurso_.get();
    }
    static constexpr qint64 kNaoDescarregou = -1, kSemRegistro = -2;

private:
    std::filesystem::path destino_;
    std::future<qint64> emCurso_;
};

// Hashes the first `tamanho` bytes of `arquivo`: false if they cannot all be read.
bool hashDoInicio(const std::filesystem::path& arquivo, qint64 tamanho, TSha256& hash) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(plat::openFile(arquivo, "rb"), &std::fclose);
    if (!f) return false;
    std::vector<char> bloco(1 << 20);
    while (tamanho > 0) {
        const size_t pedir = static_cast<size_t>(std::min<qint64>(tamanho, bloco.size()));
        const size_t lidos = std::fread(bloco.data(), 1, pedir, f.get());
        if (lidos != pedir) return false;
        hash.acrescenta(bloco.data(), static_cast<qint64>(lidos));
        tamanho -= static_cast<qint64>(lidos);
    }
    return true;
}

}  // namespace

TResultadoDownload baixaParaArquivo(TClienteHttp& cliente, const QUrl& url,
                                    const std::filesystem::path& destino, int segundosSemDados,
                                    const TAndamentoDownload& andamento, qint64 limiteBytes,
                                    const TOpcoesDownload& opcoes) {
    TResultadoDownload r;
    const QString endereco = url.toString();
    const QString nome = url.fileName();
    const auto avisa = [&](const QString& texto) {
        if (opcoes.aviso) opcoes.aviso(texto);
    };
    const auto cancelado = [&] { return opcoes.cancelado && opcoes.cancelado(); };

    // What the file already holds of this address, and what the answer that
    // began it said.
    std::optional<TRetomada> registro;
    qint64 noDisco = 0;
    auto hash = std::make_unique<TSha256>();
    bool persistente = false;  // the record is on the disk beside the file
    if (opcoes.retomar && !plat::isReadOnlyFile(destino) && podeRetomar(destino, endereco)) {
        registro = leRetomada(destino);
        std::error_code ec;
        const auto tamanho = static_cast<qint64>(std::filesystem::file_size(destino, ec));
        // Only what the record says reached the disk is trusted; the rest
        // is cut off and asked for again.
        noDisco = std::min(tamanho, registro->seguro);
        if (!ec && noDisco > 0 && noDisco < tamanho)
            std::filesystem::resize_file(destino, static_cast<std::uintmax_t>(noDisco), ec);
        // A file as long as the whole (or longer) leaves nothing to ask for:
        // it may be complete, but only a new download proves it.
        if (ec || noDisco <= 0 || (registro->total >= 0 && noDisco >= registro->total) ||
            !hashDoInicio(destino, noDisco, *hash)) {
            registro.reset();
            noDisco = 0;
            hash = std::make_unique<TSha256>();
        }
        persistente = registro.has_value();
    }
    if (!registro) descartaRetomada(destino);
    // What a finished mark says, taken in before the record is touched here.
    TMarcas marcas(destino);
    const auto colheMarca = [&] {
        const auto m = marcas.colhe();
        if (!m || !registro || *m == TMarcas::kNaoDescarregou) return;
        if (*m == TMarcas::kSemRegistro) {
            persistente = false;
            descartaRetomada(destino);
            return;
        }
        registro->seguro = *m;
    };
    // The data written so far reaches the disk, and then the record that
    // says so: a power cut costs at most what came after.
    const auto marcaSeguro = [&] {
        if (!persistente || plat::flushFile(destino) != 0) return;
        registro->seguro = noDisco;
        persistente = gravaRetomada(destino, *registro) == 0;
        if (!persistente) descartaRetomada(destino);
    };
    if (noDisco > 0) {
        // Until an answer confirms the continuation, nothing was joined.
        avisa(u"Continuando o download de \"%1\" a partir de %2, onde o download anterior parou."_s
                  .arg(nome, tamanhoLegivel(noDisco)));
    }

    bool iniciado = false, servidorRespondeu = false;
    int recomecos = 0;
    QElapsedTimer desdeAviso;
    desdeAviso.start();
    for (;;) {
        errno = 0;
        const auto abre = [&](const char* modo) {
            return plat::isReadOnlyFile(destino) ? nullptr : plat::openFile(destino, modo);
        };
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(abre(noDisco > 0 ? "ab" : "wb"),
                                                                &std::fclose);
        if (!arquivo) {
            r.falha = TResultadoDownload::Falha::Criacao;
            r.codigoErrno = errno ? errno : EACCES;
            break;
        }
        // Unbuffered: each block the client hands over is one write of the
        // system, and a full disk shows at the write that meets it, with its cause.
        std::setvbuf(arquivo.get(), nullptr, _IONBF, 0);
        if (noDisco == 0) hash = std::make_unique<TSha256>();

        QList<QByteArray> extras;
        const qint64 pedido = noDisco;
        if (pedido > 0) {
            extras << "Range: bytes=" + QByteArray::number(pedido) + '-';
            // Only a validator of the first answer tells the server which
            // file the part on disk belongs to.
            if (registro && !registro->validador().isEmpty())
                extras << "If-Range: " + registro->validador();
        }
        Recomeco recomeco = Recomeco::Nenhum;
        QByteArray faixaRecebida;
        bool parcialNaoPedida = false, excedida = false;
        int falhaGravacao = 0;
        qint64 fimEsperado = -1;  // the file's length once this answer is whole
        r.http = cliente.get(
            url, segundosSemDados,
            [&](const TClienteHttp::Cabecalho& c) {
                servidorRespondeu = true;
                if (c.status == 206 && pedido > 0) {
                    faixaRecebida = c.faixa;
                    const auto f = leFaixa(c.faixa);
                    const qint64 total = registro ? registro->total : -1;
                    if (!f || f->inicio != pedido || f->fim != f->total - 1) {
                        recomeco = Recomeco::Faixa;
                    } else if (total >= 0 && f->total != total) {
                        recomeco = Recomeco::Mudou;
                    } else if (c.tamanho >= 0 && c.tamanho != f->total - pedido) {
                        recomeco =
                            c.tamanho > f->total - pedido ? Recomeco::Excesso : Recomeco::Faixa;
                    } else if (registro && outroArquivo(*registro, c)) {
                        // A server that does not honour If-Range.
                        recomeco = Recomeco::Mudou;
                    } else {
                        fimEsperado = f->total;
                        r.retomadoDe = pedido;
                    }
                } else if (c.status == 416 && pedido > 0) {
                    // Nothing of the file begins where the part on disk ends.
                    recomeco = Recomeco::Faixa;
                } else if (c.status == 206) {
                    parcialNaoPedida = true;
                } else if (c.sucesso()) {
                    if (pedido > 0) {
                        // The whole file instead of its rest: the server ignores
                        // ranges, or the file changed and If-Range said so.
                        avisa(
                            u"O servidor enviou o arquivo \"%1\" inteiro em vez da parte que faltava; o download recomeça do início."_s
                                .arg(nome));
                        arquivo.reset();
                        arquivo.reset(abre("wb"));
                        if (arquivo) std::setvbuf(arquivo.get(), nullptr, _IONBF, 0);
                        noDisco = 0;
                        r.retomadoDe = 0;
                        hash = std::make_unique<TSha256>();
                    }
                    fimEsperado = c.tamanho;
                    registro = TRetomada{endereco, c.etag, c.ultimaModificacao, c.tamanho};
                    // Before the first byte: a record never describes data of
                    // another answer. Without it the next start begins at zero,
                    // as it does for a file without a validator: days later
                    // nothing but its length would tell another version.
                    persistente = opcoes.retomar && !registro->validador().isEmpty() &&
                                  gravaRetomada(destino, *registro) == 0;
                    if (!persistente) descartaRetomada(destino);
                }
                if (recomeco == Recomeco::Nenhum && !parcialNaoPedida) {
                    iniciado = true;
                    if (andamento.inicio) andamento.inicio(std::max<qint64>(fimEsperado, 0));
                    if (pedido > 0 && noDisco > 0 && andamento.continuacao)
                        andamento.continuacao(noDisco);
                }
            },
            [&](const char* dados, qint64 tamanho) {
                if (recomeco != Recomeco::Nenhum || parcialNaoPedida || cancelado()) return false;
                if (!arquivo) {
                    falhaGravacao = errno ? errno : EACCES;
                    return false;
                }
                if (fimEsperado >= 0 && noDisco + tamanho > fimEsperado) {
                    recomeco = Recomeco::Excesso;
                    return false;
                }
                if (limiteBytes >= 0 && noDisco + tamanho > limiteBytes) {
                    excedida = true;
                    return false;
                }
                if (std::fwrite(dados, 1, static_cast<size_t>(tamanho), arquivo.get()) !=
                    static_cast<size_t>(tamanho)) {
                    falhaGravacao = errno;
                    return false;
                }
                hash->acrescenta(dados, tamanho);
                noDisco += tamanho;
                if (persistente && noDisco - registro->seguro >= kPassoSeguro && marcas.livre()) {
                    colheMarca();
                    if (persistente && noDisco - registro->seguro >= kPassoSeguro)
                        marcas.pede(*registro, noDisco);
                }
                if (desdeAviso.elapsed() >= kIntervaloAndamentoMs) {
                    desdeAviso.restart();
                    if (andamento.andamento) andamento.andamento(noDisco);
                }
                return true;
            },
            extras);
        // No mark runs past the answer that it describes.
        colheMarca();
        if (iniciado && andamento.andamento) andamento.andamento(noDisco);
        // The data is on disk only once the file is flushed and closed without error.
        if (arquivo) {
            if (std::fflush(arquivo.get()) != 0 && !falhaGravacao) falhaGravacao = errno;
            if (std::fclose(arquivo.release()) != 0 && !falhaGravacao) falhaGravacao = errno;
        }
        r.gravados = noDisco;

        const auto& cabecalho = r.http.cabecalho;
        if (falhaGravacao) {
            r.falha = TResultadoDownload::Falha::Gravacao;
            r.codigoErrno = falhaGravacao;
            break;
        }
        if (excedida) {
            r.falha = TResultadoDownload::Falha::Excedida;
            break;
        }
        if (recomeco != Recomeco::Nenhum) {
            avisa(textoDoRecomeco(recomeco, nome, faixaRecebida, pedido));
            noDisco = 0;
            r.retomadoDe = 0;
            registro.reset();
            persistente = false;
            descartaRetomada(destino);
            // A request from zero has no range to get wrong: more restarts
            // than that mean a server that answers nothing sensible.
            if (++recomecos <= opcoes.tentativas + 1) continue;
            r.http.desfecho = D::RespostaInvalida;
            r.falha = TResultadoDownload::Falha::Transferencia;
            break;
        }
        if (parcialNaoPedida) {
            r.falha = TResultadoDownload::Falha::Transferencia;
            break;
        }
        const bool respondeu = r.http.desfecho == D::Concluido && cabecalho.sucesso();
        if (respondeu && (fimEsperado < 0 || noDisco == fimEsperado)) break;
        const bool incompleta = respondeu;
        r.falha = incompleta ? TResultadoDownload::Falha::Incompleta
                             : TResultadoDownload::Falha::Transferencia;
        if (!(incompleta || podeTentarDeNovo(r.http.desfecho, servidorRespondeu)) ||
            r.tentativas >= opcoes.tentativas || !opcoes.relogio) {
            break;
        }
        ++r.tentativas;
        const std::chrono::seconds espera(1LL << std::min(r.tentativas - 1, 6));
        // Without a first answer there is nothing to check a continuation by.
        if (!registro) noDisco = 0;
        const QString causa =
            r.http.desfecho == D::Parado
                ? u"O servidor parou de enviar o arquivo \"%1\" por %2 segundos"_s.arg(nome).arg(
                      segundosSemDados)
                : u"A conexão caiu"_s;
        const QString rumo = noDisco > 0
                                 ? u"retomando o download de \"%1\" a partir de %2"_s.arg(
                                       nome, tamanhoLegivel(noDisco))
                                 : u"recomeçando o download de \"%1\" do início"_s.arg(nome);
        avisa(u"%1; %2 em %3 segundos (tentativa %4 de %5)."_s.arg(causa, rumo)
                  .arg(espera.count())
                  .arg(r.tentativas)
                  .arg(opcoes.tentativas));
        // In slices, so that the window keeps answering and a stop asked
        // for meanwhile is not kept waiting.
        bool parou = false;
        for (auto falta = std::chrono::milliseconds(espera); falta.count() > 0;
             falta -= kFatiaDeEspera) {
            if ((parou = cancelado())) break;
            opcoes.relogio->sleep(std::min(falta, kFatiaDeEspera));
            if (opcoes.entreEsperas) opcoes.entreEsperas();
        }
        if (parou || cancelado()) {
            r.http.desfecho = D::Interrompido;
            break;
        }
        r.falha = TResultadoDownload::Falha::Nenhuma;
    }
    if (iniciado && andamento.fim) andamento.fim();
    r.sha256 = hash->resultado();

    // The record stays only beside a part that a later download can go on
    // with: a whole file, or an answer that resuming cannot mend, ends it.
    const bool retomavel = opcoes.retomar && registro && r.gravados > 0 &&
                           (r.falha == TResultadoDownload::Falha::Incompleta ||
                            r.falha == TResultadoDownload::Falha::Gravacao ||
                            (r.falha == TResultadoDownload::Falha::Transferencia &&
                             (r.http.desfecho == D::Interrompido ||
                              podeTentarDeNovo(r.http.desfecho, servidorRespondeu))));
    if (retomavel) {
        marcaSeguro();
    } else {
        descartaRetomada(destino);
    }
    return r;
}

QString textoDaTransferencia(const TResultadoDownload& r, const QUrl& url, const QString& arquivo,
                             int segundosSemDados) {
    using D = TClienteHttp::Desfecho;
    const auto& h = r.http;
    if (r.falha == TResultadoDownload::Falha::Incompleta) {
        return u"A conexão com o servidor \"%1\" foi encerrada antes do fim do arquivo."_s.arg(
            url.host());
    }
    switch (h.desfecho) {
        case D::Concluido:
            return u"O servidor respondeu \"%1 %2 %3\" ao pedido de \"%4\"."_s.arg(
                QString::fromLatin1(h.cabecalho.versao), QString::number(h.cabecalho.status),
                QString::fromLatin1(h.cabecalho.razao), url.toString());
        case D::Parado:
            return u"O servidor parou de enviar o arquivo \"%1\" por %2 segundos; o download foi interrompido."_s
                .arg(arquivo)
                .arg(segundosSemDados);
        case D::ConexaoRecusada:
            return u"O servidor \"%1\" recusou a conexão."_s.arg(url.host());
        case D::HostNaoEncontrado:
            return u"O servidor \"%1\" não foi encontrado."_s.arg(url.host());
        case D::ConexaoEncerrada:
            return u"A conexão com o servidor \"%1\" foi encerrada antes do fim do arquivo."_s.arg(
                url.host());
        case D::RespostaInvalida:
            return u"O servidor \"%1\" enviou uma resposta que não é HTTP ao pedido de \"%2\"."_s
                .arg(url.host(), url.toString());
        case D::CertificadoRecusado:
            return u"O certificado do servidor \"%1\" não é confiável: %2. O arquivo \"%3\" não foi pedido a ele."_s
                .arg(url.host(), h.detalhe, arquivo);
        case D::ConfiancaIndisponivel:
            return h.detalhe;
        case D::Interrompido:
            return u"O download do arquivo \"%1\" foi interrompido."_s.arg(arquivo);
        default:
            return u"Falha de rede ao acessar \"%1\": %2."_s.arg(url.toString(), h.detalhe);
    }
}
