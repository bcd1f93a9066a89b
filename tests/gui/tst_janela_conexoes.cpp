// The connected-terminals window on the offscreen platform, modal over the
// real main window and refreshed from a real MariaDB server; the server's
// programs are a scripted list, since other sessions on this host may run
// programs of the same names.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTableView>
#include <QTcpServer>
#include <QtTest>
#include <functional>

#include "ambiente.h"
#include "app/frm_conexoes_ext_atualizador.h"
#include "app/frm_princ_atualizacao.h"
#include "common/dm.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

// Does what a person would to the terminals window once it is on screen.
void quandoAJanelaAbrir(QObject* contexto, std::function<void(TfrmConexoesExtAtualizador*)> acao) {
    auto* vigia = new QTimer(contexto);
    vigia->setInterval(10);
    QObject::connect(vigia, &QTimer::timeout, contexto, [vigia, acao] {
        auto* janela = qobject_cast<TfrmConexoesExtAtualizador*>(QApplication::activeModalWidget());
        if (!janela || !janela->isVisible()) return;
        vigia->stop();
        vigia->deleteLater();
        acao(janela);
    });
    vigia->start();
}

QString textoDe(QWidget* janela, const QString& nome) {
    auto* l = janela->findChild<QLabel*>(nome);
    return l ? l->text() : u"(ausente)"_s;
}

QStringList linhasDaGrade(QWidget* janela) {
    QStringList l;
    auto* grade = janela->findChild<QTableView*>(u"grdConexoes"_s);
    if (!grade) return {u"(sem grade)"_s};
    const auto* m = grade->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        l << m->index(r, 1).data().toString() + u" / "_s + m->index(r, 2).data().toString() +
                 (m->index(r, 0).data(Qt::DecorationRole).isValid() ? u" / imagem"_s : QString());
    }
    return l;
}

}  // namespace

class TstJanelaConexoes : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmPrincAtualizacao> principal;
    std::unique_ptr<Ambiente> a;

    TdmAtualizador& dm() { return *a->modulos->dmAtualizador; }

