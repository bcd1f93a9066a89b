#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "ambiente.h"

// A program of the machine running from its own file, as Windows sees a
// program in use; ended with the object or by `encerra`.
class ProgramaRodando {
public:
    ProgramaRodando(Ambiente& a, const QString& caminhoWindows) {
        const QString host = a.host(caminhoWindows);
        QFile::remove(host);
        QDir().mkpath(QFileInfo(host).path());
        QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), host);
        QFile::setPermissions(
            host, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        processo_.start(host, {QStringLiteral("600")});
        processo_.waitForStarted();
        conteudo_ = a.le(caminhoWindows);
    }
    ~ProgramaRodando() { encerra(); }
    ProgramaRodando(const ProgramaRodando&) = delete;
    ProgramaRodando& operator=(const ProgramaRodando&) = delete;

    void encerra() {
        if (processo_.state() == QProcess::NotRunning) return;
        processo_.kill();
        processo_.waitForFinished(5000);
    }
    bool rodando() const { return processo_.state() == QProcess::Running; }
    const QByteArray& conteudo() const { return conteudo_; }

private:
    QProcess processo_;
    QByteArray conteudo_;
};
