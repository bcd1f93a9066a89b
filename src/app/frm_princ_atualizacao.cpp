#include "app/frm_princ_atualizacao.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <limits>
#include <memory>

#include "app/frm_conexoes_ext_atualizador.h"
#include "app/imagens.h"
#include "app/rotulo_elidido.h"

using namespace Qt::StringLiterals;

TfrmPrincAtualizacao::TfrmPrincAtualizacao(QWidget* parent) : QWidget(parent) {
    montaLayout();
}

void TfrmPrincAtualizacao::setTexto(const QString& controle, const QString& texto) {
    QWidget* w = findChild<QWidget*>(controle);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(texto);
        if (qobject_cast<TRotuloElidido*>(l)) l->setToolTip(texto);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(texto);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        m->setPlainText(texto);
    }
}

QString TfrmPrincAtualizacao::texto(const QString& controle) const {
    QWidget* w = findChild<QWidget*>(controle);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    return {};
}

void TfrmPrincAtualizacao::setVisivel(const QString& controle, bool visivel) {
    if (auto* w = findChild<QWidget*>(controle)) w->setVisible(visivel);
}

void TfrmPrincAtualizacao::setHabilitado(const QString& controle, bool habilitado) {
    if (auto* w = findChild<QWidget*>(controle)) w->setEnabled(habilitado);
}

void TfrmPrincAtualizacao::mostraPagina(const QString& notebook, const QString& pagina) {
    auto* n = findChild<QStackedWidget*>(notebook);
    if (!n) return;
    for (int i = 0; i < n->count(); ++i) {
        if (n->widget(i)->objectName() == pagina) {
            n->setCurrentIndex(i);
            return;
        }
    }
}

QString TfrmPrincAtualizacao::paginaAtual(const QString& notebook) const {
    auto* n = findChild<QStackedWidget*>(notebook);
    return n && n->currentWidget() ? n->currentWidget()->objectName() : QString();
}

void TfrmPrincAtualizacao::setTitulo(const QString& titulo) {
    setWindowTitle(titulo);
}

QProgressBar* TfrmPrincAtualizacao::barra(const QString& nome) const {
    return findChild<QProgressBar*>(nome);
}

// A bar's range is an int; larger ranges (downloads over 2 GiB) are scaled.
void TfrmPrincAtualizacao::configuraBarra(const QString& nome, qint64 minimo, qint64 maximo,
                                          qint64 posicao) {
    auto* b = barra(nome);
    if (!b) return;
    const qint64 limite = std::numeric_limits<int>::max();
    const qint64 escala = maximo > limite ? maximo / limite + 1 : 1;
    fEscalaBarra[nome] = escala;
    b->setRange(static_cast<int>(minimo / escala),
                static_cast<int>(std::max(minimo, maximo) / escala));
    setPosicaoBarra(nome, posicao);
}

void TfrmPrincAtualizacao::setPosicaoBarra(const QString& nome, qint64 posicao) {
    auto* b = barra(nome);
    if (!b) return;
    const qint64 valor = posicao / fEscalaBarra.value(nome, 1);
    b->setValue(static_cast<int>(std::clamp<qint64>(valor, b->minimum(), b->maximum())));
}

void TfrmPrincAtualizacao::setImagem(const QString& controle, int indiceImagem) {
    if (auto* l = findChild<QLabel*>(controle)) {
        l->setPixmap(indiceImagem < 0 ? QPixmap() : imagemEtapa(indiceImagem));
    }
}

void TfrmPrincAtualizacao::processaMensagens() {
    QCoreApplication::processEvents();
}

IJanela::Resposta TfrmPrincAtualizacao::mensagem(const QString& texto, const QString& titulo,
                                                 TipoMensagem tipo) {
    mensagensMostradas.push_back({texto, titulo, tipo});
    if (!respostasProgramadas.empty()) {
        const Resposta r = respostasProgramadas.front();
        respostasProgramadas.pop_front();
        return r;
    }
    return caixaDeMensagem(this, texto, titulo, tipo);
}

