// The Windows client library (Schannel) with the TLS options of the
// vendor's database links, for tests/wine/tls_banco.sh:
//
//   tls_banco.exe SERVIDOR PORTA MODO [ARQUIVO_CA]    MODO: 1 se oferecido, 2 exigido
//
// Prints "cifrado CIFRA", "aberto", or "recusado: REASON" (exit 1).
#include "common/tls_banco.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

// Runs two stages on the same TLS settings: verificaTLS must return an empty reason before the
// QMYSQL connection is tried. What gets printed then comes from the server's own session status,
// not from the mode asked for.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    TTLSBanco tls;
    // Anything but 2 selects SeOferecido, even text that atoi turns into 0.
    tls.modo = std::atoi(argv[3]) == 2 ? TModoTLS::Exigido : TModoTLS::SeOferecido;
    if (argc > 4) tls.arquivoCA = QString::fromLocal8Bit(argv[4]);
    const QString servidor = QString::fromLocal8Bit(argv[1]);
    const int porta = std::atoi(argv[2]);
    QString original;
    const QString motivo = verificaTLS(tls, servidor, porta, QStringLiteral("vendedor"),
                                       QStringLiteral("senha-do-vendedor"), 10, original);
    if (!motivo.isEmpty()) {
        std::printf("recusado: %s (%s)\n", motivo.toUtf8().constData(),
                    original.toUtf8().constData());
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("v"));
    db.setHostName(servidor);
    db.setPort(porta);
    db.setUserName(QStringLiteral("vendedor"));
    db.setPassword(QStringLiteral("senha-do-vendedor"));
    // Qt reads these options when the connection opens, so they must be set before open(); it
    // expects them separated by semicolons.
    db.setConnectOptions(opcoesTLS(tls).join(u';'));
    if (!db.open()) {
        std::printf("recusado: %s\n", db.lastError().databaseText().toUtf8().constData());
        return 1;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("show session status like 'Ssl_cipher'"));
    // Each status row is a name and a value, hence column 1; MySQL leaves Ssl_cipher empty on an
    // unencrypted connection.
    const QString cifra = q.next() ? q.value(1).toString() : QString();
    if (cifra.isEmpty()) {
        std::printf("aberto\n");
    } else {
        std::printf("cifrado %s\n", cifra.toUtf8().constData());
    }
    // Encrypted and open connections both exit 0, so a caller must read the text to tell them
    // apart.
    return 0;
}
