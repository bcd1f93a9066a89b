// Stopping and starting a service through net.exe, watching its state once a
// second and asking the user after the given number of checks.
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

// Runs executaServicoShell against scripted services, a fake window and a clock that adds up the
// time slept instead of waiting. Each test installs a service in some state, sets how many state
// queries pass before a request takes effect, and makes one call. The requests, sleeps, bar
// positions and messages recorded by the fakes then show the path it took: nothing to do, success
// after some checks, a question to the user, or failure.
class TstServicoShell : public QObject {
    Q_OBJECT

private slots:
    void estadosDoServico_data() {
        QTest::addColumn<int>("acao");
        QTest::addColumn<int>("estadoInicial");
        QTest::addColumn<int>("consultasAteConcluir");
        QTest::addColumn<QStringList>("pedidosEsperados");
        QTest::addColumn<qint64>("dormidoEsperadoMs");
        // `acao` 0 stops and 1 starts. A service already in the wanted state gets no request and
        // costs no sleep.
        QTest::newRow("parar já parado")
            << 0 << int(plat::kServiceStopped) << 0 << QStringList{} << qint64(0);
        QTest::newRow("parar em stop pending conta como parado")
            << 0 << int(plat::kServiceStopPending) << 0 << QStringList{} << qint64(0);
        QTest::newRow("iniciar já rodando")
            << 1 << int(plat::kServiceRunning) << 0 << QStringList{} << qint64(0);
        QTest::newRow("iniciar chega na primeira checagem")
            << 1 << int(plat::kServiceStopped) << 0 << QStringList{u"start MySQL57"_s} << qint64(0);
        // Five queries are needed to finish stopping, yet nothing is slept: the first check
        // already finds the service out of the running state, and stop pending counts as stopped.
        QTest::newRow("parar sai do estado rodando na primeira checagem")
            << 0 << int(plat::kServiceRunning) << 5 << QStringList{u"stop MySQL57"_s} << qint64(0);
        // Two checks fail and the third succeeds. The sleep follows a failed check, so 2 x 1000 ms
        // = 2000.
        QTest::newRow("iniciar leva três checagens")
            << 1 << int(plat::kServiceStopped) << 2 << QStringList{u"start MySQL57"_s}
            << qint64(2000);
    }
    void estadosDoServico() {
        QFETCH(int, acao);
        QFETCH(int, estadoInicial);
        QFETCH(int, consultasAteConcluir);
        QFETCH(QStringList, pedidosEsperados);
        QFETCH(qint64, dormidoEsperadoMs);
        Ambiente a;
        a.servicosFalsos.instala("MySQL57", estadoInicial);
        a.servicosFalsos.consultasAteConcluir = consultasAteConcluir;
        // Starts with rubbish to prove that a successful call clears the error text.
        QString erro = u"lixo"_s;
        QVERIFY(a.modulos->dmAtualizador->executaServicoShell(acao, 30, u"MySQL57"_s, erro));
        QCOMPARE(erro, QString());
        QStringList pedidos;
        for (const auto& p : a.servicosFalsos.pedidos) pedidos << QString::fromStdString(p);
        QCOMPARE(pedidos, pedidosEsperados);
        QCOMPARE(a.relogio.dormidoMs(), dormidoEsperadoMs);
        const QString anuncio =
            (acao ? u"Executando o serviço: "_s : u"Parando o serviço: "_s) + u"MySQL57"_s;
        QCOMPARE(a.janela.textos[u"lblProgresso"_s], anuncio);
        // The maximum equals the number of checks allowed, and it is set even when there is
        // nothing to do.
        QCOMPARE(a.janela.barras[u"pgbProgresso"_s].maximo, 30);
        // Already in the wanted state: the position is not touched.
        if (pedidosEsperados.isEmpty()) QVERIFY(a.janela.posicoes.empty());
        // On success the bar jumps to its end, whether one check was needed or three.
        if (!pedidosEsperados.isEmpty()) QCOMPARE(a.janela.posicoes.back(), 30);
    }

