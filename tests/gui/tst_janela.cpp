// The main window on the offscreen platform: its layout, its pages and the
// busy state that refuses every close request.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/frm_princ_atualizacao.h"
#include "app/rotulo_elidido.h"
#include "app/traducoes.h"

using namespace Qt::StringLiterals;

namespace {

// Does to the next message box what a person would, once it is on screen,
// and keeps the texts of its buttons.
void quandoACaixaAbrir(QObject* contexto, std::function<void(QMessageBox*)> acao,
                       QStringList& botoes) {
    auto* vigia = new QTimer(contexto);
    vigia->setInterval(10);
    QObject::connect(vigia, &QTimer::timeout, contexto, [vigia, acao, &botoes] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caixa || !caixa->isVisible()) return;
        vigia->stop();
        vigia->deleteLater();
        for (const auto* b : caixa->buttons()) botoes << b->text();
        botoes.sort();
        acao(caixa);
    });
    vigia->start();
}

QAbstractButton* botaoDeTexto(QMessageBox* caixa, const QString& texto) {
    for (auto* b : caixa->buttons()) {
        if (b->text() == texto) return b;
    }
    return nullptr;
}

}  // namespace

class TstJanela : public QObject {
    Q_OBJECT

private slots:
    // The boxes speak Portuguese, and only "Não" answers a question no:
    // Esc and the box's close button count as every other way out.
    void caixasDeMensagem_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("gesto");
        QTest::addColumn<QStringList>("botoes");
        QTest::addColumn<int>("resposta");
        const int pergunta = int(IJanela::TipoMensagem::PerguntaSimNao);
        const QStringList simNao{u"&Não"_s, u"&Sim"_s};
        QTest::newRow("Sim") << pergunta << u"&Sim"_s << simNao << int(IJanela::Resposta::Sim);
        QTest::newRow("Não") << pergunta << u"&Não"_s << simNao << int(IJanela::Resposta::Nao);
        QTest::newRow("Enter") << pergunta << u"Enter"_s << simNao << int(IJanela::Resposta::Sim);
        QTest::newRow("Esc") << pergunta << u"Esc"_s << simNao << int(IJanela::Resposta::Sim);
        QTest::newRow("fechar") << pergunta << u"fechar"_s << simNao << int(IJanela::Resposta::Sim);
        QTest::newRow("aviso") << int(IJanela::TipoMensagem::Aviso) << u"Esc"_s
                               << QStringList{u"OK"_s} << int(IJanela::Resposta::Ok);
        QTest::newRow("concluído") << int(IJanela::TipoMensagem::Informacao) << u"OK"_s
                                   << QStringList{u"OK"_s} << int(IJanela::Resposta::Ok);
    }
    void caixasDeMensagem() {
        QFETCH(int, tipo);
        QFETCH(QString, gesto);
        QFETCH(QStringList, botoes);
        QFETCH(int, resposta);
        TfrmPrincAtualizacao j;
        j.show();
        QVERIFY(QTest::qWaitForWindowExposed(&j));
        QStringList vistos;
        quandoACaixaAbrir(
            &j,
            [gesto](QMessageBox* caixa) {
                if (gesto == u"Esc"_s) {
                    QTest::keyClick(caixa, Qt::Key_Escape);
                } else if (gesto == u"Enter"_s) {
                    QTest::keyClick(caixa, Qt::Key_Return);
                } else if (gesto == u"fechar"_s) {
                    caixa->close();
                } else if (auto* b = botaoDeTexto(caixa, gesto)) {
                    b->click();
                }
                // Whatever the gesture did, the box must not stay open.
                QTimer::singleShot(2000, caixa, [caixa] { caixa->done(-1); });
            },
            vistos);
        const auto r = j.mensagem(u"Tentar novamente?"_s, u"Atenção"_s,
                                  static_cast<IJanela::TipoMensagem>(tipo));
        QCOMPARE(vistos, botoes);
        QCOMPARE(int(r), resposta);
    }

    // Qt's own texts come in Portuguese too (the boxes' standard buttons,
    // the text boxes' menus).
    void textosDoQtEmPortugues() {
        QVERIFY2(carregaTraducoesQt(*qApp),
                 "Qt's pt_BR translations are needed (scripts/install-deps.sh installs them)");
        QMessageBox caixa;
        caixa.setStandardButtons(QMessageBox::Cancel);
        QCOMPARE(caixa.button(QMessageBox::Cancel)->text(), u"Cancelar"_s);
    }

    // The window opens in the middle of the screen; the bottom buttons sit
    // between 160-pixel margins; the error text fills its page in the
    // button-face colour.
    void posicoesECores() {
        TfrmPrincAtualizacao j;
        j.show();
        QVERIFY(QTest::qWaitForWindowExposed(&j));
        const QPoint centroTela = j.screen()->availableGeometry().center();
        const QPoint centroJanela = j.frameGeometry().center();
        QVERIFY2((centroJanela - centroTela).manhattanLength() <= 2,
                 qPrintable(u"janela em %1,%2; centro da tela %3,%4"_s.arg(centroJanela.x())
                                .arg(centroJanela.y())
                                .arg(centroTela.x())
                                .arg(centroTela.y())));

        for (const auto& [pagina, nome] : {std::pair{u"pageAtualizado"_s, u"btnFechar"_s},
                                           std::pair{u"pageNovaVersao"_s, u"btnAtualizar"_s},
                                           std::pair{u"pageFechar"_s, u"btnValidacaoFechar"_s}}) {
            j.mostraPagina(u"ntbBottom"_s, pagina);
            auto* b = j.findChild<QPushButton*>(nome);
            QVERIFY(b->isVisible());
            QCOMPARE(b->size(), QSize(208, 52));
            QCOMPARE(b->mapTo(&j, QPoint(0, 0)).x(), 160);
            QCOMPARE(j.width() - (b->mapTo(&j, QPoint(0, 0)).x() + b->width()), 160);
            auto* pag = b->parentWidget();
            QVERIFY(b->geometry().bottom() < pag->height());
        }
        auto* desligar = j.findChild<QCheckBox*>(u"chkDesligarPC"_s);
        QVERIFY(desligar->geometry().top() >
                j.findChild<QPushButton*>(u"btnAtualizar"_s)->geometry().bottom());
        QVERIFY(desligar->geometry().bottom() < desligar->parentWidget()->height());

        j.mostraPagina(u"ntbClient"_s, u"pageErros"_s);
        auto* memo = j.findChild<QPlainTextEdit*>(u"memErros"_s);
        QVERIFY(memo->isVisible());
        QCOMPARE(memo->geometry(), memo->parentWidget()->rect());
        const QColor face = j.palette().color(QPalette::Button);
        const QImage imagem = memo->viewport()->grab().toImage();
        QCOMPARE(imagem.pixelColor(imagem.width() / 2, imagem.height() / 2), face);
    }

    void notebooksEPaginas_data() {
        QTest::addColumn<QString>("notebook");
        QTest::addColumn<QStringList>("paginas");
        QTest::addColumn<int>("altura");
        QTest::newRow("client") << u"ntbClient"_s
                                << QStringList{u"pageVazia"_s, u"pageUltimaVersao"_s,
                                               u"pageEtapasAtualizacao"_s, u"pageValidacao"_s,
                                               u"pageErros"_s}
                                << 192;
        QTest::newRow("status") << u"ntbStatus"_s
                                << QStringList{u"pageVazia"_s, u"pageBarraProgresso"_s,
                                               u"pageAtualizacaoConcluida"_s}
                                << 98;
        QTest::newRow("bottom") << u"ntbBottom"_s
                                << QStringList{u"pageVazia"_s, u"pageAtualizado"_s,
                                               u"pageNovaVersao"_s, u"pageFechar"_s}
                                << 87;
    }
    void notebooksEPaginas() {
        QFETCH(QString, notebook);
        QFETCH(QStringList, paginas);
        QFETCH(int, altura);
        TfrmPrincAtualizacao j;
        auto* n = j.findChild<QStackedWidget*>(notebook);
        QVERIFY(n);
        QCOMPARE(n->height(), altura);
        QStringList nomes;
        for (int i = 0; i < n->count(); ++i) nomes << n->widget(i)->objectName();
        QCOMPARE(nomes, paginas);
        for (const auto& p : paginas) {
            j.mostraPagina(notebook, p);
            QCOMPARE(j.paginaAtual(notebook), p);
        }
        j.mostraPagina(notebook, u"pageInexistente"_s);
        QCOMPARE(j.paginaAtual(notebook), paginas.last());
    }

    void layoutETextos() {
        TfrmPrincAtualizacao j;
        QCOMPARE(j.size(), QSize(528, 487));
        QCOMPARE(j.font().family(), u"Segoe UI"_s);
        QCOMPARE(j.font().pixelSize(), 12);
        QCOMPARE(j.texto(u"lblCabecalho"_s), u"Atualizador"_s);
        QCOMPARE(j.findChild<QLabel*>(u"lblCabecalho"_s)->font().pixelSize(), 21);
        QCOMPARE(j.texto(u"lblStatus"_s), u"Verificando por novas versões..."_s);
        QCOMPARE(j.texto(u"lblAtuMySQL57Info"_s), u"Atualizando MySQL 4.1.29 para 5.7.38"_s);
        QCOMPARE(j.texto(u"lblAtuScript"_s), u"88/88"_s);
        QCOMPARE(j.texto(u"lblErrosServidor2"_s),
                 u"As atualizações do sistema devem ser executadas no Servidor."_s);
        QCOMPARE(j.texto(u"lblOk"_s), u"Atualização concluída"_s);
        for (const char16_t* b : {u"btnFechar", u"btnAtualizar", u"btnValidacaoFechar"}) {
            auto* botao = j.findChild<QPushButton*>(QString::fromUtf16(b));
            QVERIFY(botao);
            QCOMPARE(botao->size(), QSize(208, 52));
            QCOMPARE(botao->font().pixelSize(), 16);
        }
        QCOMPARE(j.texto(u"btnAtualizar"_s), u"Atualizar"_s);
        QVERIFY(!j.findChild<QCheckBox*>(u"chkDesligarPC"_s)->isChecked());
        QCOMPARE(j.texto(u"chkDesligarPC"_s), u"Desligar o computador ao terminar."_s);
        j.show();
        for (const char16_t* p : {u"pnlValidacaoInternet", u"pnlValidacaoArmazenamento",
                                  u"pnlValidacaoUsuariosConectados"}) {
            QVERIFY(!j.findChild<QWidget*>(QString::fromUtf16(p))->isVisibleTo(&j));
        }
        QVERIFY(!j.findChild<QWidget*>(u"lblProgressoTaxa"_s)->isVisibleTo(&j));
    }

    // A step or a status longer than its line keeps its beginning and its
    // end (the version or the backup it names), and the whole text is a
    // hover away.
    void textoLongoMostraOComecoEOFim_data() {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("comeco");
        QTest::addColumn<QString>("fim");
        QTest::newRow("passo")
            << u"lblProgresso"_s
            << u"Atualizando o banco de dados \"nortavo_supermercado_matriz\" para a versão 3.25.00.00"_s
            << u"Atualizando o banco"_s << u"para a versão 3.25.00.00"_s;
        QTest::newRow("situação")
            << u"lblStatus"_s << u"Backup restaurado: v2501000_02012027_201825_continuacao.zip"_s
            << u"Backup restaurado"_s << u"continuacao.zip"_s;
    }
    void textoLongoMostraOComecoEOFim() {
        QFETCH(QString, nome);
        QFETCH(QString, texto);
        QFETCH(QString, comeco);
        QFETCH(QString, fim);
        TfrmPrincAtualizacao j;
        j.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
        j.setVisivel(u"lblNovaVersao"_s, false);  // as a restore shows the header
        j.show();
        QVERIFY(QTest::qWaitForWindowExposed(&j));
        j.setTexto(nome, texto);
        j.processaMensagens();  // the layout settles, as after every text of a run
        auto* rotulo = qobject_cast<TRotuloElidido*>(j.findChild<QLabel*>(nome));
        QVERIFY(rotulo);
        QVERIFY(rotulo->fontMetrics().horizontalAdvance(texto) > rotulo->contentsRect().width());
        const QString visivel = rotulo->textoVisivel();
        QVERIFY2(visivel.startsWith(comeco) && visivel.endsWith(fim), qPrintable(visivel));
        QVERIFY(rotulo->fontMetrics().horizontalAdvance(visivel) <= rotulo->contentsRect().width());
        QCOMPARE(j.texto(nome), texto);
        QCOMPARE(rotulo->toolTip(), texto);
    }

    void barraComFaixaMaiorQueInt() {
        TfrmPrincAtualizacao j;
        auto* b = j.findChild<QProgressBar*>(u"pgbProgresso"_s);
        j.configuraBarra(u"pgbProgresso"_s, 0, 6'000'000'000LL, 0);
        j.setPosicaoBarra(u"pgbProgresso"_s, 3'000'000'000LL);
        QCOMPARE(double(b->value()) / b->maximum(), 0.5);
        j.setPosicaoBarra(u"pgbProgresso"_s, 9'000'000'000LL);
        QCOMPARE(b->value(), b->maximum());
    }

    void showEventChamaFormShowUmaVez() {
        TfrmPrincAtualizacao j;
        int chamadas = 0;
        j.FormShow = [&] { return ++chamadas > 0; };
        j.show();
        QTRY_COMPARE(chamadas, 1);
        j.hide();
        j.show();
        QTest::qWait(20);
        QCOMPARE(chamadas, 1);
    }

    void fecharOcupadoERecusado() {
        TfrmPrincAtualizacao j;
        int fechamentos = 0;
        j.fechaModulos = [&] { ++fechamentos; };
        j.show();
        QVERIFY(QTest::qWaitForWindowExposed(&j));
        j.setDesabilitarAcoes(true);
        j.respostasProgramadas = {IJanela::Resposta::Ok};
        QVERIFY(!j.close());
        QVERIFY(j.isVisible());
        QCOMPARE(fechamentos, 0);
        QCOMPARE(j.mensagensMostradas.size(), size_t(1));
        QCOMPARE(
            j.mensagensMostradas[0].texto,
            u"Processo em andamento. Não é permitido fechar o sistema até o término do mesmo."_s);
        QCOMPARE(j.mensagensMostradas[0].titulo, u"Atenção"_s);

        // Without an answer given beforehand the refusal is a box that does
        // not wait for one: close() returns at once, and asking again shows
        // no second box. (A box that waited is answered after a while, so
        // that this test fails instead of hanging.)
        QTimer respondeDepois;
        respondeDepois.setInterval(1000);
        QObject::connect(&respondeDepois, &QTimer::timeout, &j, [] {
            if (auto* c = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) c->done(0);
        });
        respondeDepois.start();
        QVERIFY(!j.close());
        QVERIFY(!j.close());
        QCOMPARE(j.mensagensMostradas.size(), size_t(3));
        const auto caixas = j.findChildren<QMessageBox*>();
        QCOMPARE(caixas.size(), 1);
        QVERIFY(caixas[0]->isVisible());
        QCOMPARE(caixas[0]->windowModality(), Qt::NonModal);
        QCOMPARE(caixas[0]->buttons().size(), 1);
        QCOMPARE(caixas[0]->buttons()[0]->text(), u"OK"_s);

        // "OK" closes the window once the work is over.
        j.setDesabilitarAcoes(false);
        j.mostraPagina(u"ntbBottom"_s, u"pageAtualizado"_s);
        QTest::mouseClick(j.findChild<QPushButton*>(u"btnFechar"_s), Qt::LeftButton);
        QCOMPARE(fechamentos, 1);
        QVERIFY(!j.isVisible());
    }
};

QTEST_MAIN(TstJanela)
#include "tst_janela.moc"
