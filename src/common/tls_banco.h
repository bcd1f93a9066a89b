#pragma once

#include <QString>
#include <QStringList>

struct st_mysql;

// How a link to a database server on the network protects itself.
// A link to "localhost" goes through the local socket and never leaves
// the computer: it takes none of this.
enum class TModoTLS {
    Nenhum,       // as the client library does by itself: no TLS
    SeOferecido,  // TLS whenever the server offers it, unverified; plain text otherwise
    Exigido,      // TLS with a certificate of a trusted authority for this host name, or no link
};

struct TTLSBanco {
    TModoTLS modo = TModoTLS::Nenhum;
    // A PEM file of authorities trusted besides the system's (a path of this
    // computer), or empty.
    QString arquivoCA;
    QString arquivoCAComoEscrito;  // the same as the settings name it, for the texts
};

// The Qt MySQL driver's connect options that ask for TLS as `tls` says.
QStringList opcoesTLS(const TTLSBanco& tls);

// Sets `tls` on a client library handle before it connects (the second
// login of a silent server's watch) or after it connected (so that the
// library's own reconnection holds to it too).
void aplicaTLS(st_mysql* m, const TTLSBanco& tls);

// Before a link that requires TLS: a login of its own to `servidor` that
// enforces TLS and verifies the certificate's authority and host name before
// anything is sent; an authorities' file that is not there is refused too.
// Empty when the server passed, or failed for a reason that is not TLS (the
// link's own login then tells that reason); otherwise the reason, in
// Portuguese, with the client library's own text in `AOriginal`.
QString verificaTLS(const TTLSBanco& tls, const QString& servidor, int porta,
                    const QString& usuario, const QString& senha, int tempoLimite,
                    QString& AOriginal);

// Whether the session on `m` runs over TLS.
bool sessaoCifrada(st_mysql* m);

// The reason a link that requires TLS gives when its session is not
// encrypted after all.
QString textoSemTLS(const QString& servidor);
