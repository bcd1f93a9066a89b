#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

// The progress of an update run, kept in C:\Nortavo\atualizacao_em_andamento.json
// from the first stage until the run concludes, so that a run cut by a killed
// window or a power cut is resumed where it stopped and never replayed.
//
// Every change is on disk before the caller goes on: the whole record is
// written to a new file, flushed and renamed over the old one with its folder, so
// the file always holds either the record before the change or the one after
// it. A change that cannot be written raises EErro: a step whose start is not
// recorded must not be taken.
//
// A step is recorded as started before it runs and as concluded after it.
// Scripts are recorded per company database and script file: the suite's
// tables are MyISAM, without transactions, so a script whose start is
// recorded without its end may have left any of its statements applied and is
// never run again (the administrator restores the backup instead). Every
// other step is either never done again once concluded, or safe to do again
// (whole files and folders, version rows written afresh).
//
// Without a record (ativo() false) the marks do nothing: the stages also run
// on their own, outside a run.
class TAndamentoAtualizacao {
public:
    enum class Estado { Nenhum, Iniciado, Concluido };
    // Steps of the run recorded as a whole.
    enum class Passo {
        MySQL57,          // the server's upgrade to 5.7
        TabelasCEP,       // the postal-code tables
        Scripts,          // the scripts stage (each script has its own marks)
        Implantacao,      // the file deployment
        RegistrosVersao,  // tabver and tabverarquivos (each database has its own marks)
        ConfigIni,        // the version in Config.ini: from here on the update is in place
        Relatorios,       // the reports to the vendor
        Limpeza,          // the clean-up
    };
    struct Versao {
        int VER = 0;
        QString VERFORM;
    };
    // OutraVersao: a record written by a newer program, whose steps this one
    // cannot tell; backup() still gives the backup it names.
    enum class Leitura { Ausente, Lida, Ilegivel, OutraVersao };

    // The record's fixed place on the machine.
    static QString caminhoWindows();

    // Reads the record that an earlier run left at AArquivo (a host path).
    // Ilegivel with the reason in AErro when the file is there but is not a record.
    Leitura carrega(const QString& AArquivo, QString& AErro);
    // Begins the record of a new run and writes it, with the company
    // databases the run updates.
    void inicia(const QString& AArquivo, int AVersaoAnterior, const QString& AVersaoAnteriorTexto,
                const std::vector<Versao>& AVersoes, const QStringList& ABancos = {});
    // Deletes the file; the record is no longer active. False when the file stays.
    bool remove();
    bool ativo() const { return !arquivo_.isEmpty(); }

    // The company databases the record speaks of: those the run began with
    // and every one it marked a step in.
    QStringList bancos() const;

    // The installed version before the first of the runs this record tells.
    int versaoAnterior() const;
    QString versaoAnteriorTexto() const;
    // The versions the run applies.
    std::vector<Versao> versoes() const;

    // The backup made before anything was changed, named without ".zip";
    // only the first run's is kept, so a resumed run never replaces it.
    QString backup() const;
    void registraBackup(const QString& ANome);
    // Backups made by continued runs, after the update had changed things:
    // never the way back.
    QStringList backupsDeRetomada() const;
    void registraBackupDeRetomada(const QString& ANome);

    // The backup stage's working names: before the stage writes anything the
    // record keeps the moment it began and the entries of the backup folder
    // that were already there, so the next start removes only what the stage
    // itself wrote. Cleared once the stage has ended.
    struct BackupEmAndamento {
        QDateTime desde;  // local time, to the second, as the stage names its folder
        QStringList existentes;
    };
    bool backupEmAndamento(BackupEmAndamento& AEstado) const;
    void iniciaBackup(const QDateTime& ADesde, const QStringList& AExistentes);
    void concluiBackup();

    // Services and the backup program stopped by the run, recorded before
    // each stop, in stop order.
    QStringList servicosParados() const;
    void registraParada(const QString& AServico);
    bool programaBackupEncerrado() const;
    void registraProgramaBackupEncerrado();

    Estado passo(Passo APasso) const;
    void marca(Passo APasso, Estado AEstado);
    Estado script(const QString& ABanco, int AVer, const QString& AArquivo) const;
    void marcaScript(const QString& ABanco, int AVer, const QString& AArquivo, Estado AEstado);
    Estado registroVersao(const QString& ABanco) const;
    void marcaRegistroVersao(const QString& ABanco, Estado AEstado);

    // The report folders of the base folder ("reports" and its dated copies)
    // when the deployment began; the deployment is marked as started with them.
    QStringList pastasReports() const;
    void iniciaImplantacao(const QStringList& APastasReports);

    // A step that failed the same way on two runs in a row fails for good:
    // continuing again would only stop the services and make another backup
    // to fail there once more. registraFalha returns how many runs in a row
    // failed with that text; a success clears it.
    int registraFalha(Passo APasso, const QString& AMensagem);
    void limpaFalha(Passo APasso);
    // The text of a step that failed twice in a row the same way; empty otherwise.
    QString falhaRepetida() const;

    // Whether a step that changes the installation has begun.
    bool alterouInstalacao() const;
    // Whether the update is in place (its version written to Config.ini);
    // only the reports to the vendor and the clean-up may be missing.
    bool instalada() const;
    // The step cut halfway that cannot be done again, as the administrator
    // reads it ("a execução do script ..."); empty when the run can be resumed.
    QString passoInterrompidoSemRetomada() const;

    // Every step begun so far, in the run's order, as the administrator reads
    // it and ending on whether it concluded ("a execução do script ... no
    // banco de dados ...: concluída"); empty while nothing has been changed.
    QStringList etapasRegistradas() const;

private:
    void grava();
    void marcaEstado(const QString& AGrupo, const QString& AChave, Estado AEstado);
    Estado estado(const QString& AGrupo, const QString& AChave) const;

    QString arquivo_;
    QJsonObject dados_;
};
