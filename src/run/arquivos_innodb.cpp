#include "run/arquivos_innodb.h"

#include <algorithm>

#include "common/caminhos.h"

namespace fs = std::filesystem;

namespace {

QString nomeDe(const fs::path& caminho) {
    return deCaminho(caminho.filename());
}

bool temTablespace(const fs::path& pasta, std::error_code& ec) {
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        if (it->is_regular_file(ec) && nomeDe(it->path()).endsWith(u".ibd", Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool arquivoCompartilhadoInnoDB(const QString& nome) {
    const QString n = nome.toLower();
    if (n.startsWith(u"ibdata") || n.startsWith(u"ib_logfile") || n == u"ib_buffer_pool") {
        return true;
    }
    // undo001 (MariaDB, MySQL 5.7), undo_001 (MySQL 8).
    return n.size() > 4 && n.startsWith(u"undo") && (n[4].isDigit() || n[4] == u'_');
}

QStringList arquivosCompartilhadosInnoDB(const fs::path& pastaDados, std::error_code& ec) {
    QStringList nomes;
    for (fs::directory_iterator it(pastaDados, ec), fim; !ec && it != fim; it.increment(ec)) {
        if (it->is_regular_file(ec) && arquivoCompartilhadoInnoDB(nomeDe(it->path()))) {
            nomes << nomeDe(it->path());
        }
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

QStringList bancosComTabelasInnoDB(const fs::path& pastaDados, std::error_code& ec) {
    QStringList nomes;
    for (fs::directory_iterator it(pastaDados, ec), fim; !ec && it != fim; it.increment(ec)) {
        std::error_code ecPasta;
        if (it->is_directory(ecPasta) && temTablespace(it->path(), ecPasta)) {
            nomes << nomeDe(it->path());
        }
        if (ecPasta) {
            ec = ecPasta;
            break;
        }
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}
