#pragma once

#include <QDateTime>
#include <QString>

#include "platform/clock.h"
#include "platform/sysinfo.h"

// Dates, times and numbers written with the machine's regional settings.
class TFormatoRegional {
public:
    explicit TFormatoRegional(plat::RegionalSettings ajustes) : ajustes_(std::move(ajustes)) {}

    QString dataCurta(const QDate& data) const;
    QString horaLonga(const QTime& hora) const;
    // Short date, a blank and long time, as the update log writes them.
    QString dataHora(const QDateTime& momento) const;
    // The picture "###,###,##0.00" with `casas` decimals.
    QString numero(double valor, int casas) const;
    QString separadorDecimal() const;

private:
    plat::RegionalSettings ajustes_;
};

QDateTime momentoLocal(plat::Clock::TimePoint instante);

// Converts a Windows date or time picture to Qt's format.
QString formatoQt(const QString& pictureWindows);
