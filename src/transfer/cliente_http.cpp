/*
 * Performs one HTTP/1.1 GET and hands the answer to callbacks as it arrives, holding the caller in
 * a local event loop until there is an outcome. Socket signals lead to avanca, which reads blocks
 * and passes them to consome, a state machine over Fase; leCabecalho picks how the body is
 * delimited and entrega gives its bytes to the receiver. The lambdas share the locals of get by
 * reference, so the signals must be cut before it returns. The fetch ends through termina, where
 * the first outcome wins.
 */
#include "transfer/cliente_http.h"

#include <QAbstractSocket>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "transfer/canal_http.h"

using namespace Qt::StringLiterals;

namespace {

// Large enough that a read costs little beside the copy it makes, small
// enough to stay in the processor's cache between the read and the write.
constexpr qint64 kBloco = 256 * 1024;
// Limits that no real answer reaches; beyond them the answer is not HTTP.
constexpr qsizetype kMaxCabecalho = 64 * 1024;
constexpr qsizetype kMaxLinhaPedaco = 1024;

// After the header the body takes one of three ways: a counted length, everything until the close,
// or chunks. Chunks go round TamanhoPedaco, Pedaco and FimPedaco until a size of zero leads to
// Trailer.
enum class Fase {
    Cabecalho,
    CorpoTamanho,
    CorpoAteFechar,
    TamanhoPedaco,
    Pedaco,
    FimPedaco,
    Trailer
};

// Takes bytes up to the end of a line into `linha`; true once the line is
// complete (without its CR LF). False with `excedeu` when it grows too long.
bool juntaLinha(const char*& p, qint64& n, QByteArray& linha, qsizetype limite, bool& excedeu) {
    // Without a line end in the block, all of it is taken and `linha` keeps the part for the next
    // call, so "1a" followed later by CR LF still gives "1a". The caller must clear `linha` after
    // a complete line.
    const auto* fim = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(n)));
    const qint64 tomados = fim ? fim - p + 1 : n;
    linha.append(p, tomados);
    p += tomados;
    n -= tomados;
    // Tested before completeness, so an overlong line is refused even when its end has arrived;
    // the count includes the line end.
    if (linha.size() > limite) {
        excedeu = true;
        return false;
    }
    if (!fim) return false;
    linha.chop(1);
    if (linha.endsWith('\r')) linha.chop(1);
    return true;
}

// An empty result keeps an unreadable number apart from a real 0: "1A" in base 16 gives 26, while
// "", "-5" or a value beyond 64 bits gives nothing.
std::optional<qint64> numero(const QByteArray& texto, int base) {
    const QByteArray t = texto.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok || v < 0) return std::nullopt;
    if (base == 10 && t.front() == '+') return std::nullopt;
    return v;
}

// The network layer's own texts are English; these are the words of a
// Portuguese Windows for the same failures, where it has them.
QString causaDoSocket(QAbstractSocket::SocketError erro) {
    switch (erro) {
        case QAbstractSocket::SocketAccessError:
            return u"foi feita uma tentativa de acesso a um soquete de uma maneira que é proibida pelas permissões de acesso"_s;
        case QAbstractSocket::SocketTimeoutError:
            return u"uma tentativa de conexão falhou porque o componente conectado não respondeu corretamente após um período de tempo ou a conexão estabelecida falhou porque o host conectado não respondeu"_s;
        case QAbstractSocket::NetworkError:
            return u"uma operação de soquete foi tentada para uma rede inacessível"_s;
        case QAbstractSocket::SocketResourceError:
            return u"o computador não tem recursos de rede livres para a conexão"_s;
        default:
            return u"erro de rede %1"_s.arg(static_cast<int>(erro));
    }
}

}  // namespace

