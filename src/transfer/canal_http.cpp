#include "transfer/canal_http.h"

#include <QFile>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// A file of CA certificates is a few hundred kilobytes at most (a whole
// system bundle); anything far larger is not one.
constexpr qint64 kMaxArquivoPem = 16 * 1024 * 1024;

QString data(const QDateTime& quando) {
    return quando.toUTC().toString(u"dd/MM/yyyy"_s);
}

// The names a certificate was issued for, as the host name check sees them.
QString nomesDoCertificado(const QSslCertificate& c) {
    QStringList nomes;
    const auto alternativos = c.subjectAlternativeNames();
    for (auto it = alternativos.cbegin(); it != alternativos.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) nomes << it.value();
    }
    if (nomes.isEmpty()) nomes = c.subjectInfo(QSslCertificate::CommonName);
    nomes.removeDuplicates();
    return nomes.isEmpty() ? u"nenhum nome"_s : u"\""_s + nomes.join(u"\", \""_s) + u'"';
}

QString motivo(const QSslError& e, const QString& host) {
    switch (e.error()) {
        case QSslError::SelfSignedCertificate:
            return u"o certificado é autoassinado, não foi emitido por uma autoridade certificadora confiável"_s;
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            return u"o certificado foi emitido por uma autoridade certificadora que não é confiável neste computador"_s;
        case QSslError::HostNameMismatch:
            return u"o certificado foi emitido para %1, não para \"%2\""_s.arg(
                nomesDoCertificado(e.certificate()), host);
        case QSslError::CertificateExpired:
            return u"o certificado expirou em %1"_s.arg(data(e.certificate().expiryDate()));
        case QSslError::CertificateNotYetValid:
            return u"o certificado só é válido a partir de %1"_s.arg(
                data(e.certificate().effectiveDate()));
        case QSslError::CertificateRevoked:
            return u"o certificado foi revogado"_s;
        case QSslError::NoPeerCertificate:
            return u"o servidor não apresentou um certificado"_s;
        case QSslError::CertificateSignatureFailed:
        case QSslError::UnableToDecryptCertificateSignature:
        case QSslError::UnableToDecodeIssuerPublicKey:
            return u"a assinatura do certificado não confere"_s;
        case QSslError::InvalidNotBeforeField:
        case QSslError::InvalidNotAfterField:
            return u"as datas de validade do certificado são ilegíveis"_s;
        case QSslError::InvalidCaCertificate:
        case QSslError::PathLengthExceeded:
            return u"a cadeia do certificado tem um certificado que não pode emitir outros"_s;
        case QSslError::InvalidPurpose:
            return u"o certificado não foi emitido para servidores"_s;
        case QSslError::CertificateRejected:
            return u"o certificado foi rejeitado"_s;
        default:
            return u"o certificado não pôde ser verificado (erro %1)"_s.arg(
                static_cast<int>(e.error()));
    }
}

}  // namespace

TCanalHttp::TCanalHttp(const QUrl& url, const QList<QSslCertificate>& extras)
    : url_(url), seguro_(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
    if (!seguro_) {
        // Without a read buffer of its own (QTcpSocket keeps one): each read
        // takes the bytes from the system straight into the block handed to
        // the receiver. What the program has not read yet stays with the
        // system, which holds the server back.
        socket_ = std::make_unique<QAbstractSocket>(QAbstractSocket::TcpSocket, nullptr);
        socket_->setProxy(QNetworkProxy::NoProxy);
        return;
    }
    auto tls = std::make_unique<QSslSocket>();
    tls->setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration configuracao = QSslConfiguration::defaultConfiguration();
    configuracao.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // OpenSSL consults the system's store on demand only while no list is
    // set: the list then names that store in full, the extras after it.
    // Schannel's chain engine trusts the system's roots whatever the list
    // holds, and takes the list as one more store to search.
    if (!extras.isEmpty()) {
        const bool soExtras = QSslSocket::activeBackend() == u"schannel"_s;
        configuracao.setCaCertificates(
            soExtras ? extras : QSslConfiguration::systemCaCertificates() + extras);
    }
    tls->setSslConfiguration(configuracao);
    socket_ = std::move(tls);
}

