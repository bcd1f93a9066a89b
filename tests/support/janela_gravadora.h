#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "common/janela.h"

// The main window as the core sees it, recorded: texts, visibility, pages,
// bars and every message box, answered from a queue (OK or Yes by default).
class JanelaGravadora final : public IJanela {
public:
    struct Barra {
        qint64 minimo = 0, maximo = 100, posicao = 0;
    };
    struct Mensagem {
        QString texto, titulo;
        TipoMensagem tipo;
    };

    QHash<QString, QString> textos;
    QHash<QString, bool> visiveis;
    QHash<QString, bool> habilitados;
    QHash<QString, QString> paginas;
    QHash<QString, Barra> barras;
    QHash<QString, int> imagens;
    std::vector<qint64> posicoes;  // every position given to pgbProgresso
    std::vector<Mensagem> mensagens;
    std::deque<Resposta> respostas;
    QString titulo;
    int processamentos = 0;
    bool ampulheta = false;
    bool ocupada = false;
    int finalizacoes = 0;
    // Modal result of the terminals window, and how often it was shown.
    int resultadoConexoes = mrOk;
    int janelasConexoes = 0;

    // Every text and picture a control was given, in order.
    QHash<QString, QStringList> historicoTextos;
    QHash<QString, QList<int>> historicoImagens;

    void setTexto(const QString& c, const QString& t) override {
        textos[c] = t;
        historicoTextos[c] << t;
    }
    QString texto(const QString& c) const override { return textos.value(c); }
    void setVisivel(const QString& c, bool v) override { visiveis[c] = v; }
    void setHabilitado(const QString& c, bool h) override { habilitados[c] = h; }
    void mostraPagina(const QString& n, const QString& p) override { paginas[n] = p; }
    void setTitulo(const QString& t) override { titulo = t; }
    void configuraBarra(const QString& b, qint64 mi, qint64 ma, qint64 p) override {
        barras[b] = {mi, ma, p};
    }
    void setPosicaoBarra(const QString& b, qint64 p) override {
        barras[b].posicao = p;
        if (b == QStringLiteral("pgbProgresso")) posicoes.push_back(p);
    }
    void setImagem(const QString& c, int i) override {
        imagens[c] = i;
        historicoImagens[c] << i;
    }
    // Runs whenever the core lets the window process its messages: a test
    // acts here as a user or another program would while the core works.
    std::function<void()> aoProcessar;
    void processaMensagens() override {
        ++processamentos;
        if (aoProcessar) aoProcessar();
    }
    Resposta mensagem(const QString& t, const QString& ti, TipoMensagem tipo) override {
        mensagens.push_back({t, ti, tipo});
        if (!respostas.empty()) {
            const Resposta r = respostas.front();
            respostas.pop_front();
            return r;
        }
        return tipo == TipoMensagem::PerguntaSimNao ? Resposta::Sim : Resposta::Ok;
    }
    void setCursorAmpulheta(bool a) override { ampulheta = a; }
    void setDesabilitarAcoes(bool v) override { ocupada = v; }
    bool desabilitarAcoes() const override { return ocupada; }
    void finalizaAplicacao() override { ++finalizacoes; }
    int mostraJanelaConexoes(TdmAtualizador&) override {
        ++janelasConexoes;
        return resultadoConexoes;
    }
};
