#pragma once

#include <QString>

#include "common/falhas_arquivo.h"

class TdmAtualizador;

// A failed job's end: the log line with the original words, the text alone
// for the caller. Always false.
bool registraFalha(TdmAtualizador& atu, const TFalha& falha, QString& AExceptionMessage);
