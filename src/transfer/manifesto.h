#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

// The vendor's update manifest (nvtrrupd00.xml): the versions newer than the
// installation and the files to download for them, as plain rows in
// document order.
struct TVersaoManifesto {
    int numero = 0;
    QString resumo;
    QString vertext;  // the display form, cut to kTamanhoVertext
};

struct TArquivoManifesto {
    int versao = 0;  // the first version that names the file
    QString nome;    // cut to kTamanhoNome
    int tamanho = 0;
    QString destino;      // its first letter only
    bool script = false;  // a version script: the whole name contains ".sql"
    QString sha256;       // as the manifest gives it; empty when it gives none
};

// The widths the download list and the version list keep.
inline constexpr qsizetype kTamanhoNome = 50;
inline constexpr qsizetype kTamanhoVertext = 12;

struct TManifesto {
    std::vector<TVersaoManifesto> versoes;
    std::vector<TArquivoManifesto> arquivos;
    // The release's publication number and expiry (UTC, ISO 8601) the vendor's
    // signing tool writes before the version list; empty when absent.
    QString publicacao;
    QString validade;
    // The text of the failure that ended the reading; empty when it was read
    // whole. What was taken before the failure stays in the lists.
    QString falha;
};

struct TLeituraManifesto {
    // Versions up to this number are installed already.
    qint64 versaoBase = 0;
    // The business segment of the last company database: the lumber module
    // goes only to lumber yards.
    QString segmentoUltimo;
    // Keeps the window answering during a long read.
    std::function<void()> processaMensagens;
    // Once the file is known to be well formed: the number of nodes under the
    // document element, then the ordinal of each version as it is read.
    std::function<void(qint64)> aoContar;
    std::function<void(int)> aoVersao;
};

inline const QString kNomeManifesto = QStringLiteral("nvtrrupd00.xml");

TManifesto leManifesto(const QString& caminhoHost, const TLeituraManifesto& leitura);
