/*
 * Converts between QString and UTF-8 std::string, maps Windows paths to host paths and tests bare
 * file names.
 */
#include "common/caminhos.h"

std::string paraStd(const QString& texto) {
    return texto.toStdString();
}

QString deStd(const std::string& texto) {
    return QString::fromStdString(texto);
}

QString caminhoHost(const plat::Machine& maquina, const QString& caminhoWindows) {
    const auto host = maquina.hostPath(paraStd(caminhoWindows));
    return host ? deStd(host->string()) : QString();
}

bool nomeDeArquivoSimples(const QString& nome) {
    // Dots count only as the whole name: "a..b" passes, an empty name fails.
    return !nome.isEmpty() && !nome.contains(u'/') && !nome.contains(u'\\') &&
           !nome.contains(u':') && nome != u".."_s && nome != u"."_s;
}
