#include "verify/espaco_disco.h"

#include <cmath>

#include "common/caminhos.h"
#include "common/dm_utils.h"

namespace {

// "%2.1f" written and read back: the value rounded to one decimal.
double umaCasa(double valor) {
    return QString::number(valor, 'f', 1).toDouble();
}

}  // namespace

QString realCurto(double valor, const TFormatoRegional& regional) {
    QString texto = QString::number(valor, 'g', 15);
    texto.replace(u'.', regional.separadorDecimal());
    return texto;
}

TEspacoDisco calculaEspacoDisco(qint64 livresBytes, double tamanhoConsultaMB,
                                const TFormatoRegional& regional) {
    TEspacoDisco e;
    e.livresMB = livresBytes < 0 ? 0 : livresBytes / 1024 / 1024;
    e.bancoMB = std::llround(tamanhoConsultaMB);
    e.necessarioMB = static_cast<double>(e.bancoMB) * 3 + 800;
    e.necessarioGB = umaCasa(e.necessarioMB / 1024);
    e.valores =
        u"Valores encontrados: %1 MBs necessários, %2 GB necessários, %3 MB de espaço livre, %4 (valor original da consulta)."_s
            .arg(realCurto(e.necessarioMB, regional), realCurto(e.necessarioGB, regional))
            .arg(e.livresMB)
            .arg(e.bancoMB);
    e.insuficiente =
        TdmUtils::compararValores(e.necessarioMB, static_cast<double>(e.livresMB), u"2"_s) == 1;
    if (e.insuficiente) {
        const double livresGB =
            umaCasa(static_cast<double>(std::max<qint64>(livresBytes, 0)) / 1024 / 1024 / 1024);
        e.mensagem =
            e.livresMB < 1024
                ? u"Você tem %1 MB livres, mas é preciso pelo menos %2 GB"_s.arg(e.livresMB)
                      .arg(realCurto(e.necessarioGB, regional))
                : u"Você tem %1 GB livres, mas é preciso pelo menos %2 GB"_s.arg(
                      realCurto(livresGB, regional), realCurto(e.necessarioGB, regional));
    }
    return e;
}