private slots:
    void init() {
        principal = std::make_unique<TfrmPrincAtualizacao>();
        Ambiente::Opcoes o;
        o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
        o.janela = principal.get();
        a = std::make_unique<Ambiente>(o);
        auto& con = a->modulos->DM->FDConnection;
        con.Params[u"Server"_s] = u"LocalHost"_s;
        con.Params[u"Database"_s] = u"nortavo_loja"_s;
        con.setConnected(true);
        dm().logAtualizacao(u"início"_s, 0);
        principal->show();
    }
    void cleanup() {
        a.reset();
        principal.reset();
    }

    void fechaSozinhaQuandoAListaEsvazia() {
        a->processos.lista = {{4242, "Nortavo.exe"}};
        QVERIFY(dm().carregaConexoes());
        QWidget* dono = nullptr;
        QSize tamanho;
        QStringList textos, linhas, linhasDepois;
        bool ativoNaCriacao = false, abertaDepois = false, ativoDepois = false, esgotado = false;
        int intervalo = 0;
        quandoAJanelaAbrir(this, [&](TfrmConexoesExtAtualizador* w) {
            dono = w->parentWidget();
            tamanho = w->size();
            textos << w->windowTitle() << textoDe(w, u"lblTItulo"_s) << textoDe(w, u"lblInfo"_s)
                   << textoDe(w, u"Label1"_s) << textoDe(w, u"lblInfo2"_s)
                   << w->findChild<QPushButton*>(u"btnFechar"_s)->text();
            ativoNaCriacao = w->tmrConexoes.isActive();
            intervalo = w->tmrConexoes.interval();
            linhas = linhasDaGrade(w);
            // Still running: the window stays and waits for the next refresh.
            w->tmrConexoesTimer();
            abertaDepois = w->isVisible();
            ativoDepois = w->tmrConexoes.isActive();
            linhasDepois = linhasDaGrade(w);
            // The program ends; the window's own timer notices it.
            a->processos.lista.clear();
            QTimer::singleShot(30000, w, [w, &esgotado] {
                esgotado = true;
                w->done(IJanela::mrCancel);
            });
        });
        QCOMPARE(principal->mostraJanelaConexoes(dm()), IJanela::mrOk);
        QVERIFY(!esgotado);

        QCOMPARE(dono, principal.get());
        QCOMPARE(tamanho, QSize(439, 390));
        QCOMPARE(
            textos,
            (QStringList{
                QString(), u"Lista de usuários utilizando o sistema"_s,
                u"Não podemos iniciar a atualização enquanto estiverem utilizando o sistema, solicite que fechem para continuar."_s,
                u"Computador"_s,
                u"Quando todos desligarem, a atualização continuará automaticamente."_s,
                u"Fechar"_s}));
        QVERIFY(ativoNaCriacao);
        QCOMPARE(intervalo, 5000);
        QCOMPARE(linhas, QStringList{u"LocalHost / Nortavo / imagem"_s});
        QVERIFY(abertaDepois);
        QVERIFY(ativoDepois);
        QCOMPARE(linhasDepois, linhas);
        QCOMPARE(dm().cdsConexoes.recordCount(), size_t(0));
        // Freed once closed.
        QVERIFY(principal->findChildren<TfrmConexoesExtAtualizador*>().isEmpty());
    }

    // The whole wait on real parts: a terminal connected over TCP, the
    // window's own timer, and the server noticing the terminal is gone.
    void fechaQuandoOUltimoTerminalDesconecta() {
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost));
        const quint16 porta = livre.serverPort();
        livre.close();
        MundoDeTeste mundo({u"--tcp-port"_s, QString::number(porta)});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        cleanup();
        principal = std::make_unique<TfrmPrincAtualizacao>();
        Ambiente::Opcoes o;
        o.raizExistente = mundo.raiz();
        o.janela = principal.get();
        a = std::make_unique<Ambiente>(o);
        auto& con = a->modulos->DM->FDConnection;
        con.Params[u"Server"_s] = u"LocalHost"_s;
        con.Params[u"Database"_s] = u"nortavo_loja"_s;
        con.setConnected(true);
        dm().logAtualizacao(u"início"_s, 0);
        principal->show();

        {
            QSqlDatabase terminal = QSqlDatabase::addDatabase(u"QMYSQL"_s, u"terminal"_s);
            terminal.setHostName(u"127.0.0.1"_s);
            terminal.setPort(porta);
            terminal.setUserName(u"nortavo"_s);
            terminal.setPassword(u"K71m58T42w93"_s);
            QVERIFY2(terminal.open(), qPrintable(terminal.lastError().text()));
        }
        QVERIFY(dm().carregaConexoes());
        QStringList linhas;
        bool esgotado = false;
        quandoAJanelaAbrir(this, [&](TfrmConexoesExtAtualizador* w) {
            linhas = linhasDaGrade(w);
            QSqlDatabase::database(u"terminal"_s, false).close();
            QTimer::singleShot(30000, w, [w, &esgotado] {
                esgotado = true;
                w->done(IJanela::mrCancel);
            });
        });
        const int resultado = principal->mostraJanelaConexoes(dm());
        QSqlDatabase::removeDatabase(u"terminal"_s);
        cleanup();
        QCOMPARE(resultado, IJanela::mrOk);
        QVERIFY(!esgotado);
        QCOMPARE(linhas, QStringList{u"127.0.0.1 / Terminal / imagem"_s});
    }

    void fecharDesiste_data() {
        QTest::addColumn<bool>("programaRodando");
        QTest::addColumn<int>("resultado");
        QTest::newRow("um programa listado") << true << IJanela::mrCancel;
        QTest::newRow("lista vazia") << false << IJanela::mrOk;
    }
    void fecharDesiste() {
        QFETCH(bool, programaRodando);
        QFETCH(int, resultado);
        if (programaRodando) a->processos.lista = {{4242, "NortavoPDV.exe"}};
        dm().carregaConexoes();
        bool paradoAoFechar = false;
        quandoAJanelaAbrir(this, [&](TfrmConexoesExtAtualizador* w) {
            QTest::mouseClick(w->findChild<QPushButton*>(u"btnFechar"_s), Qt::LeftButton);
            paradoAoFechar = !w->tmrConexoes.isActive();
        });
        QCOMPARE(principal->mostraJanelaConexoes(dm()), resultado);
        QVERIFY(paradoAoFechar);
    }

    void escNaoFecha() {
        a->processos.lista = {{4242, "Nortavo.exe"}};
        QVERIFY(dm().carregaConexoes());
        bool abertaAposEsc = false;
        quandoAJanelaAbrir(this, [&](TfrmConexoesExtAtualizador* w) {
            QTest::keyClick(w, Qt::Key_Escape);
            w->close();
            abertaAposEsc = w->isVisible();
            w->btnFecharClick();
        });
        QCOMPARE(principal->mostraJanelaConexoes(dm()), IJanela::mrCancel);
        QVERIFY(abertaAposEsc);
    }

    // A refresh that fails shows the error, stops refreshing and keeps the
    // last list, so that giving up still counts who was listed.
    void falhaAoAtualizarMantemALista() {
        a->processos.lista = {{4242, "Nortavo.exe"}};
        QVERIFY(dm().carregaConexoes());
        principal->respostasProgramadas.push_back(IJanela::Resposta::Ok);
        bool ativo = true;
        QStringList linhas;
        quandoAJanelaAbrir(this, [&](TfrmConexoesExtAtualizador* w) {
            a->modulos->DM->FDConnection.setConnected(false);
            w->tmrConexoesTimer();
            ativo = w->tmrConexoes.isActive();
            linhas = linhasDaGrade(w);
            w->btnFecharClick();
        });
        QCOMPARE(principal->mostraJanelaConexoes(dm()), IJanela::mrCancel);
        QVERIFY(!ativo);
        QCOMPARE(linhas, QStringList{u"LocalHost / Nortavo / imagem"_s});
        QCOMPARE(principal->mensagensMostradas.size(), size_t(1));
        QCOMPARE(principal->mensagensMostradas[0].titulo, u"Atenção"_s);
        QVERIFY(!principal->mensagensMostradas[0].texto.isEmpty());
        QCOMPARE(dm().cdsConexoes.recordCount(), size_t(1));
    }

    void alturaPelasLinhas_data() {
        QTest::addColumn<int>("linhas");
        QTest::newRow("oito cabem") << 8;
        QTest::newRow("doze crescem 100") << 12;
        QTest::newRow("mais que a tela") << 40;
    }
    void alturaPelasLinhas() {
        QFETCH(int, linhas);
        dm().cdsConexoes.recria();
        for (int i = 0; i < linhas; ++i)
            dm().cdsConexoes.append({u"CAIXA%1"_s.arg(i), u"Terminal"_s, 0, 2});
        TfrmConexoesExtAtualizador w(dm(), *principal, principal.get());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect tela = w.screen()->geometry();
        const int crescida = 390 + std::max(0, linhas - 8) * 25;
        const int esperada = crescida > tela.height() ? tela.height() - 50 : crescida;
        QCOMPARE(w.height(), esperada);
        QCOMPARE(w.width(), 439);
        if (crescida > tela.height()) QCOMPARE(w.y(), tela.top());
        // The grid keeps its margins; the last line and the button stay at the bottom.
        QCOMPARE(w.findChild<QTableView*>(u"grdConexoes"_s)->geometry(),
                 QRect(10, 100, 419, esperada - 190));
        QCOMPARE(w.findChild<QPushButton*>(u"btnFechar"_s)->geometry(),
                 QRect(137, esperada - 60, 159, 56));
        QCOMPARE(w.findChild<QLabel*>(u"lblInfo2"_s)->y(), esperada - 81);
    }
};

QTEST_MAIN(TstJanelaConexoes)
#include "tst_janela_conexoes.moc"
