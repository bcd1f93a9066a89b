#include "common/tls_banco.h"

#include <mysql.h>

#include <QByteArray>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The client library asks for TLS once any of its TLS values is set; a
// cipher list asks for it without verifying. OpenSSL takes its own defaults
// by name; Schannel knows no such name and takes the encryption algorithms
// of the suites named (the key exchange stays its own choice).
#ifndef _WIN32
const QString kCifras = u"DEFAULT"_s;
// Debian's store of the system's authorities, hashed for OpenSSL. On
// Windows the client library's Schannel takes the system's store itself.
const char kPastaCAsSistema[] = "/etc/ssl/certs";
#else
const QString kCifras = u"AES256-GCM-SHA384:AES128-GCM-SHA256"_s;
#endif

// The client library's error 2026 is every failure of the TLS handshake;
// only its text (OpenSSL's or Schannel's) tells a server without TLS and a
// refused certificate from a handshake that failed otherwise.
enum class TFalhaTLS { SemTLS, Certificado, Outra };

TFalhaTLS falhaDe(const QString& original) {
    if (original.contains(u"does not support"_s, Qt::CaseInsensitive)) return TFalhaTLS::SemTLS;
    for (const QString& trecho : {u"certificate"_s, u"CERT_E_"_s, u"verif"_s, u"valid"_s}) {
        if (original.contains(trecho, Qt::CaseInsensitive)) return TFalhaTLS::Certificado;
    }
    return TFalhaTLS::Outra;
}

}  // namespace

QStringList opcoesTLS(const TTLSBanco& tls) {
    if (tls.modo == TModoTLS::Nenhum) return {};
    if (tls.modo == TModoTLS::SeOferecido) return {u"SSL_CIPHER="_s + kCifras};
    // Qt's driver has no option for the host name check: verificaTLS makes
    // it before, and the authority is checked again on the link itself.
    QStringList opcoes;
    if (!tls.arquivoCA.isEmpty()) opcoes << u"SSL_CA="_s + tls.arquivoCA;
#ifndef _WIN32
    opcoes << u"SSL_CAPATH="_s + QString::fromLatin1(kPastaCAsSistema);
#else
    if (opcoes.isEmpty()) opcoes << u"SSL_CIPHER="_s + kCifras;
#endif
    return opcoes;
}

void aplicaTLS(st_mysql* m, const TTLSBanco& tls) {
    if (!m || tls.modo == TModoTLS::Nenhum) return;
    if (tls.modo == TModoTLS::SeOferecido) {
        const QByteArray cifras = kCifras.toLatin1();
        mysql_optionsv(m, MYSQL_OPT_SSL_CIPHER, cifras.constData());
        return;
    }
    const my_bool sim = 1;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &sim);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &sim);
    if (!tls.arquivoCA.isEmpty()) {
        const QByteArray ca = tls.arquivoCA.toLocal8Bit();
        mysql_optionsv(m, MYSQL_OPT_SSL_CA, ca.constData());
    }
#ifndef _WIN32
    mysql_optionsv(m, MYSQL_OPT_SSL_CAPATH, kPastaCAsSistema);
#endif
}

QString verificaTLS(const TTLSBanco& tls, const QString& servidor, int porta,
                    const QString& usuario, const QString& senha, int tempoLimite,
                    QString& AOriginal) {
    AOriginal.clear();
    if (tls.modo != TModoTLS::Exigido) return {};
    if (!tls.arquivoCA.isEmpty() && !QFileInfo(tls.arquivoCA).isFile()) {
        return u"O arquivo de autoridades certificadoras \"%1\" (ArquivoCA no Atualizador.ini) "
               u"não foi encontrado; a conexão criptografada com o servidor de banco de dados %2, "
               u"que o Atualizador.ini exige (ExigirTLSBanco=1), não foi feita."_s.arg(
                   tls.arquivoCAComoEscrito.isEmpty() ? tls.arquivoCA : tls.arquivoCAComoEscrito,
                   servidor);
    }
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        return u"Não foi possível preparar a conexão criptografada (TLS) com o servidor "
               u"de banco de dados %1."_s.arg(servidor);
    const unsigned limite = static_cast<unsigned>(tempoLimite > 0 ? tempoLimite : 10);
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &limite);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &limite);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &limite);
    aplicaTLS(m, tls);
    const QByteArray host = servidor.toUtf8();
    const QByteArray u = usuario.toUtf8();
    // The password goes only over the verified link; a refused login is
    // still a passed check.
    const QByteArray s = senha.toUtf8();
    QString texto;
    if (!mysql_real_connect(m, host.constData(), u.constData(), s.constData(), nullptr,
                            static_cast<unsigned>(porta), nullptr, 0) &&
        mysql_errno(m) == 2026) {
        AOriginal = QString::fromUtf8(mysql_error(m));
        switch (falhaDe(AOriginal)) {
            case TFalhaTLS::SemTLS:
                texto = textoSemTLS(servidor);
                break;
            case TFalhaTLS::Certificado:
                texto =
                    u"O certificado do servidor de banco de dados %1 foi recusado: não é de "
                    u"uma autoridade confiável, venceu ou não é deste servidor. A conexão foi "
                    u"encerrada sem enviar nada a ele (ExigirTLSBanco=1 no Atualizador.ini)."_s.arg(
                        servidor);
                break;
            case TFalhaTLS::Outra:
                texto =
                    u"A negociação da conexão criptografada (TLS) com o servidor de banco de "
                    u"dados %1 falhou: o servidor e este programa não têm versão ou cifra do TLS "
                    u"em comum. O Atualizador.ini exige TLS (ExigirTLSBanco=1); a conexão foi "
                    u"encerrada sem enviar nada a ele."_s.arg(servidor);
                break;
        }
    }
    mysql_close(m);
    return texto;
}

bool sessaoCifrada(st_mysql* m) {
    return m && mysql_get_ssl_cipher(m) != nullptr;
}

QString textoSemTLS(const QString& servidor) {
    return u"O servidor de banco de dados %1 não oferece conexão criptografada (TLS), que o "
           u"Atualizador.ini exige (ExigirTLSBanco=1). A conexão foi encerrada sem enviar "
           u"nada a ele."_s.arg(servidor);
}
