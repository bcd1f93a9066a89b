// The main window on the offscreen platform: its layout, its pages and the
// busy state that refuses every close request.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include "app/frm_princ_atualizacao.h"

using namespace Qt::StringLiterals;

class TstJanela : public QObject {
    Q_OBJECT

private slots:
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
