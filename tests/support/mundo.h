#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A machine with the suite installed and a real MariaDB server as its
// database service, built by scripts/world.sh in a temporary folder and
// stopped when the test is done.
class MundoDeTeste {
public:
    explicit MundoDeTeste(const QStringList& opcoes = {});
    ~MundoDeTeste();
    bool ok() const { return ok_; }
    QString raiz() const { return pasta_.path(); }
    QString erro() const { return erro_; }
    // Runs SQL as root on the server; false when the client fails.
    bool sql(const QString& comandos, const QString& banco = {}) const;

private:
    QTemporaryDir pasta_;
    bool ok_ = false;
    QString erro_;
};

// The vendor's download server on loopback, serving a folder; with
// `registro`, every request it receives is added to that file.
class ServidorHttp {
public:
    explicit ServidorHttp(const QString& pasta, const QString& registro = {});
    ~ServidorHttp();
    int porta() const { return porta_; }
    QString url(const QString& modo = {}) const;

private:
    QProcess processo_;
    int porta_ = 0;
};

// Writes a file below a host folder, creating the folders.
void gravaArquivo(const QString& caminho, const QByteArray& conteudo);
