#pragma once

// The thread that fetches the pending versions' files into the staging
// folder while the offer is shown. It knows only host paths, addresses and
// what each file must match: it never touches the engine's tables, the log or
// the window, which live on the user-interface thread; what it has to say
// waits in its state until that thread collects it.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// One file to bring, as the verified manifest describes it.
struct TItemAntecipado {
    QString nome;
    QUrl url;
    std::filesystem::path destino;  // the complete file, under its own name
    std::filesystem::path parcial;  // the file in flight
    QByteArray sha256;              // 32 bytes; empty when the manifest gives none
    qint64 tamanhoExato = -1;       // from a signed manifest
    qint64 tamanhoPrevisto = 0;     // for the progress only
};

// A file complete in staging, as it was when it was checked or written.
struct TArquivoAntecipado {
    qint64 tamanho = -1;
    std::filesystem::file_time_type modificado;
    QByteArray sha256;

    // The file on disk is still the one this record describes.
    bool descreve(const std::filesystem::path& caminho) const;
};

// What the thread has done, collected by the user-interface thread.
struct TEstadoAntecipado {
    QStringList linhasLog;
    QHash<QString, TArquivoAntecipado> completos;
    qint64 bytesConcluidos = 0;          // of the files done (complete or given up)
    qint64 bytesAtual = 0;               // of the file in flight, as last seen
    std::filesystem::path parcialAtual;  // where it is written; empty between files
    qint64 bytesTransferidos = 0;        // over the network in this start
    bool terminou = false;
    bool todosCompletos = false;
};

// SHA-256 of a file, read in blocks; nothing when it cannot be read or
// `continuar` says stop between two blocks.
std::optional<QByteArray> sha256DoArquivo(const std::filesystem::path& caminho,
                                          const std::function<bool()>& continuar);

namespace plat {
class Clock;
}

class TTransferenciaAntecipada final : public QThread {
public:
    // `relogio` times the waits between retries after a dropped link.
    TTransferenciaAntecipada(std::vector<TItemAntecipado> itens, int segundosSemDados,
                             plat::Clock& relogio);
    ~TTransferenciaAntecipada() override;

    // Stops the file in flight (a stalled server too) and ends the thread;
    // what arrived of that file stays on disk. Returns once the thread ended.
    void para();
    // Takes what the thread logged and recorded since the last call.
    TEstadoAntecipado coleta();

protected:
    void run() override;

private:
    bool deveParar() const { return parar_.load(); }
    void registra(const QString& linha);
    // The one place a file is fetched.
    bool baixa(const TItemAntecipado& item, TArquivoAntecipado& AArquivo, QString& AMotivo);
    bool reaproveita(const TItemAntecipado& item);

    const std::vector<TItemAntecipado> itens_;
    const int segundosSemDados_;
    plat::Clock& relogio_;
    std::atomic<bool> parar_{false};
    QMutex mutex_;
    TEstadoAntecipado estado_;
};
