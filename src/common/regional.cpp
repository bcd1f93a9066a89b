#include "common/regional.h"

#include <QRegularExpression>
#include <cmath>

#include "common/caminhos.h"

QString formatoQt(const QString& picture) {
    QString out;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture[i];
        if (c == u't') {
            // "tt" and "t" are the AM/PM designator.
            while (i + 1 < picture.size() && picture[i + 1] == u't') ++i;
            out += u"AP"_s;
        } else if (c.isLetter()) {
            out += c;
        } else {
            // Separators are literal text in Qt's format.
            out += u'\'';
            out += c;
            out += u'\'';
        }
    }
    return out;
}

QString TFormatoRegional::dataCurta(const QDate& data) const {
    return data.toString(formatoQt(deStd(ajustes_.shortDate)));
}

QString TFormatoRegional::horaLonga(const QTime& hora) const {
    return hora.toString(formatoQt(deStd(ajustes_.longTime)));
}

QString TFormatoRegional::dataHora(const QDateTime& momento) const {
    return dataCurta(momento.date()) + u' ' + horaLonga(momento.time());
}

QString TFormatoRegional::separadorDecimal() const {
    return deStd(ajustes_.decimalSeparator);
}

QString TFormatoRegional::numero(double valor, int casas) const {
    const QString fixo = QString::number(std::fabs(valor), 'f', casas);
    const qsizetype ponto = fixo.indexOf(u'.');
    const QString inteira = ponto < 0 ? fixo : fixo.left(ponto);
    QString agrupada;
    for (qsizetype i = 0; i < inteira.size(); ++i) {
        if (i > 0 && (inteira.size() - i) % 3 == 0) agrupada += deStd(ajustes_.thousandSeparator);
        agrupada += inteira[i];
    }
    QString texto = agrupada;
    if (ponto >= 0) texto += deStd(ajustes_.decimalSeparator) + fixo.mid(ponto + 1);
    const bool negativo = valor < 0 && fixo.contains(QRegularExpression(u"[1-9]"_s));
    return negativo ? u'-' + texto : texto;
}

QDateTime momentoLocal(plat::Clock::TimePoint instante) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(instante.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count());
}
