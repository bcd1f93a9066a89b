#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// What a backup archive holds and where it came from, written into the
// archive as its last file once everything else is in place: an archive
// without it was never finished. A restore reads it before it stops or
// replaces anything.
//
// Format 1 (until this installation had an id): whose backup it is is told by
// the computer's name alone. Format 2 adds the installation's id, the
// version the database server reported and, for a backup made by a run that
// continued an interrupted update, which update that was and how far it had
// gone.
struct TDescricaoBackup {
    static constexpr int kFormato = 2;

    struct Arquivo {
        QString nome;
        qint64 tamanho = 0;
    };
    // A backup made after the update it belongs to had already changed the
    // installation: it holds a half-updated installation, never the way
    // back to before that update.
    struct Continuacao {
        QString backupAntes;  // that update's backup made before any change, without ".zip"
        int versaoAnterior = 0;
        QString versaoAnteriorTexto;
        QStringList etapas;  // the steps already begun, with whether each concluded
    };

    int formato = kFormato;
    QString nome;        // v{versão}_{DDMMYYYY}_{HHMMSS}
    QString computador;  // the computer's name when the backup was made
    QString instalacao;  // the installation's id (format 2 on)
    QString pastaBase;
    QString pastaDados;      // the server's data folder, ending with a backslash
    QString servico;         // the database server's service
    QString versaoServidor;  // as the server reported it ("5.7.38-log"); empty when unknown
    int versao = 0;          // the suite's version before the update
    QDateTime feitoEm;
    QStringList bancos;  // company databases, one {banco}.zip each
    // The server's InnoDB picture (innodb.zip): the shared files of the data
    // folder's top level and the other databases that keep InnoDB tables.
    bool innodb = false;
    QStringList arquivosInnoDB;
    QStringList bancosInnoDB;
    QList<Arquivo> arquivos;  // every other file of the archive, with its size
    bool continuacao = false;
    Continuacao daAtualizacao;  // when `continuacao`

    QByteArray paraJson() const;
    // Empty text when `json` is a description this program can restore;
    // otherwise what is wrong with it.
    static QString deJson(const QByteArray& json, TDescricaoBackup& ADescricao);
};

// Names of the files a backup archive holds besides the databases, the
// report folders, Config.ini and the programs.
inline QString arquivoDescricaoBackup() {
    return QStringLiteral("backup.json");
}
inline QString arquivoInnoDBBackup() {
    return QStringLiteral("innodb.zip");
}

// The name of a backup made by a run that continued an interrupted update
// ends with this, after the usual v{versão}_{DDMMYYYY}_{HHMMSS}.
inline QString sufixoBackupContinuacao() {
    return QStringLiteral("_continuacao");
}