TCanalHttp::~TCanalHttp() = default;

bool TCanalHttp::tlsDisponivel() {
    return QSslSocket::supportsSsl();
}

void TCanalHttp::abre(QObject* contexto, const std::function<void()>& aoPronto) {
    if (!seguro_) {
        QObject::connect(socket_.get(), &QAbstractSocket::connected, contexto, aoPronto);
        socket_->connectToHost(url_.host(), static_cast<quint16>(url_.port(80)));
        return;
    }
    auto& tls = static_cast<QSslSocket&>(*socket_);
    // The errors come before the handshake is given up; without
    // ignoreSslErrors the socket then closes, and errorOccurred says so.
    QObject::connect(&tls, &QSslSocket::sslErrors, contexto,
                     [this](const QList<QSslError>& erros) { erros_ = erros; });
    QObject::connect(&tls, &QSslSocket::encrypted, contexto, aoPronto);
    tls.connectToHostEncrypted(url_.host(), static_cast<quint16>(url_.port(443)));
}

std::optional<TCanalHttp::Falha> TCanalHttp::falhaDaNegociacao(
    QAbstractSocket::SocketError erro) const {
    if (!seguro_) return std::nullopt;
    if (!erros_.isEmpty()) {
        QStringList originais;
        for (const QSslError& e : erros_) originais << e.errorString();
        return Falha{true, motivoDosCertificados(erros_, url_.host()), originais.join(u"; "_s)};
    }
    switch (erro) {
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
        case QAbstractSocket::RemoteHostClosedError:
            return Falha{
                false,
                u"não foi possível estabelecer uma conexão segura (TLS) com o servidor \"%1\""_s
                    .arg(url_.host()),
                socket_->errorString()};
        default:
            return std::nullopt;
    }
}

QString motivoDosCertificados(const QList<QSslError>& erros, const QString& host) {
    QStringList motivos;
    for (const QSslError& e : erros) motivos << motivo(e, host);
    motivos.removeDuplicates();
    return motivos.join(u"; "_s);
}

bool leCertificadosPem(const std::filesystem::path& arquivo, const QString& nome,
                       QList<QSslCertificate>& certificados, QString& erro) {
    QFile f(QString::fromStdWString(arquivo.wstring()));
    if (!f.open(QIODevice::ReadOnly)) {
        erro = u"Não foi possível ler o arquivo de certificados \"%1\""_s.arg(nome);
        return false;
    }
    if (f.size() > kMaxArquivoPem) {
        erro =
            u"O arquivo de certificados \"%1\" tem %2 bytes, grande demais para ser um arquivo de certificados"_s
                .arg(nome)
                .arg(f.size());
        return false;
    }
    const QByteArray conteudo = f.read(kMaxArquivoPem);
    if (f.error() != QFileDevice::NoError) {
        erro = u"Não foi possível ler o arquivo de certificados \"%1\""_s.arg(nome);
        return false;
    }
    certificados = QSslCertificate::fromData(conteudo, QSsl::Pem);
    // The reader passes over a block it cannot parse: each one it announces
    // must have given a certificate, or the file is not what it says.
    const qsizetype anunciados = conteudo.count("-----BEGIN CERTIFICATE-----");
    if (certificados.isEmpty()) {
        erro =
            u"O arquivo de certificados \"%1\" não contém nenhum certificado no formato PEM"_s.arg(
                nome);
        return false;
    }
    if (certificados.size() != anunciados) {
        erro = u"O arquivo de certificados \"%1\" contém %2 certificado(s) ilegível(is)"_s.arg(nome)
                   .arg(anunciados - certificados.size());
        certificados.clear();
        return false;
    }
    return true;
}
