#pragma once

#include <QString>
#include <QStringList>

// The statements that read a company database for the vendor's statistics.

// One row per company (ordered by CODIGO) with its identification and the
// counts of the period; parameters VP0 and VP1 take its first and last day.
QString sqlEstatisticasUso();
// Column names of tabscocliest in the order of the insert, and the insert
// with parameters vp01..vp59.
const QStringList& colunasEstatisticaUso();
QString sqlInsereEstatisticaUso();

// Group and subgroup figures of company 1 in one month (month key "M_YYYY").
QString sqlEstatisticaMadGrupo(int AAno, int AMes);
// Product figures of company 1 in one month.
QString sqlEstatisticaMadProduto(int AAno, int AMes);
