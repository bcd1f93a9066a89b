#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <optional>

// What the first answer of a download said about the file, kept beside the
// partial file so that the download can go on where it stopped, also after
// the program was closed: the address asked for, the file's validators and
// its whole length. A partial file without it starts again from zero.
struct TRetomada {
    QString url;
    QByteArray etag;
    QByteArray ultimaModificacao;
    qint64 total = -1;  // -1: the first answer gave no length
    // The bytes of the partial file known to be on the disk: after a power
    // cut the rest may hold what was never written (zeros on some systems).
    qint64 seguro = 0;

    // The If-Range value: the entity tag when there is one, since a date
    // only tells a change that came a second later.
    QByteArray validador() const { return etag.isEmpty() ? ultimaModificacao : etag; }
};

// `destino` + ".retomada".
std::filesystem::path arquivoDeRetomada(const std::filesystem::path& destino);

// The record of `destino`'s download; nothing when there is none or it is
// not one this program wrote.
std::optional<TRetomada> leRetomada(const std::filesystem::path& destino);

// Written durably before the body's first byte, so that a cut never leaves a
// record of another answer beside the data: 0 or the errno of the failure.
int gravaRetomada(const std::filesystem::path& destino, const TRetomada& r);

void descartaRetomada(const std::filesystem::path& destino);

// A partial file of `destino` that a download of `url` may go on with.
bool podeRetomar(const std::filesystem::path& destino, const QString& url);