    void servicoInexistente_data() {
        QTest::addColumn<int>("acao");
        QTest::newRow("parar") << 0;
        QTest::newRow("iniciar") << 1;
    }
    void servicoInexistente() {
        QFETCH(int, acao);
        Ambiente a;
        QString erro;
        // Nothing is installed in this environment, so the call must fail before launching
        // net.exe, with no question asked.
        QVERIFY(!a.modulos->dmAtualizador->executaServicoShell(acao, 30, u"MySQL"_s, erro));
        QCOMPARE(erro, u"O serviço \"MySQL\" não existe."_s);
        QVERIFY(a.servicosFalsos.pedidos.empty());
    }

    // Start pending never ends: 30 checks, a question; Yes checks 30 more
    // times after launching net.exe again; No ends with the failure text.
    void perguntaAposAsChecagens() {
        Ambiente a;
        a.servicosFalsos.instala("MySQL57", plat::kServiceStartPending);
        // With -1 the state never changes. Start pending does not count as running, so a start is
        // still requested.
        a.servicosFalsos.consultasAteConcluir = -1;
        a.janela.respostas = {IJanela::Resposta::Sim, IJanela::Resposta::Nao};
        QString erro;
        QVERIFY(!a.modulos->dmAtualizador->executaServicoShell(1, 30, u"MySQL57"_s, erro));
        QCOMPARE(
            erro,
            u"Foram realizadas 30 tentativas e o atualizador não conseguiu executar o serviço \"MySQL57\"."_s);
        // Two rounds of 30 failed checks, each followed by a second: 2 x 30 x 1000 ms. The last
        // check of a round sleeps as well, before the question is shown.
        QCOMPARE(a.relogio.dormidoMs(), 60000);
        QCOMPARE(a.servicosFalsos.pedidos,
                 (std::vector<std::string>{"start MySQL57", "start MySQL57"}));
        QCOMPARE(a.janela.mensagens.size(), size_t(2));
        QCOMPARE(a.janela.mensagens[0].texto,
                 u"Não estou conseguindo executar o serviço \"MySQL57\".\r\nTente fazer isso pelo "
                 u"gerenciador de tarefas.\r\n"
                 u"Para tentar novamente selecione \"Sim\" ou para cancelar \"Não\"."_s);
        QCOMPARE(a.janela.mensagens[0].titulo, u"Atenção"_s);
        QCOMPARE(a.janela.mensagens[0].tipo, IJanela::TipoMensagem::PerguntaSimNao);
        // The bar counts 1..30, then restarts from 1 after the Yes.
        QCOMPARE(a.janela.posicoes.size(), size_t(60));
        QCOMPARE(a.janela.posicoes[29], 30);
        QCOMPARE(a.janela.posicoes[30], 1);
    }

    void iniciarComSimDepoisChega() {
        Ambiente a;
        a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceStopped);
        // The first 30 checks fail, the question comes, 10 more fail and the next succeeds: 40
        // sleeps and a single message. The second start request does not restart the fake's count;
        // otherwise the second round would run out too. No answer is scripted, so the fake
        // window's own reply has to act as a Yes.
        a.servicosFalsos.consultasAteConcluir = 40;
        a.modulos->dmAtualizador->logAtualizacao(u"Início"_s, 0);
        QString erro;
        QVERIFY(a.modulos->dmAtualizador->executaServicoShell(1, 30, u"MonNortavoSVC"_s, erro));
        QCOMPARE(a.janela.mensagens.size(), size_t(1));
        // 52 characters end inside the service name, just after "MonNortavo".
        QCOMPARE(a.janela.mensagens[0].texto.left(52),
                 u"Não estou conseguindo executar o serviço \"MonNortavo"_s);
        QCOMPARE(a.relogio.dormidoMs(), 40000);
        const QString log = QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
        QVERIFY(log.contains(u"Executando o serviço: MonNortavoSVC\r\n"_s));
    }
};

// Services, clock and window are all fakes, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TstServicoShell)
#include "tst_servico_shell.moc"
