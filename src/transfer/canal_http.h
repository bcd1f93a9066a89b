#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// The connection one fetch talks over: plain TCP for http://, TLS for
// https:// with the server's certificate always checked (the chain up to a
// trusted authority, its dates and the host name of the address). A server
// that fails the check gets no request at all, and nothing falls back to
// plain http.
class TCanalHttp {
public:
    // Why a connection was given up before the request could be sent.
    struct Falha {
        bool certificado = false;  // the server's certificate was refused
        QString detalhe;           // in Portuguese
        QString original;          // the TLS layer's own text, for the log
    };

    // `extras`: certificates trusted beside the system's store (https only).
    TCanalHttp(const QUrl& url, const QList<QSslCertificate>& extras);
    ~TCanalHttp();

    bool seguro() const { return seguro_; }
    QAbstractSocket& socket() { return *socket_; }
    // Connects; `aoPronto` once the request may be written: at once for
    // plain TCP, after the handshake and the certificate check for TLS.
    void abre(QObject* contexto, const std::function<void()>& aoPronto);
    // For an error of the socket before `aoPronto`, the failure of the
    // secure connection it means; none for a plain connection's errors,
    // which the client words itself.
    std::optional<Falha> falhaDaNegociacao(QAbstractSocket::SocketError erro) const;

    // Whether this program can open TLS connections at all (its TLS plugin
    // is present and loads).
    static bool tlsDisponivel();

private:
    QUrl url_;
    bool seguro_ = false;
    std::unique_ptr<QAbstractSocket> socket_;
    QList<QSslError> erros_;
};

// The reasons of a refused certificate, in Portuguese, for the server `host`.
QString motivoDosCertificados(const QList<QSslError>& erros, const QString& host);

// Reads the certificates of a PEM file. `nome` is how the administrator
// names the file; false with a Portuguese `erro` for a file that cannot be
// read, holds no certificate, or holds one that does not parse.
bool leCertificadosPem(const std::filesystem::path& arquivo, const QString& nome,
                       QList<QSslCertificate>& certificados, QString& erro);
