// The companion service controllers: state queries, stop and start with a
// worker while the caller waits, and their log files.
#include <QtTest>

#include "ambiente.h"
#include "services/dm_app_food_log.h"
#include "services/dm_serv_ifood.h"
#include "services/dm_serv_monitor.h"
#include "services/dm_serv_wifire.h"

using namespace Qt::StringLiterals;

namespace {

plat::Clock::TimePoint cincoDeMarco() {
    const QDateTime local(QDate(2024, 3, 5), QTime(9, 8, 7));
    return plat::Clock::TimePoint(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

}  // namespace

class TstControladoresServico : public QObject {
    Q_OBJECT

private slots:
    void consultasDeEstado() {
        Ambiente a;
        auto& mon = *a.modulos->dmServMonitor;
        QVERIFY(!mon.servicoExiste(u"Nada"_s));
        QVERIFY(!mon.servicoRodando(u"Nada"_s));
        QVERIFY(!mon.servicoParado(u"Nada"_s));
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        QVERIFY(mon.servicoExiste(u"MySQL57"_s) && mon.servicoRodando(u"MySQL57"_s));
        a.servicosFalsos.instala("MySQL57", plat::kServiceStopPending);
        QVERIFY(!mon.servicoRodando(u"MySQL57"_s) && !mon.servicoParado(u"MySQL57"_s));
    }

    // The caller is released as soon as the service leaves the running state;
    // the worker goes on until it is stopped.
    void desligaRetornaNoStopPending() {
        Ambiente a;
        a.relogio.define(cincoDeMarco());
        a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceRunning);
        a.servicosFalsos.consultasAteConcluir = 200;
        auto& mon = *a.modulos->dmServMonitor;
        mon.desligaServico(u"MonNortavoSVC"_s);
        QVERIFY(a.servicosFalsos.estadoAtual("MonNortavoSVC") != plat::kServiceRunning);
        a.modulos.reset();  // waits for the worker
        QCOMPARE(a.servicosFalsos.estadoAtual("MonNortavoSVC"), int(plat::kServiceStopped));
        const QString log =
            QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\monitor\\LogMonitorDH05032024.txt"_s));
        QVERIFY2(log.contains(u"||Desligar|Desligar o Servico|Realizado|\r\n"_s), qPrintable(log));
        QVERIFY2(log.contains(u"||Parar|Parar o Servico|Realizado|\r\n"_s), qPrintable(log));
        QVERIFY(QRegularExpression(u"^09:\\d\\d:\\d\\d\\|"_s).match(log).hasMatch());
    }

    void desligaServicoJaParadoRegistraRealizado() {
        Ambiente a;
        a.relogio.define(cincoDeMarco());
        a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceStopped);
        a.modulos->dmServMonitor->desligaServico(u"MonNortavoSVC"_s);
        a.modulos.reset();
        const QString log =
            QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\monitor\\LogMonitorDH05032024.txt"_s));
        QVERIFY(log.contains(u"|Desligar|Desligar o Servico|Realizado|"_s));
        QVERIFY(!log.contains(u"Erro"_s));
    }

    void ligaComServicoQueNaoSobeTemLimite() {
        Ambiente a;
        a.servicosFalsos.instala("MySQL", plat::kServiceStopped);
        a.servicosFalsos.consultasAteConcluir = -1;  // start pending forever
        a.modulos->dmServMonitor->ligaServico(u"MySQL"_s);
        QCOMPARE(a.servicosFalsos.estadoAtual("MySQL"), int(plat::kServiceStartPending));
        QVERIFY(!a.modulos->dmServMonitor->iniciaServico(u"MySQL"_s));
    }

    void controladoresDeIntegracao() {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nadmin=1\n"_s;
        Ambiente a(o);
        a.relogio.define(cincoDeMarco());
        auto& ifood = *a.modulos->dmServIFood;
        QVERIFY(!ifood.servicoExiste(u"NortavoIFood"_s));
        QDir().mkpath(a.raiz() + u"/services"_s);
        QFile(a.raiz() + u"/services/NortavoIFood.ini"_s).open(QIODevice::WriteOnly);
        QVERIFY(ifood.servicoExiste(u"NortavoIFood"_s));

        a.servicosFalsos.instala("NortavoWiFire", plat::kServiceRunning);
        a.modulos->dmServWiFire->desligaServico(u"NortavoWiFire"_s);
        a.modulos->dmAppFoodLog->logAppFood(2, u"x"_s, u"nada"_s);
        a.modulos->dmAppFoodLog->logAppFood(0, u"PED-1"_s, u"Pedido recebido"_s);
        a.modulos.reset();
        const QByteArray wifire = a.le(u"C:\\Nortavo\\logs\\wifire\\LogWiFire_05032024.txt"_s);
        QVERIFY2(wifire.startsWith("05/03/2024 - 09:"), wifire.constData());
        QVERIFY(wifire.contains("Desligar o Servico\r\n"));
        const QByteArray ifoodLog = a.le(u"C:\\Nortavo\\logs\\ifood\\LogIFood_05032024.txt"_s);
        const QByteArray linha = ifoodLog.left(ifoodLog.indexOf("\r\n"));
        QCOMPARE(linha.size(), 26 + 20 + 37 + int(qstrlen("Pedido recebido")));
        QCOMPARE(linha.mid(26 + 20, 37).trimmed(), QByteArray("PED-1"));
    }
};

QTEST_GUILESS_MAIN(TstControladoresServico)
#include "tst_controladores_servico.moc"
