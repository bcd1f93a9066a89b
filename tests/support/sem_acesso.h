#pragma once

#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <functional>

// Runs `acao` unable to read the folder `pasta`, as an administrator's account
// is when a folder's permissions shut it out. Root reads every folder, so
// under root the action runs with the effective id of the account "nobody",
// with the rest of the test's folder `raiz` opened to it. False when that
// cannot be arranged (the test then skips).
inline bool semAcessoA(const QString& raiz, const QString& pasta,
                       const std::function<void()>& acao) {
    constexpr uid_t kNinguem = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        const auto abre = [](const QString& caminho, bool pastaDir) {
            // The group counts too: the effective group stays root's.
            QFile::setPermissions(caminho,
                                  QFile::permissions(caminho) | QFileDevice::ReadGroup |
                                      QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                      QFileDevice::WriteOther |
                                      (pastaDir ? QFileDevice::ExeGroup | QFileDevice::ExeOther
                                                : QFileDevice::Permissions{}));
        };
        abre(raiz, true);
        QDirIterator it(raiz, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            abre(it.filePath(), it.fileInfo().isDir());
        }
    }
    if (!QFile::setPermissions(pasta, QFileDevice::Permissions{})) return false;
    if (root && ::seteuid(kNinguem) != 0) return false;
    // Back to root and to an open folder even when the action raises.
    struct Volta {
        bool root;
        QString pasta;
        ~Volta() {
            if (root && ::seteuid(0) != 0) std::abort();
            QFile::setPermissions(
                pasta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    } volta{root, pasta};
    acao();
    return true;
}
