#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>

// The updater's HTTP client: one GET at a time over HTTP/1.1, plain or over
// TLS (https://, the server's certificate always checked), sending exactly
// the request the vendor's download server has always received (the headers
// below, and the body asked for as it is, never compressed, so that the
// server announces its length). No redirects or proxies.
class TClienteHttp {
public:
    static constexpr const char* kAccept =
        "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    static constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

    // The head of the answer, as the server sent it.
    struct Cabecalho {
        QByteArray versao;  // "HTTP/1.1", "HTTP/1.0"
        int status = 0;
        QByteArray razao;
        qint64 tamanho = -1;  // the announced length; -1 when none was given
        // What a resumed download is checked against: the file's validators
        // and, for a partial answer, the range it carries. Empty when absent.
        QByteArray etag;
        QByteArray ultimaModificacao;
        QByteArray faixa;  // Content-Range, as sent
        bool sucesso() const { return status >= 200 && status <= 299; }
    };

    enum class Desfecho {
        Concluido,  // the whole answer was read (any status)
        HostNaoEncontrado,
        ConexaoRecusada,
        ConexaoEncerrada,  // the server closed before the end of the body
        Parado,            // nothing arrived for the time allowed
        RespostaInvalida,  // not an HTTP answer this client can read
        Interrompido,      // the receiver of the body asked to stop
        FalhaRede,
        // https: the server's certificate was refused (detalhe says why);
        // no request was sent.
        CertificadoRecusado,
        // https: the certificates to trust could not be had (detalhe is the
        // whole text); nothing was connected.
        ConfiancaIndisponivel,
    };

    struct Resultado {
        Desfecho desfecho = Desfecho::FalhaRede;
        Cabecalho cabecalho;
        qint64 recebidos = 0;  // bytes of the body handed to the receiver
        QString detalhe;       // the cause of a FalhaRede, in Portuguese
        QString original;      // the network layer's own text of it, for the log
    };

    // Fetches `url`. `aoCabecalho` is called once the head is read; the body
    // of a success status goes to `aoDados` as it arrives (false stops the
    // transfer). The body of any other status is not read. The time-out
    // counts only the time the server sends nothing while the program waits
    // for it: data waiting to be read, because the program was busy (a
    // message box open), never counts as a stall.
    // Asked before every https fetch for the certificates it trusts beside
    // the system's store; false refuses the fetch with the text it gives.
    // Unset: the system's store alone.
    std::function<bool(QList<QSslCertificate>&, QString&)> certificadosAdicionais;

    Resultado get(const QUrl& url, int segundosSemDados,
                  const std::function<void(const Cabecalho&)>& aoCabecalho,
                  const std::function<bool(const char*, qint64)>& aoDados,
                  const QList<QByteArray>& extras = {});
};
