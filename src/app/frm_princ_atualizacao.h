#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>

#include "common/janela.h"

class QMessageBox;
class QProgressBar;
class QStackedWidget;

// The main window: header, three stacked notebooks and the busy state that
// refuses every close request while the verification or the run works.
class TfrmPrincAtualizacao : public QWidget, public IJanela {
    Q_OBJECT

public:
    explicit TfrmPrincAtualizacao(QWidget* parent = nullptr);

    // Run once, when the window is first shown, inside the event loop.
    std::function<bool()> FormShow;
    // The orderly end's clean-up of the modules, before the program ends.
    std::function<void()> fechaModulos;

    // Answers given instead of showing the next message boxes (tests).
    std::deque<Resposta> respostasProgramadas;
    struct MensagemMostrada {
        QString texto, titulo;
        TipoMensagem tipo;
    };
    std::vector<MensagemMostrada> mensagensMostradas;

    void setTexto(const QString& controle, const QString& texto) override;
    QString texto(const QString& controle) const override;
    void setVisivel(const QString& controle, bool visivel) override;
    void setHabilitado(const QString& controle, bool habilitado) override;
    void mostraPagina(const QString& notebook, const QString& pagina) override;
    void setTitulo(const QString& titulo) override;
    void configuraBarra(const QString& barra, qint64 minimo, qint64 maximo,
                        qint64 posicao) override;
    void setPosicaoBarra(const QString& barra, qint64 posicao) override;
    void setImagem(const QString& controle, int indiceImagem) override;
    void processaMensagens() override;
    Resposta mensagem(const QString& texto, const QString& titulo, TipoMensagem tipo) override;
    void setCursorAmpulheta(bool ampulheta) override;
    void setDesabilitarAcoes(bool valor) override;
    bool desabilitarAcoes() const override { return fDesatilitarAcoes; }
    void finalizaAplicacao() override;
    int mostraJanelaConexoes(TdmAtualizador& dmAtualizador) override;

    QString paginaAtual(const QString& notebook) const;

    // The program's message box: Portuguese buttons, and a question that only
    // its "Não" button answers no.
    static Resposta caixaDeMensagem(QWidget* dono, const QString& texto, const QString& titulo,
                                    TipoMensagem tipo);

signals:
    void btnAtualizarClick();

protected:
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;

private:
    void montaLayout();
    void centraNaTela();
    QProgressBar* barra(const QString& nome) const;
    void recusaFechamento();

    bool fDesatilitarAcoes = false;
    bool fMostrada = false;
    bool fFinalizando = false;
    // Scale of each bar whose maximum does not fit an int.
    QHash<QString, qint64> fEscalaBarra;
    // The refusal to close while busy, while it is on screen.
    QPointer<QMessageBox> fAvisoOcupado;
};
