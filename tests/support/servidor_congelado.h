#pragma once

// The database server of a machine, stopped dead (SIGSTOP) until this object
// goes: a server that takes connections and statements and never answers.
#include <QFile>
#include <QString>
#include <csignal>

class ServidorCongelado {
public:
    explicit ServidorCongelado(const QString& raiz) {
        QFile f(raiz + QStringLiteral("/run/mysqld.pid"));
        if (f.open(QIODevice::ReadOnly)) pid_ = f.readAll().trimmed().toInt();
    }
    ~ServidorCongelado() { solta(); }
    ServidorCongelado(const ServidorCongelado&) = delete;
    ServidorCongelado& operator=(const ServidorCongelado&) = delete;

    bool congela() {
        congelado_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
        return congelado_;
    }
    void solta() {
        if (congelado_) ::kill(pid_, SIGCONT);
        congelado_ = false;
    }
    bool congelado() const { return congelado_; }

private:
    int pid_ = 0;
    bool congelado_ = false;
};
