#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

class TModulos;

// The certificates an https download trusts beside the system's store: those
// of the PEM file that ArquivoCA of Atualizador.ini names, read at every
// https download. An ArquivoCA that cannot be used refuses the download with
// `erro`: going on with the system's store alone would hide a broken setting
// from the administrator who made it.
bool certificadosDoArquivoCA(TModulos& modulos, QList<QSslCertificate>& certificados,
                             QString& erro);
