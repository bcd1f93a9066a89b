// The update run on the real main window: while it works the window keeps
// processing its messages, and a request to close it is refused without
// holding the run.
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

#include "ambiente.h"
#include "app/frm_princ_atualizacao.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao.h"

using namespace Qt::StringLiterals;

class TstAtualizacaoJanela : public QObject {
    Q_OBJECT

private slots:
    void fecharDuranteAAtualizacao() {
        TfrmPrincAtualizacao janela;
        Ambiente::Opcoes opcoes;
        opcoes.janela = &janela;
        Ambiente a(opcoes);
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.cdsVer.recria();
        atu.cdsVer.append({3250000, QString(), u"3.25.00.00"_s});
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        QDir().mkpath(a.host(u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s));
        janela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&janela));

        // A modal box would hold the run until someone answers it: this one
        // answers after a while, and says that it had to.
        bool segurou = false;
        QTimer vigia;
        vigia.setInterval(50);
        QObject::connect(&vigia, &QTimer::timeout, &janela, [&] {
            if (auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                segurou = true;
                caixa->done(0);
            }
        });
        vigia.start();
        const auto avisos = [&] {
            int abertos = 0;
            for (auto* c : janela.findChildren<QMessageBox*>()) abertos += c->isVisible();
            return abertos;
        };

        bool abertaNoBackup = false;
        int avisosNoBackup = 0, avisosNosScripts = 0;
        TOperacoesAtualizacao op;
        op.carregaConexoes = [] { return false; };
        op.baixaArquivosAtualizacaoNortavo = [&](QString&) {
            // Alt+F4 while the files come down; it reaches the window the
            // next time the run lets it process its messages.
            QTimer::singleShot(0, &janela, [&] { janela.close(); });
            return true;
        };
        op.executarBackupNortavo = [&](QString&) {
            abertaNoBackup = janela.isVisible();
            avisosNoBackup = avisos();
            // Asked again while the refusal is still on screen.
            QTimer::singleShot(0, &janela, [&] { janela.close(); });
            return true;
        };
        op.confereBancosNoServidor = [](QString&) { return true; };
        op.atualizaScriptsSQLNortavo = [&](QString&) {
            avisosNosScripts = avisos();
            return true;
        };
        op.copiaArquivosNortavo = [] {};
        op.atualizaTabVerNortavo = [] {};
        op.setVersaoNortavoINI = [] {};
        op.desligarAoTerminar = [] { return false; };

        executaAtualizacao(*a.modulos, op);

        QVERIFY(!segurou);
        QVERIFY(abertaNoBackup);
        QCOMPARE(avisosNoBackup, 1);
        QCOMPARE(avisosNosScripts, 1);
        QCOMPARE(janela.mensagensMostradas.size(), size_t(2));
        QCOMPARE(
            janela.mensagensMostradas[0].texto,
            u"Processo em andamento. Não é permitido fechar o sistema até o término do mesmo."_s);
        QCOMPARE(janela.mensagensMostradas[0].titulo, u"Atenção"_s);
        // The work is over: the refusal goes, and the window may be closed.
        QTRY_COMPARE(avisos(), 0);
        QVERIFY(janela.isVisible());
        QVERIFY(!janela.desabilitarAcoes());
        QCOMPARE(janela.paginaAtual(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
        QCOMPARE(janela.paginaAtual(u"ntbBottom"_s), u"pageAtualizado"_s);
        for (const QString& imagem :
             {u"imgAtuDownload"_s, u"imgAtuParaServico"_s, u"imgAtuBackup"_s, u"imgAtuScript"_s}) {
            QVERIFY2(!janela.findChild<QLabel*>(imagem)->pixmap().isNull(), qPrintable(imagem));
        }
        QVERIFY(!janela.findChild<QWidget*>(u"btnAtualizar"_s)->isEnabled());
    }
};

QTEST_MAIN(TstAtualizacaoJanela)
#include "tst_atualizacao_janela.moc"
