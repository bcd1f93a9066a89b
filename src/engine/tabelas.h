#pragma once

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <vector>

// A small in-memory table: typed rows, a current row, and an open state,
// recreated empty by the step that fills it.
template <typename Linha>
class TTabela {
public:
    void recria() {
        linhas_.clear();
        atual_ = 0;
        aberta_ = true;
    }
    void close() {
        linhas_.clear();
        atual_ = 0;
        aberta_ = false;
    }
    bool active() const { return aberta_; }

    Linha& append(Linha linha) {
        linhas_.push_back(std::move(linha));
        atual_ = linhas_.size() - 1;
        return linhas_.back();
    }
    template <typename Chave>
    void ordenaPor(Chave chave) {
        std::stable_sort(linhas_.begin(), linhas_.end(),
                         [&](const Linha& a, const Linha& b) { return chave(a) < chave(b); });
    }

    void first() { atual_ = 0; }
    void next() { ++atual_; }
    bool eof() const { return atual_ >= linhas_.size(); }
    Linha& atual() { return linhas_.at(atual_); }
    size_t recNo() const { return atual_ + 1; }
    size_t recordCount() const { return linhas_.size(); }
    std::vector<Linha>& linhas() { return linhas_; }
    const std::vector<Linha>& linhas() const { return linhas_; }

private:
    std::vector<Linha> linhas_;
    size_t atual_ = 0;
    bool aberta_ = false;
};

struct TLinhaBanco {
    QString DATABASE;
    int HANDLE = 0;
    QString SEGMENTO_EMPRESA;
};

struct TLinhaVer {
    int VER = 0;
    QString RESUMO;
    QString VERFORM;
};

struct TLinhaVerArquivo {
    int VER = 0;
    QString ARQUIVO;
    qint64 TAMANHO = 0;
    QString DESTINO;
    // What the download must match, when the manifest gave it: the SHA-256
    // (64 hex digits) and, from a signed manifest, the exact size.
    QString SHA256 = {};
    qint64 TAMANHO_EXATO = -1;
};

struct TLinhaACopiar {
    QString ARQUIVO;
    QString ORIGEM;
    QString DESTINO;
};

struct TLinhaXmlUpd {
    int HANDLE = 0;
    QString VERANTERIOR;
    QString VERSAO;
    QString NOMEPC;
    QDateTime DATAUPD;
    QTime HORAINI;
    QTime HORAFIM;
    QString DETALHES;
};

struct TLinhaConexao {
    QString HOST;
    QString DB;
    int BLOQUEADO = 0;
    int IMAGEM_CONEXAO = 0;
};
