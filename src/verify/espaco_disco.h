#pragma once

#include <QString>

#include "common/regional.h"

// The updater's free-space rule: three times the largest database on the
// server plus 800 MB must be free on drive C:.
struct TEspacoDisco {
    qint64 livresMB = 0;
    qint64 bancoMB = 0;
    double necessarioMB = 0;
    double necessarioGB = 0;
    bool insuficiente = false;
    QString mensagem;  // the storage panel's second line when it is insufficient
    QString valores;   // the log line of the values found
};

// `livresBytes` is -1 when the system cannot tell; `tamanhoConsultaMB` is the
// size of the largest schema as the server reports it.
TEspacoDisco calculaEspacoDisco(qint64 livresBytes, double tamanhoConsultaMB,
                                const TFormatoRegional& regional);

// The shortest form of a real with the regional decimal separator (3800, 3,7).
QString realCurto(double valor, const TFormatoRegional& regional);
