#pragma once

// A helper program of the tests (the world builder, the vendor's scripts, the
// mariadb client) run to its end, with the machine builder of this build.
// Header-only: PASTA_BIN is defined per test.

#include <QProcess>
#include <QString>
#include <QStringList>

struct Saida {
    bool ok = false;
    QString texto;  // standard output, then standard error
};

inline Saida roda(const QString& programa, const QStringList& argumentos, int limiteMs = 120000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MAQUINA_BIN"), QStringLiteral(PASTA_BIN "/maquina"));
    p.setProcessEnvironment(env);
    p.start(programa, argumentos);
    const bool terminou = p.waitForFinished(limiteMs);
    const QString saida = QString::fromUtf8(p.readAllStandardOutput());
    const QString erros = QString::fromUtf8(p.readAllStandardError());
    return {terminou && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, saida + erros};
}
