#pragma once

#include <QString>
#include <QtGlobal>

class TdmAtualizador;

// The narrow interface through which the core reports to the main window.
// Controls, pages and notebooks are named as in the window's layout; naming
// one the window does not have changes nothing. Tests implement it with a
// recorder, so every flow runs without widgets.
class IJanela {
public:
    enum class TipoMensagem { Aviso, Informacao, PerguntaSimNao };
    enum class Resposta { Ok, Sim, Nao };

    virtual ~IJanela() = default;

    virtual void setTexto(const QString& controle, const QString& texto) = 0;
    virtual QString texto(const QString& controle) const = 0;
    virtual void setVisivel(const QString& controle, bool visivel) = 0;
    virtual void setHabilitado(const QString& controle, bool habilitado) = 0;
    virtual void mostraPagina(const QString& notebook, const QString& pagina) = 0;
    virtual void setTitulo(const QString& titulo) = 0;

    // Progress bars (pgbProgresso, pgbProcessado).
    virtual void configuraBarra(const QString& barra, qint64 minimo, qint64 maximo,
                                qint64 posicao) = 0;
    virtual void setPosicaoBarra(const QString& barra, qint64 posicao) = 0;

    // Stage pictures take an image of the image list; -1 shows none.
    virtual void setImagem(const QString& controle, int indiceImagem) = 0;

    virtual void processaMensagens() = 0;
    virtual Resposta mensagem(const QString& texto, const QString& titulo, TipoMensagem tipo) = 0;
    virtual void setCursorAmpulheta(bool ampulheta) = 0;

    // Busy state: while set, every request to close the window is refused.
    virtual void setDesabilitarAcoes(bool valor) = 0;
    virtual bool desabilitarAcoes() const = 0;
    virtual void finalizaAplicacao() = 0;

    // Modal results of the windows shown over the main window.
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;
    // Shows the connected-terminals window modally over the main window; it
    // lists cdsConexoes of the engine and refreshes the list through it.
    virtual int mostraJanelaConexoes(TdmAtualizador& dmAtualizador) = 0;
};
