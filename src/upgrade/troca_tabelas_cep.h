#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/files.h"

// The file work of the postal-code replacement, done so that it can be taken
// back: each old table file is first kept beside itself under a name the
// database server does not read, the new files are copied in, and only when
// every database has its new files are the kept ones deleted. Any failure
// puts every folder touched back as it was. Folders are Windows paths ending
// with a separator.
class TTrocaTabelasCEP {
public:
    using Registro = std::function<void(const QString&)>;

    TTrocaTabelasCEP(const plat::FileSystem& arquivos, QStringList arquivosTabelas,
                     Registro registra)
        : arquivos_(arquivos), nomes_(std::move(arquivosTabelas)), registra_(std::move(registra)) {}

    // The suffix of a kept old file ("tabcepbairro.MYD.anterior").
    static QString sufixoAnterior() { return QStringLiteral(".anterior"); }

    // Keeps the old table files of one database folder aside; false with the
    // reason when one cannot be moved.
    bool guardaAnteriores(const QString& pastaBanco, QString& AMotivo);
    // Copies one new file from `origem` into the database folder; false with
    // the reason when the copy fails.
    bool copiaNovo(const QString& origem, const QString& pastaBanco, const QString& arquivo,
                   QString& AMotivo);
    // Deletes what was copied and gives the kept files their names back, in
    // every folder touched; the files that could not be put back, with what
    // to do.
    QStringList desfaz();
    // Deletes the kept files once every database has its new tables; a file
    // that stays is only logged (the new tables are in place).
    void conclui();
    bool alterou() const { return !guardados_.empty() || !copiados_.empty(); }

private:
    struct Guardado {
        QString original;
        QString anterior;
    };
    const plat::FileSystem& arquivos_;
    QStringList nomes_;
    Registro registra_;
    std::vector<Guardado> guardados_;
    QStringList copiados_;
};
