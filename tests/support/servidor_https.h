#pragma once

// The vendor's download server over https on loopback: nginx started by the
// test, with its own prefix and configuration in a temporary folder, one port
// per certificate. The certificates are made at test time with openssl: a CA
// of the test (ca.pem, the file ArquivoCA names), and server certificates
// that are good or bad in one way each. Header-only, so that the transfer
// room's own test can use it without the rest of the test support.

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

class ServidorHttps {
public:
    // The server certificates, each on its own port.
    enum class Certificado {
        Valido,           // issued by the test CA for 127.0.0.1
        Autoassinado,     // for 127.0.0.1, signed by itself
        OutroNome,        // issued by the test CA for another host name
        Expirado,         // issued by the test CA for 127.0.0.1, expired
        OutraAutoridade,  // for 127.0.0.1, issued by a CA nobody trusts
        Nenhum,           // a plain http port, without TLS
    };

    explicit ServidorHttps(const QString& pastaServida) {
        const QString d = pasta_.path();
        QDir().mkpath(d + QStringLiteral("/tmp"));
        if (!criaCertificados()) return;
        QString servidores;
        const QMap<Certificado, QString> nomes = {
            {Certificado::Valido, QStringLiteral("valido")},
            {Certificado::Autoassinado, QStringLiteral("autoassinado")},
            {Certificado::OutroNome, QStringLiteral("outro-nome")},
            {Certificado::Expirado, QStringLiteral("expirado")},
            {Certificado::OutraAutoridade, QStringLiteral("outra-ac")},
            {Certificado::Nenhum, QString()}};
        // Each port held until all are chosen, so that no two are the same.
        std::vector<std::unique_ptr<QTcpServer>> reservas;
        for (auto it = nomes.cbegin(); it != nomes.cend(); ++it) {
            reservas.push_back(std::make_unique<QTcpServer>());
            if (!reservas.back()->listen(QHostAddress::LocalHost, 0)) return;
            const int porta = reservas.back()->serverPort();
            portas_[it.key()] = porta;
            if (it.value().isEmpty()) {
                servidores += QStringLiteral("server { listen 127.0.0.1:%1; root \"%2\"; }\n")
                                  .arg(porta)
                                  .arg(pastaServida);
                continue;
            }
            servidores +=
                QStringLiteral(
                    "server { listen 127.0.0.1:%1 ssl; root \"%2\";\n"
                    "  ssl_certificate \"%3/%4.pem\"; ssl_certificate_key \"%3/%4.key\"; }\n")
                    .arg(porta)
                    .arg(pastaServida, d, it.value());
        }
        reservas.clear();
        const QString conf =
            QStringLiteral(
                "daemon off; master_process off; worker_processes 1;\n"
                "pid \"%1/nginx.pid\"; error_log \"%1/error.log\" info;\n"
                "events { worker_connections 64; }\n"
                "http { access_log \"%1/access.log\";\n"
                "  client_body_temp_path \"%1/tmp\"; proxy_temp_path \"%1/tmp\";\n"
                "  fastcgi_temp_path \"%1/tmp\"; uwsgi_temp_path \"%1/tmp\";\n"
                "  scgi_temp_path \"%1/tmp\"; default_type application/octet-stream;\n"
                "%2}\n")
                .arg(d, servidores);
        QFile f(d + QStringLiteral("/nginx.conf"));
        if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) return;
        f.close();
        processo_.setProcessChannelMode(QProcess::MergedChannels);
        processo_.start(
            QStringLiteral("nginx"),
            {QStringLiteral("-p"), d, QStringLiteral("-c"), d + QStringLiteral("/nginx.conf"),
             QStringLiteral("-e"), d + QStringLiteral("/error.log")});
        if (!processo_.waitForStarted(10000)) {
            erro_ = QStringLiteral("nginx não iniciou (instale com scripts/install-deps.sh)");
            return;
        }
        // Up once every port takes a connection; the start takes a moment.
        for (int tentativa = 0; tentativa < 200 && processo_.state() == QProcess::Running;
             ++tentativa) {
            bool todas = true;
            for (const int porta : std::as_const(portas_)) {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(porta));
                todas = todas && s.waitForConnected(1000);
            }
            if (todas) {
                ok_ = true;
                return;
            }
            QThread::msleep(50);
        }
        erro_ = QStringLiteral("nginx não ficou pronto: ") +
                QString::fromUtf8(processo_.readAll()) +
                QString::fromUtf8(le(QStringLiteral("error.log")));
    }

    ~ServidorHttps() {
        processo_.kill();
        processo_.waitForFinished(5000);
    }

    bool ok() const { return ok_; }
    QString erro() const { return erro_; }
    // An https address, also for the plain port.
    QString url(Certificado c) const {
        return QStringLiteral("https://127.0.0.1:%1").arg(portas_.value(c));
    }
    // The same port in plain http.
    QString urlSimples(Certificado c) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(portas_.value(c));
    }
    // The test CA's certificate, PEM.
    QString arquivoCA() const { return pasta_.path() + QStringLiteral("/ca.pem"); }
    // What the server received, one line each, on every port: a plain http
    // request to a TLS port is logged too (answered 400), and so are bytes
    // of a TLS handshake that reach the plain port.
    QStringList pedidos() const {
        return QString::fromUtf8(le(QStringLiteral("access.log"))).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QByteArray le(const QString& nome) const {
        QFile f(pasta_.path() + u'/' + nome);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool openssl(const QStringList& argumentos) {
        QProcess p;
        p.setWorkingDirectory(pasta_.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), argumentos);
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        erro_ = QStringLiteral("openssl %1: %2")
                    .arg(argumentos.join(u' '), QString::fromUtf8(p.readAll()));
        return false;
    }

    static QStringList chave(const QString& nome) {
        return {QStringLiteral("-newkey"),    QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"),   QStringLiteral("ec_paramgen_curve:prime256v1"),
                QStringLiteral("-nodes"),     QStringLiteral("-keyout"),
                nome + QStringLiteral(".key")};
    }

    bool autoridade(const QString& nome, const QString& titulo) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + chave(nome) +
                       QStringList{QStringLiteral("-out"), nome + QStringLiteral(".pem"),
                                   QStringLiteral("-days"), QStringLiteral("30"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=") + titulo,
                                   QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    }

    // A server certificate for `alternativo` (an X.509 subjectAltName).
    bool servidor(const QString& nome, const QString& ca, const QString& alternativo,
                  const QString& dias) {
        QFile ext(pasta_.path() + u'/' + nome + QStringLiteral(".ext"));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("subjectAltName=" + alternativo.toUtf8() +
                  "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ext.close();
        const QString cn = alternativo.section(u':', 1);
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + chave(nome) +
                       QStringList{QStringLiteral("-out"), nome + QStringLiteral(".csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=") + cn}) &&
               openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        nome + QStringLiteral(".csr"), QStringLiteral("-CA"),
                        ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                        ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-days"), dias, QStringLiteral("-extfile"),
                        nome + QStringLiteral(".ext"), QStringLiteral("-out"),
                        nome + QStringLiteral(".pem")});
    }

    bool criaCertificados() {
        const QString ip = QStringLiteral("IP:127.0.0.1");
        return autoridade(QStringLiteral("ca"), QStringLiteral("Autoridade de teste")) &&
               autoridade(QStringLiteral("outra"), QStringLiteral("Outra autoridade")) &&
               servidor(QStringLiteral("valido"), QStringLiteral("ca"), ip, QStringLiteral("30")) &&
               servidor(QStringLiteral("outro-nome"), QStringLiteral("ca"),
                        QStringLiteral("DNS:outro.nortavo.com.br"), QStringLiteral("30")) &&
               // A validity that ends the day before it begins: expired at once.
               servidor(QStringLiteral("expirado"), QStringLiteral("ca"), ip,
                        QStringLiteral("-1")) &&
               servidor(QStringLiteral("outra-ac"), QStringLiteral("outra"), ip,
                        QStringLiteral("30")) &&
               openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                       chave(QStringLiteral("autoassinado")) +
                       QStringList{QStringLiteral("-out"), QStringLiteral("autoassinado.pem"),
                                   QStringLiteral("-days"), QStringLiteral("30"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    }

    QTemporaryDir pasta_;
    QProcess processo_;
    QMap<Certificado, int> portas_;
    bool ok_ = false;
    QString erro_;
};
