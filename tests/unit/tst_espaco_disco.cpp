// The free-space rule and the texts it shows.
#include <QtTest>

#include "verify/espaco_disco.h"

using namespace Qt::StringLiterals;

// Feeds free bytes, database size in MB and regional settings to `calculaEspacoDisco` and compares
// the verdict with the Portuguese texts. The data table covers the verdict and the message shown;
// the second test covers the log line and the separator.
class TstEspacoDisco : public QObject {
    Q_OBJECT

private slots:
    void regra_data() {
        QTest::addColumn<qint64>("livresBytes");
        QTest::addColumn<double>("bancoMB");
        QTest::addColumn<bool>("insuficiente");
        QTest::addColumn<QString>("mensagem");
        constexpr qint64 MB = 1024 * 1024;
        // 1000 MB of database needs 3800 MB: 3800 / 1024 gives 3,7 GB, and 3000 / 1024 gives 2,9
        // GB.
        QTest::newRow("1000 MB, 3000 livres")
            << 3000 * MB << 1000.0 << true
            << u"Você tem 2,9 GB livres, mas é preciso pelo menos 3,7 GB"_s;
        // Having exactly the needed amount passes, and the message stays empty.
        QTest::newRow("1000 MB, 3800 livres: igual basta")
            << 3800 * MB << 1000.0 << false << QString();
        QTest::newRow("servidor vazio, 900 livres") << 900 * MB << 0.0 << false << QString();
        // Free space under 1 GB is shown in MB, the need still in GB.
        QTest::newRow("servidor vazio, 700 livres")
            << 700 * MB << 0.0 << true
            << u"Você tem 700 MB livres, mas é preciso pelo menos 0,8 GB"_s;
        // A negative reading counts as no space and is shown as 0 MB.
        QTest::newRow("sistema não informa")
            << qint64(-1) << 0.4 << true
            << u"Você tem 0 MB livres, mas é preciso pelo menos 0,8 GB"_s;
    }
    void regra() {
        QFETCH(qint64, livresBytes);
        QFETCH(double, bancoMB);
        QFETCH(bool, insuficiente);
        QFETCH(QString, mensagem);
        const auto e =
            calculaEspacoDisco(livresBytes, bancoMB, TFormatoRegional(plat::RegionalSettings{}));
        QCOMPARE(e.insuficiente, insuficiente);
        QCOMPARE(e.mensagem, mensagem);
    }

    void valoresNoLog() {
        // 999.6 is logged as 1000 and yields the same 3800 MB.
        const auto e = calculaEspacoDisco(3000LL * 1024 * 1024, 999.6,
                                          TFormatoRegional(plat::RegionalSettings{}));
        QCOMPARE(
            e.valores,
            u"Valores encontrados: 3800 MBs necessários, 3,7 GB necessários, 3000 MB de espaço livre, 1000 (valor original da consulta)."_s);
        // Only the decimal separator follows the locale; the wording stays Portuguese.
        const auto us = calculaEspacoDisco(3000LL * 1024 * 1024, 1000,
                                           TFormatoRegional(plat::regionalSettingsFor("en_US")));
        QCOMPARE(us.mensagem, u"Você tem 2.9 GB livres, mas é preciso pelo menos 3.7 GB"_s);
    }
};

QTEST_GUILESS_MAIN(TstEspacoDisco)
#include "tst_espaco_disco.moc"
