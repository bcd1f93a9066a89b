#pragma once

// The transfer from the vendor: the HTTP client, downloads, the XML reader and the
// manifests; portable, built and tested on its own.

#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "transfer/cliente_http.h"

namespace plat {
class Clock;
}

// One file fetched over HTTP into a local file, the body written as it
// arrives. The caller names the file and tells the window; this part knows
// nothing of the updater's folders, log or tables.
struct TAndamentoDownload {
    // Once the head is read: the announced length, 0 when none was given.
    std::function<void(qint64)> inicio;
    // Bytes written so far: at most every kIntervaloAndamentoMs while the
    // body arrives, and once more at the end of a started transfer.
    std::function<void(qint64)> andamento;
    // After that last report of a started transfer.
    std::function<void()> fim;
    // Right after `inicio` of an answer that continues the file: the bytes it
    // already held (they came before this answer's time).
    std::function<void(qint64)> continuacao = {};
};

// Repainting the window for every network packet would cost more than the
// transfer itself.
inline constexpr qint64 kIntervaloAndamentoMs = 50;

// How a download goes on after a drop. A dropped or stalled connection is
// asked again for what the file still lacks (an HTTP range, checked against
// the first answer), up to `tentativas` times, waiting 1, 2, 4, 8, 16... s
// on `relogio` in between.
struct TOpcoesDownload {
    // Keeps what the first answer said beside the file (retomada.h), when it
    // gave a validator, so that the next download of the same address, also
    // in a later start of the program, goes on from the partial file; and
    // keeps the partial file and that record after a failure that resuming
    // can get past.
    bool retomar = false;
    int tentativas = 0;
    plat::Clock* relogio = nullptr;  // required when tentativas > 0
    // One line for the log for every retry, resumption and restart from zero.
    std::function<void(const QString&)> aviso;
    // Called about every quarter of a second of a wait between retries, so
    // that the window keeps answering.
    std::function<void()> entreEsperas;
    // True stops the download, between two blocks of the body or during a
    // wait (Transferencia, Interrompido); with `retomar`, the part and its
    // record stay for a later download to continue.
    std::function<bool()> cancelado;
};

inline constexpr int kTentativasDownload = 5;

struct TResultadoDownload {
    enum class Falha {
        Nenhuma,
        Criacao,        // the local file could not be created (codigoErrno)
        Gravacao,       // writing or closing it failed (codigoErrno)
        Transferencia,  // the transfer itself failed (http tells how)
        Incompleta,     // the server ended before the length it announced
        Excedida,       // more than the limit arrived: the transfer was stopped there
    };
    Falha falha = Falha::Nenhuma;
    int codigoErrno = 0;
    TClienteHttp::Resultado http;
    qint64 gravados = 0;  // the file's length: what an earlier try left included
    // SHA-256 of the whole file: what an earlier try left, read once, then
    // the bytes written, as they were written.
    QByteArray sha256;
    // Where the last continuation joined the file to what an earlier answer
    // left (0: the file came in one answer).
    qint64 retomadoDe = 0;
    int tentativas = 0;  // retries made
    bool ok() const { return falha == Falha::Nenhuma; }
};

// Creates (or truncates) `destino` and writes the body of a success status
// to it; with `opcoes.retomar`, a partial file of an earlier download of the
// same address is continued instead. A read-only file is not written over,
// also for an account the write bit does not stop. Whatever arrived stays in
// the file after a failure. With `limiteBytes`, a file longer than the size
// the vendor published is stopped as soon as it passes it, so that a false
// server cannot fill the disk.
// A continuation the server answers with another range, more data than it
// announced, or another file (its validator or length changed) is thrown
// away and the download begins again from zero.
TResultadoDownload baixaParaArquivo(TClienteHttp& cliente, const QUrl& url,
                                    const std::filesystem::path& destino, int segundosSemDados,
                                    const TAndamentoDownload& andamento, qint64 limiteBytes = -1,
                                    const TOpcoesDownload& opcoes = {});

// The administrator's text for a failed transfer (Transferencia or
// Incompleta; the local file's failures are the caller's to word).
QString textoDaTransferencia(const TResultadoDownload& r, const QUrl& url, const QString& arquivo,
                             int segundosSemDados);