TClienteHttp::Resultado TClienteHttp::get(const QUrl& url, int segundosSemDados,
                                          const std::function<void(const Cabecalho&)>& aoCabecalho,
                                          const std::function<bool(const char*, qint64)>& aoDados,
                                          const QList<QByteArray>& extras) {
    Resultado r;
    // TCanalHttp makes the same test on the scheme, so both agree on whether this is a TLS
    // connection.
    const bool seguro = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    if ((!seguro && url.scheme().compare(u"http", Qt::CaseInsensitive) != 0) ||
        url.host().isEmpty()) {
        r.desfecho = Desfecho::RespostaInvalida;
        return r;
    }
    QList<QSslCertificate> autoridades;
    if (seguro && !TCanalHttp::tlsDisponivel()) {
        r.desfecho = Desfecho::FalhaRede;
        r.detalhe =
            u"este programa não tem o suporte a conexões seguras (TLS), que vem no plugin tls ao lado dele"_s;
        return r;
    }
    // Consulted for https alone, and when set. On failure it has put its reason in r.detalhe, and
    // no connection is tried.
    if (seguro && certificadosAdicionais && !certificadosAdicionais(autoridades, r.detalhe)) {
        r.desfecho = Desfecho::ConfiancaIndisponivel;
        return r;
    }
    QByteArray caminho = url.path(QUrl::FullyEncoded).toLatin1();
    // The request line needs a target: an address without a path but with the query a=1 asks for
    // "/?a=1".
    if (caminho.isEmpty()) caminho = "/";
    if (url.hasQuery()) caminho += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // User name and password are taken out of the Host value, while an explicit port stays.
    // "identity" asks for an uncompressed body, since nothing here decompresses one.
    QByteArray pedido =
        "GET " + caminho + " HTTP/1.1\r\nHost: " +
        url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
        "\r\nAccept: " + kAccept + "\r\nAccept-Encoding: identity\r\nUser-Agent: " + kUserAgent +
        "\r\n";
    // Each extra must be a whole header line without its line end; an empty one would end the
    // header early.
    for (const QByteArray& linha : extras) pedido += linha + "\r\n";
    pedido += "\r\n";

    TCanalHttp canal(url, autoridades);
    QAbstractSocket& socket = canal.socket();
    QEventLoop espera;
    QTimer parado;
    parado.setSingleShot(true);
    parado.setInterval(segundosSemDados * 1000);

    // `conectado` means the request may be written (for TLS, after the handshake), `fechado` that
    // the server closed, though bytes may still wait in the socket, and `ocupado` that avanca is
    // already reading.
    bool terminou = false, conectado = false, fechado = false, ocupado = false;
    Fase fase = Fase::Cabecalho;
    QByteArray pendente;
    qint64 restante = 0;

    const auto termina = [&](Desfecho d) {
        // Later calls change nothing, so code may report Concluido after a receiver's refusal
        // without hiding Interrompido.
        if (terminou) return;
        terminou = true;
        r.desfecho = d;
        parado.stop();
        espera.quit();
    };
    const auto entrega = [&](const char* p, qint64 n) {
        // Counted before the call, so the total includes a block the receiver refused. Chunk sizes
        // and line ends are not counted.
        r.recebidos += n;
        if (!aoDados(p, n)) termina(Desfecho::Interrompido);
    };
    // False means the answer is not valid HTTP. True also covers a fetch that has ended here, so
    // the caller relies on `terminou`.
    const auto leCabecalho = [&](const QByteArray& cabecalho) -> bool {
        const QList<QByteArray> linhas = cabecalho.split('\n');
        const QByteArray status = linhas.first().trimmed();
        const qsizetype espaco = status.indexOf(' ');
        if (!status.startsWith("HTTP/") || espaco < 0) return false;
        Cabecalho c;
        c.versao = status.left(espaco);
        // "HTTP/1.1 200 OK" splits into the version, "200" and "OK"; with no reason phrase, mid(4)
        // lies past the end and gives an empty one.
        const QByteArray resto = status.mid(espaco + 1);
        const QByteArray codigo = resto.left(3);
        c.razao = resto.mid(4).trimmed();
        if (codigo.size() != 3 || !std::all_of(codigo.begin(), codigo.end(), ::isdigit))
            return false;
        c.status = codigo.toInt();
        bool emPedacos = false;
        for (qsizetype i = 1; i < linhas.size(); ++i) {
            const QByteArray linha = linhas[i].trimmed();
            const qsizetype doisPontos = linha.indexOf(':');
            if (linha.isEmpty()) continue;
            if (doisPontos <= 0) return false;
            const QByteArray nome = linha.left(doisPontos).trimmed().toLower();
            const QByteArray valor = linha.mid(doisPontos + 1).trimmed();
            if (nome == "content-length") {
                const auto v = numero(valor, 10);
                // A repeated length is accepted when equal; two different ones would leave the end
                // of the body undefined. A negative tamanho stands for no length announced.
                if (!v || (c.tamanho >= 0 && c.tamanho != *v)) return false;
                c.tamanho = *v;
            } else if (nome == "transfer-encoding") {
                emPedacos = valor.toLower().contains("chunked");
            } else if (nome == "etag") {
                c.etag = valor;
            } else if (nome == "last-modified") {
                c.ultimaModificacao = valor;
            } else if (nome == "content-range") {
                c.faixa = valor;
            }
        }
        // The phase stays at Cabecalho, so the bytes that follow are read as another header.
        if (c.status < 200) return true;  // an interim answer; the real one follows
        // With chunks, the chunk sizes delimit the body and an announced length must not.
        if (emPedacos) c.tamanho = -1;
        r.cabecalho = c;
        aoCabecalho(c);
        // If the callback runs the event loop, a socket error may have ended the fetch meanwhile.
        if (terminou) return true;
        // The body of an unsuccessful answer is not read; 204 and 304 have none to wait for.
        if (!c.sucesso() || c.status == 204 || c.status == 304) {
            termina(Desfecho::Concluido);
        } else if (emPedacos) {
            fase = Fase::TamanhoPedaco;
        } else if (c.tamanho >= 0) {
            fase = Fase::CorpoTamanho;
            restante = c.tamanho;
            // An empty body has to end here: with no further bytes, consome would not run and the
            // fetch would wait for the timer.
            if (restante == 0) termina(Desfecho::Concluido);
        } else {
            fase = Fase::CorpoAteFechar;
        }
        return true;
    };
    // Reads what arrived, as far as it goes.
    const std::function<void(const char*, qint64)> consome = [&](const char* p, qint64 n) {
        bool excedeu = false;
        while (n > 0 && !terminou) {
            switch (fase) {
                case Fase::Cabecalho: {
                    pendente.append(p, n);
                    n = 0;
                    qsizetype fim = -1, corte = 0;
                    // Finds a line end followed by an empty line, with or without CRs. In
                    // "A\r\n\r\nabc" the first LF is at 2, so fim = 2 and corte = 5: the header is
                    // "A\r", whose CR is trimmed later, and the body starts at "abc". Searching
                    // the whole of `pendente` finds an end split between two reads.
                    for (qsizetype i = pendente.indexOf('\n'); i >= 0;
                         i = pendente.indexOf('\n', i + 1)) {
                        qsizetype j = i + 1;
                        if (j < pendente.size() && pendente[j] == '\r') ++j;
                        if (j < pendente.size() && pendente[j] == '\n') {
                            fim = i;
                            corte = j + 1;
                            break;
                        }
                    }
                    if (fim < 0) {
                        if (pendente.size() > kMaxCabecalho) termina(Desfecho::RespostaInvalida);
                        break;
                    }
                    const QByteArray cabecalho = pendente.left(fim);
                    const QByteArray depois = pendente.mid(corte);
                    // The chunk phases collect their lines in the same buffer, so it must be empty
                    // before the rest is read.
                    pendente.clear();
                    if (!leCabecalho(cabecalho)) {
                        termina(Desfecho::RespostaInvalida);
                        break;
                    }
                    // The rest is read in the phase leCabecalho has just set; the return follows
                    // because that call has dealt with all of it.
                    consome(depois.constData(), depois.size());
                    return;
                }
                case Fase::CorpoTamanho: {
                    // With 10 bytes missing and 14 arrived, 10 are delivered and 4 dropped.
                    const qint64 k = std::min(n, restante);
                    restante -= k;
                    entrega(p, k);
                    n = 0;  // bytes past the announced length are not part of the file
                    if (restante == 0) termina(Desfecho::Concluido);
                    break;
                }
                case Fase::CorpoAteFechar:
                    entrega(p, n);
                    n = 0;
                    break;
                case Fase::TamanhoPedaco:
                    if (juntaLinha(p, n, pendente, kMaxLinhaPedaco, excedeu)) {
                        // What follows a ';' is a chunk extension and is ignored: "1a;x=y" means
                        // 26 bytes.
                        const qsizetype extensao = pendente.indexOf(';');
                        const auto tamanho =
                            numero(extensao < 0 ? pendente : pendente.left(extensao), 16);
                        pendente.clear();
                        if (!tamanho) {
                            termina(Desfecho::RespostaInvalida);
                        } else if (*tamanho == 0) {
                            fase = Fase::Trailer;
                        } else {
                            restante = *tamanho;
                            fase = Fase::Pedaco;
                        }
                    }
                    break;
                case Fase::Pedaco: {
                    // A chunk may span reads: of 5 bytes with 3 arrived, 3 are delivered and 2
                    // stay in `restante`. Here p and n move on, since what follows is the next
                    // line of the framing.
                    const qint64 k = std::min(n, restante);
                    restante -= k;
                    entrega(p, k);
                    p += k;
                    n -= k;
                    if (restante == 0) fase = Fase::FimPedaco;
                    break;
                }
                case Fase::FimPedaco:
                    if (juntaLinha(p, n, pendente, kMaxLinhaPedaco, excedeu)) {
                        const bool vazia = pendente.isEmpty();
                        pendente.clear();
                        // Only a line end may follow a chunk's data; other text means the
                        // announced size did not match.
                        if (!vazia) termina(Desfecho::RespostaInvalida);
                        fase = Fase::TamanhoPedaco;
                    }
                    break;
                case Fase::Trailer:
                    if (juntaLinha(p, n, pendente, kMaxCabecalho, excedeu)) {
                        const bool vazia = pendente.isEmpty();
                        pendente.clear();
                        // Trailer fields are read and dropped; the empty line ends the body. The
                        // limit applies to each line.
                        if (vazia) termina(Desfecho::Concluido);
                    }
                    break;
            }
            if (excedeu) termina(Desfecho::RespostaInvalida);
        }
    };
    // A secure connection given up before the request: no byte of the
    // request reached the server.
    const auto falhouNegociacao = [&](QAbstractSocket::SocketError erro) {
        // Once connected, an error belongs to the conversation and not to the handshake. Plain
        // connections give nothing here, so their errors go on to the caller's own cases.
        const auto tls = conectado ? std::nullopt : canal.falhaDaNegociacao(erro);
        if (!tls) return false;
        r.detalhe = tls->detalhe;
        r.original = tls->original;
        termina(tls->certificado ? Desfecho::CertificadoRecusado : Desfecho::FalhaRede);
        return true;
    };
    // The end of the connection, once everything it brought was read.
    const auto fimDaConexao = [&] {
        // A TLS server that closes before the handshake is done counts as a failed negotiation,
        // not as a cut answer.
        if (terminou || falhouNegociacao(QAbstractSocket::RemoteHostClosedError)) return;
        // Without length or chunks the close is what marks the end of the body; in the other
        // phases something was still due.
        if (fase == Fase::CorpoAteFechar) {
            termina(Desfecho::Concluido);
        } else {
            termina(Desfecho::ConexaoEncerrada);
        }
    };
    // One buffer for the whole body: a new one per read would cost an
    // allocation of the block's size at every packet.
    QByteArray bloco(kBloco, Qt::Uninitialized);
    const auto avanca = [&] {
        // A message box opened while the body is written runs the event loop
        // again: the call that is already reading goes on with what arrives.
        if (ocupado) return;
        ocupado = true;
        while (!terminou) {
            const qint64 lidos = socket.read(bloco.data(), bloco.size());
            if (lidos > 0) {
                // Restarted at each read, so the limit measures silence and not the length of the
                // whole transfer.
                parado.start();
                consome(bloco.constData(), lidos);
                continue;
            }
            if (lidos < 0) {
                // The end of the connection, once all it brought was read.
                if (fechado || socket.error() == QAbstractSocket::RemoteHostClosedError) {
                    fechado = true;
                } else {
                    r.detalhe = causaDoSocket(socket.error());
                    r.original = socket.errorString();
                    termina(Desfecho::FalhaRede);
                }
            }
            break;
        }
        // The close is acted on once the socket is empty, so the last bytes are delivered before
        // the outcome is decided.
        if (!terminou && fechado && socket.bytesAvailable() == 0) fimDaConexao();
        ocupado = false;
    };

    QObject::connect(&socket, &QAbstractSocket::readyRead, &espera, avanca);
    QObject::connect(&socket, &QAbstractSocket::disconnected, &espera, [&] {
        // Set before the call: if avanca is already reading, this one returns at once and the
        // outer one finds the flag when its loop ends.
        fechado = true;
        avanca();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &espera,
                     [&](QAbstractSocket::SocketError erro) {
                         // The handshake is asked first, because a refused certificate also
                         // arrives as a socket error and would otherwise get a general network
                         // text.
                         if (terminou || falhouNegociacao(erro)) return;
                         // After connecting, a close by the server may be the normal end of the
                         // body, so what has arrived is read before judging.
                         if (erro == QAbstractSocket::RemoteHostClosedError && conectado) {
                             fechado = true;
                             avanca();
                         } else if (erro == QAbstractSocket::HostNotFoundError) {
                             termina(Desfecho::HostNaoEncontrado);
                         } else if (erro == QAbstractSocket::ConnectionRefusedError) {
                             termina(Desfecho::ConexaoRecusada);
                         } else if (!terminou) {
                             r.detalhe = causaDoSocket(erro);
                             r.original = socket.errorString();
                             termina(Desfecho::FalhaRede);
                         }
                     });
    QObject::connect(&parado, &QTimer::timeout, &espera, [&] {
        if (terminou) return;
        // What waits in the socket arrived in time: the program was busy.
        if (socket.bytesAvailable() > 0 || ocupado) {
            // The timer is single-shot: unless restarted, a server that fell silent later would go
            // unnoticed.
            parado.start();
            return;
        }
        termina(Desfecho::Parado);
    });

    // Started before connecting, so the name lookup, the connection and the handshake fall under
    // the limit too.
    parado.start();
    canal.abre(&espera, [&] {
        conectado = true;
        // The server gets the full interval to answer, whatever the connection took.
        parado.start();
        socket.write(pedido);
    });
    // An error raised inside abre may have ended the fetch already; quit has no effect on a loop
    // not yet running, and exec would then wait for nothing. User input is held back meanwhile,
    // while sockets and timers go on.
    if (!terminou) espera.exec(QEventLoop::ExcludeUserInputEvents);
    parado.stop();
    // Done before abort, whose own signals would otherwise call avanca again. This also cuts the
    // connections made in abre, which use the same context object.
    QObject::disconnect(&socket, nullptr, &espera, nullptr);
    socket.abort();
    return r;
}
