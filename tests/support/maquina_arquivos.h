#pragma once

// A machine folder of its own for the archive tests, whose texts name its
// files as C:\..., and the two file helpers they all use.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "platform/machine.h"

struct Maquina {
    QTemporaryDir dir;
    plat::Machine maquina;
    Maquina() {
        using namespace Qt::StringLiterals;
        QFile ini(dir.filePath(u"machine.ini"_s));
        ini.open(QIODevice::WriteOnly);
        ini.write("[system]\n");
        ini.close();
        QDir(dir.path()).mkpath(u"drive_c"_s);
        maquina = plat::Machine::open(std::filesystem::path(dir.path().toStdString()));
    }
    std::filesystem::path c(const QString& relativo) const {
        return std::filesystem::path(
            (dir.path() + QStringLiteral("/drive_c/") + relativo).toStdString());
    }
    QString host(const QString& relativo) const {
        return dir.path() + QStringLiteral("/drive_c/") + relativo;
    }
};

inline void escreve(const QString& caminho, const QByteArray& dados) {
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(dados), dados.size());
}

inline QByteArray le(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
