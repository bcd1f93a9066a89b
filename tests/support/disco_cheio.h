#pragma once

#include <sys/mount.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>

// A small disk that a test fills for real: a tmpfs of `kilobytes` mounted
// over a folder of a test's machine. Mounting needs root (as in CI);
// `montado()` says whether it worked, so a test can skip.
class DiscoCheio {
public:
    DiscoCheio(const QString& pasta, int kilobytes) : pasta_(pasta) {
        QDir().mkpath(pasta_);
        const QByteArray opcoes = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
        if (::mount("tmpfs", QFile::encodeName(pasta_).constData(), "tmpfs", 0,
                    opcoes.constData()) != 0) {
            erro_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        montado_ = true;
    }

    // A filler file takes every free block, then gives `livres` bytes back.
    void enche(qint64 livres = 0) const {
        QFile enchimento(pasta_ + QStringLiteral("/.enchimento"));
        if (!enchimento.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const QByteArray bloco(4096, 'e');
        while (enchimento.write(bloco) == bloco.size()) {
        }
        const qint64 tamanho = enchimento.size();
        enchimento.close();
        if (livres > 0) enchimento.resize(std::max<qint64>(0, tamanho - livres));
    }
    ~DiscoCheio() {
        if (montado_) ::umount2(QFile::encodeName(pasta_).constData(), MNT_DETACH);
    }
    DiscoCheio(const DiscoCheio&) = delete;
    DiscoCheio& operator=(const DiscoCheio&) = delete;

    bool montado() const { return montado_; }
    QString erro() const { return erro_; }
    // What the test wrote there, without the filler.
    QStringList conteudo() const {
        QStringList nomes =
            QDir(pasta_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        nomes.removeAll(QStringLiteral(".enchimento"));
        return nomes;
    }

private:
    QString pasta_;
    bool montado_ = false;
    QString erro_;
};