IJanela::Resposta TfrmPrincAtualizacao::caixaDeMensagem(QWidget* dono, const QString& texto,
                                                        const QString& titulo, TipoMensagem tipo) {
    QMessageBox caixa(dono);
    caixa.setWindowTitle(titulo);
    caixa.setText(texto);
    // The buttons are named here, so that they read in Portuguese also where
    // Qt's own translations are missing.
    if (tipo == TipoMensagem::PerguntaSimNao) {
        caixa.setIcon(QMessageBox::NoIcon);
        QPushButton* sim = caixa.addButton(u"&Sim"_s, QMessageBox::YesRole);
        QPushButton* nao = caixa.addButton(u"&Não"_s, QMessageBox::NoRole);
        caixa.setDefaultButton(sim);
        // Only "Não" answers no: Esc and the close button give the answer of
        // every other way out of the box.
        caixa.setEscapeButton(sim);
        caixa.exec();
        return caixa.clickedButton() == nao ? Resposta::Nao : Resposta::Sim;
    }
    caixa.setIcon(tipo == TipoMensagem::Informacao ? QMessageBox::Information
                                                   : QMessageBox::Warning);
    QPushButton* ok = caixa.addButton(u"OK"_s, QMessageBox::AcceptRole);
    caixa.setDefaultButton(ok);
    caixa.setEscapeButton(ok);
    caixa.exec();
    return Resposta::Ok;
}

void TfrmPrincAtualizacao::setCursorAmpulheta(bool ampulheta) {
    if (ampulheta) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
}

void TfrmPrincAtualizacao::setDesabilitarAcoes(bool valor) {
    fDesatilitarAcoes = valor;
    // The work is over: the window may be closed now, the refusal is past.
    if (!valor && fAvisoOcupado) fAvisoOcupado->close();
}

void TfrmPrincAtualizacao::showEvent(QShowEvent* evento) {
    if (!fMostrada) centraNaTela();
    QWidget::showEvent(evento);
    if (fMostrada) return;
    fMostrada = true;
    // Inside the event loop, so that the program can end from the handler.
    QTimer::singleShot(0, this, [this] {
        if (FormShow && !FormShow()) finalizaAplicacao();
    });
}

// Where the window system would place it is no rule: the window opens in the
// middle of the screen it is shown on.
void TfrmPrincAtualizacao::centraNaTela() {
    const QScreen* tela = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!tela) return;
    QRect moldura = frameGeometry();
    moldura.moveCenter(tela->availableGeometry().center());
    move(moldura.topLeft());
}

void TfrmPrincAtualizacao::closeEvent(QCloseEvent* evento) {
    if (fFinalizando) {
        evento->accept();
        return;
    }
    evento->ignore();
    finalizaAplicacao();
}

// The refusal is said in a box that does not hold the work: a modal box
// would stop the run inside the message processing that delivered the close
// request, for as long as nobody answers it. One box, however often the
// administrator asks.
void TfrmPrincAtualizacao::recusaFechamento() {
    const QString texto =
        u"Processo em andamento. Não é permitido fechar o sistema até o término do mesmo."_s;
    const QString titulo = u"Atenção"_s;
    mensagensMostradas.push_back({texto, titulo, TipoMensagem::Aviso});
    if (!respostasProgramadas.empty()) {
        respostasProgramadas.pop_front();
        return;
    }
    if (fAvisoOcupado) {
        fAvisoOcupado->raise();
        fAvisoOcupado->activateWindow();
        return;
    }
    auto* caixa = new QMessageBox(this);
    caixa->setObjectName(u"msgProcessoEmAndamento"_s);
    caixa->setAttribute(Qt::WA_DeleteOnClose);
    caixa->setWindowModality(Qt::NonModal);
    caixa->setWindowTitle(titulo);
    caixa->setText(texto);
    caixa->setIcon(QMessageBox::Warning);
    QPushButton* ok = caixa->addButton(u"OK"_s, QMessageBox::AcceptRole);
    caixa->setDefaultButton(ok);
    caixa->setEscapeButton(ok);
    fAvisoOcupado = caixa;
    caixa->show();
}

void TfrmPrincAtualizacao::finalizaAplicacao() {
    if (fDesatilitarAcoes) {
        recusaFechamento();
        return;
    }
    if (fFinalizando) return;
    fFinalizando = true;
    if (fechaModulos) fechaModulos();
    hide();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

int TfrmPrincAtualizacao::mostraJanelaConexoes(TdmAtualizador& dmAtualizador) {
    const auto janela = std::make_unique<TfrmConexoesExtAtualizador>(dmAtualizador, *this, this);
    return janela->exec();
}
