#pragma once

// The database server of a machine, stopped dead (SIGSTOP) until this object
// goes: a server that takes connections and statements and never answers.
#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <csignal>
#include <thread>

class ServidorCongelado {
public:
    explicit ServidorCongelado(const QString& raiz) {
        QFile f(raiz + QStringLiteral("/run/mysqld.pid"));
        if (f.open(QIODevice::ReadOnly)) pid_ = f.readAll().trimmed().toInt();
    }
    ~ServidorCongelado() { solta(); }
    ServidorCongelado(const ServidorCongelado&) = delete;
    ServidorCongelado& operator=(const ServidorCongelado&) = delete;

    // Returns once every thread of the server has stopped: kill() only asks,
    // and on a busy machine a connection's thread woken by a statement could
    // still answer it before the stop reaches it.
    bool congela() {
        congelado_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
        for (int i = 0; congelado_ && i < 5000 && !todasParadas(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return congelado_;
    }
    void solta() {
        if (congelado_) ::kill(pid_, SIGCONT);
        congelado_ = false;
    }
    bool congelado() const { return congelado_; }

private:
    // The state letter of /proc/PID/task/TID/stat, after the name in brackets.
    bool todasParadas() const {
        const QString tarefas = QStringLiteral("/proc/%1/task").arg(pid_);
        const QStringList tids = QDir(tarefas).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& tid : tids) {
            QFile stat(tarefas + u'/' + tid + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly)) continue;  // a thread that ended
            const QByteArray linha = stat.readAll();
            const qsizetype fim = linha.lastIndexOf(')');
            if (fim < 0 || fim + 2 >= linha.size() || linha[fim + 2] != 'T') return false;
        }
        return !tids.isEmpty();
    }

    int pid_ = 0;
    bool congelado_ = false;
};
