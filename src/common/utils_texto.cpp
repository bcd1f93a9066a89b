#include <QLocale>
#include <QRegularExpression>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/erro.h"

QString TdmUtils::extractFileOnlyName(const QString& AFilename) {
    static const QRegularExpression invalidos(u"[<>|\"\\x00-\\x1f]"_s);
    if (AFilename.contains(invalidos)) {
        throw EErro(u"Caracteres inválidos no caminho \"%1\"."_s.arg(AFilename));
    }
    const QString nome =
        AFilename.mid(std::max(AFilename.lastIndexOf(u'\\'), AFilename.lastIndexOf(u'/')) + 1);
    const qsizetype ponto = nome.lastIndexOf(u'.');
    return ponto < 0 ? nome : nome.left(ponto);
}

QString TdmUtils::dateToString(const QDate& ADate, const QString& ASeparador,
                               const QString& AFormato) {
    const QString sep = (ASeparador == u"/"_s || ASeparador == u"-"_s) ? ASeparador : QString();
    const QString dia = QString::number(ADate.day()).rightJustified(2, u'0');
    const QString mes = QString::number(ADate.month()).rightJustified(2, u'0');
    QString ano = QString::number(ADate.year());
    if (ano.size() == 2) ano = u"20"_s + ano;
    if (AFormato == u"DDMMAAAA"_s) return dia + sep + mes + sep + ano;
    if (AFormato == u"AAAAMMDD"_s) return ano + sep + mes + sep + dia;
    if (AFormato == u"MMDDAAAA"_s) return mes + sep + dia + sep + ano;
    return {};
}

int TdmUtils::compararValores(double AValorOrigem, double AValorComparar, const QString& ACasas) {
    const int casas = ACasas.toInt();
    const double origem = QString::number(AValorOrigem, 'f', casas).toDouble();
    const double comparar = QString::number(AValorComparar, 'f', casas).toDouble();
    if (origem > comparar) return 1;
    if (origem < comparar) return -1;
    return 0;
}

QString TdmUtils::insereCaracter(const QString& ALado, const QString& ACaract,
                                 const QString& AStrOrig, int AQtdDig) {
    if (ACaract.isEmpty() || AStrOrig.size() >= AQtdDig) return AStrOrig;
    const QString preenchimento =
        ACaract.repeated(AQtdDig - AStrOrig.size()).left(AQtdDig - AStrOrig.size());
    return ALado == u"E"_s ? preenchimento + AStrOrig : AStrOrig + preenchimento;
}

QString TdmUtils::quotedStringParaSQL(const QString& ATexto) {
    QString texto = ATexto;
    texto.replace(u'\'', u'´');
    texto.replace(u"\\"_s, u"\\\\"_s);
    return u'\'' + texto + u'\'';
}

QString TdmUtils::soNumericos(const QString& ADescricao) {
    QString digitos;
    for (const QChar c : ADescricao) {
        if (c >= u'0' && c <= u'9') digitos += c;
    }
    return digitos;
}
