#pragma once

// The command line of a restore: Atualizador.exe /restaurar [NOME] [opções].

#include <QString>
#include <QStringList>

// `Atualizador.exe /restaurar NOME` restores C:\Nortavo\backup\NOME.zip,
// `Atualizador.exe /restaurar` the newest complete backup made before an
// update changed anything. The options say that the administrator knows what
// the backup is and wants it anyway.
struct TComandoRestauracao {
    bool pedida = false;  // the command line asks for a restore
    QString nome;         // empty: the newest backup made before an update
    bool valido = true;   // false when more than one name follows /restaurar
    // A backup made by a run that continued an interrupted update: it holds
    // an installation updated halfway.
    bool aceitaAtualizacaoIncompleta = false;
    // A backup of another installation, put on this one on purpose (a new
    // server, say).
    bool aceitaOutraInstalacao = false;
};

QString opcaoAtualizacaoIncompleta();  // "/atualizacao-incompleta"
QString opcaoOutraInstalacao();        // "/outra-instalacao"

// Reads the program's arguments (the program itself first). The options go
// anywhere after /restaurar, in any letter case.
TComandoRestauracao leComandoRestauracao(const QStringList& AArgumentos);
