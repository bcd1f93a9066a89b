#pragma once

// What a deployment could not install (a program in use, a read-only file, a
// full disk, a folder that could not be renamed) is kept in
// C:\Nortavo\pendentes, which neither the clean-up nor the download empties,
// with a record of where each one belongs; the next start of the updater
// installs it before its verification.

#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

class TdmAtualizador;
class TModulos;

struct TPendencia {
    // The copy list's ARQUIVO, which tells how it is installed, or
    // kArquivoAnterior for a previous copy that could not return to its place.
    QString arquivo;
    QString guardado;  // name of the kept copy in pendentes
    QString destino;   // where it belongs
    QString motivo;    // why it is not installed and what to do
};

QString pastaPendentes();

// A previous copy kept for its place: it goes back there at a later start
// only when the new file is not there by then.
inline const QString kArquivoAnterior = QStringLiteral("(anterior)");

// The record is written whole at every change, by replacing the file, so
// that a run cut anywhere leaves a record that names only kept copies.
class TArquivosPendentes {
public:
    TArquivosPendentes(TdmAtualizador& atu, TModulos& m);

    // Moves AOrigem (a file or a folder) into pendentes, to be installed at
    // ADestino later, in place of what was kept for ADestino before. An
    // origin kept once is not moved again for a second target. Returns the
    // kept copy's path, empty when nothing could be kept.
    QString guarda(const QString& AArquivo, const QString& AOrigem, const QString& ADestino,
                   const QString& AMotivo);
    // Keeps a previous copy that could not return to ADestino, out of the
    // folders the clean-up empties; returns where it is now.
    QString guardaAnterior(const QString& ACaminho, const QString& ADestino);
    // ADestino has its new file now: what was kept for it is not needed.
    void descarta(const QString& ADestino);

    std::vector<TPendencia> lista() const;
    bool grava(const std::vector<TPendencia>& pendencias);
    // Deletes the kept copies no record names; the folder goes with the last one.
    void limpa();

private:
    QString nomeLivre(const QString& nome, const std::vector<TPendencia>& pendencias) const;
    void apaga(const QString& caminho);

    TdmAtualizador& atu_;
    TModulos& m_;
    QHash<QString, QString> guardadosAgora_;  // origin (lower case) -> kept name
    QSet<QString> nomesAgora_;                // names kept by this object
};
