#pragma once

// The pending versions' files, fetched in the background while the offer is
// shown, so that the run's download stage finds them in place and the
// business stops only for what must stop it. They wait in the staging folder
// C:\Nortavo\antecipado, beside dwd (which the verification and the run's
// clean-up empty); the stage takes each one only after checking it, and
// fetches whatever is missing or does not match as it always did.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>

#include "platform/clock.h"
#include "run/transferencia_antecipada.h"

class TModulos;
struct TLinhaVerArquivo;

QString pastaAntecipado();

class TDownloadAntecipado : public QObject {
public:
    explicit TDownloadAntecipado(TModulos& m);
    ~TDownloadAntecipado() override;

    // Starts fetching the files of cdsVerArquivos, then the packages the run
    // will fetch outside them (pacotes_atualizacao.h) that the signed
    // atualizador.xml lists, unless DownloadAntecipado=0 in Atualizador.ini;
    // the status line shows the progress and the rate.
    void inicia();
    // The run owns the window from now on: the transfer goes on, silent,
    // until the download stage stops it.
    void silencia();
    // Stops the transfer (the file in flight stays as it is, for a later
    // start) and writes to the log what the thread had still to say.
    void para();
    // Waits for the thread to end on its own.
    void aguardaConclusao();
    bool emAndamento() const;

    // Moves the staged file of the row into dwd when it is complete and
    // matches the manifest (its size, and its SHA-256 where one is given);
    // otherwise deletes it and returns false, so that it is fetched as usual.
    bool tomaArquivo(const TLinhaVerArquivo& ALinha);
    // The same for a package, against what atualizador.xml lists for it:
    // `ASha256` (32 bytes) and `ATamanho`.
    bool tomaArquivo(const QString& ANome, const QByteArray& ASha256, qint64 ATamanho);
    // A package this start stages, which the run takes through the above.
    bool guardaPacote(const QString& ANome) const;
    // The file the transfer left unfinished, with its record, into dwd: the
    // run's download of it goes on from there instead of from zero, under
    // the same checks. Nothing is moved without the record.
    void entregaParcial(const QString& ANome);
    // Nothing in staging is of use any more; with `AMantemPacotes` (the
    // download stage has every file of the versions) the packages stay, for
    // the stages that take them later in the run.
    void descarta(bool AMantemPacotes = false);

private:
    void coleta();
    void mostraAndamento();
    QString hostDe(const QString& nome) const;
    // A part an earlier run left in dwd, with its record, moves to staging,
    // where the transfer goes on from it instead of from zero.
    void recolheParcial(const TItemAntecipado& AItem);
    bool toma(const QString& ANome, const QString& ASha256Hex, qint64 ATamanhoExato);

    TModulos& m_;
    std::unique_ptr<TTransferenciaAntecipada> transferencia_;
    QTimer relogioTela_;
    bool silenciosa_ = false;
    bool concluida_ = false;
    qint64 bytesTotal_ = 0;
    plat::Clock::TimePoint inicio_;
    TEstadoAntecipado ultimo_;
    QHash<QString, TArquivoAntecipado> completos_;
    QSet<QString> pacotes_;  // in lower case
};
