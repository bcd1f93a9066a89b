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
struct TDescricaoBackup {
    static constexpr int kFormato = 1;

    struct Arquivo {
        QString nome;
        qint64 tamanho = 0;
    };

    int formato = kFormato;
    QString nome;        // v{versão}_{DDMMYYYY}_{HHMMSS}
    QString computador;  // the computer's name when the backup was made
    QString pastaBase;
    QString pastaDados;  // the server's data folder, ending with a backslash
    QString servico;     // the database server's service
    int versao = 0;      // the suite's version before the update
    QDateTime feitoEm;
    QStringList bancos;  // company databases, one {banco}.zip each
    // The server's InnoDB picture (innodb.zip): the shared files of the data
    // folder's top level and the other databases that keep InnoDB tables.
    bool innodb = false;
    QStringList arquivosInnoDB;
    QStringList bancosInnoDB;
    QList<Arquivo> arquivos;  // every other file of the archive, with its size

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
