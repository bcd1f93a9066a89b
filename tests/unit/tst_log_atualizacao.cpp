// The update log (file name, format, code page, reopened for every line)
// and the progress reporting on the window.
#include <QDir>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

namespace {

// Builds a clock value from a wall time in the machine's own time zone, on 12 December 2024, so a
// log that writes local time shows the hour given here. Day and month are both 12, so the expected
// dates read the same in the pt_BR and the en_US order.
plat::Clock::TimePoint momento(int h, int m, int s) {
    const QDateTime local(QDate(2024, 12, 12), QTime(h, m, s));
    return plat::Clock::TimePoint(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

const QString kPasta = u"C:\\Nortavo\\logs\\atualizador\\"_s;

}  // namespace

class TstLogAtualizacao : public QObject {
    Q_OBJECT

private slots:
    void nomeFormatoECodePage() {
        Ambiente a;
        a.relogio.define(momento(18, 10, 5));
        auto& atu = *a.modulos->dmAtualizador;
        // The second argument decides what happens to the file: 0 takes a name from the current
        // time and starts it, 1 adds to the file already named, which is why the name below still
        // carries 18:10:05 after the clock moved on.
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.relogio.avanca(std::chrono::seconds(1));
        atu.logAtualizacao(u"Verificação concluída."_s, 1);
        QCOMPARE(atu.gArqLog, u"logatualizacao12122024181005.txt"_s);
        // Code page 1252 takes one byte for each accented letter: \xe7, \xe3 and \xed. The literal
        // is cut after \xed because the letters d and a that follow are hexadecimal digits and
        // would be read as part of the escape.
        QCOMPARE(a.le(kPasta + atu.gArqLog),
                 QByteArray("12/12/2024 18:10:05 Iniciando o atualizador.\r\n"
                            "12/12/2024 18:10:06 Verifica\xe7\xe3o conclu\xed"
                            "da.\r\n"));
    }

    void novoInicioNovoArquivoEMesmoSegundoEsvazia() {
        Ambiente a;
        a.relogio.define(momento(18, 10, 5));
        a.modulos->dmAtualizador->logAtualizacao(u"primeira execução"_s, 0);
        const QString primeiro = a.modulos->dmAtualizador->gArqLog;

        // A second start in the same second empties the file of that name.
        Ambiente::Opcoes mesma;
        // Puts the new environment on the disk of the first, so both see the same log folder.
        mesma.raizExistente = a.raiz();
        Ambiente b(mesma);
        b.relogio.define(momento(18, 10, 5));
        b.modulos->dmAtualizador->logAtualizacao(u"segunda"_s, 0);
        QCOMPARE(b.modulos->dmAtualizador->gArqLog, primeiro);
        QCOMPARE(a.le(kPasta + primeiro), QByteArray("12/12/2024 18:10:05 segunda\r\n"));

        Ambiente c(mesma);
        c.relogio.define(momento(19, 0, 0));
        c.modulos->dmAtualizador->logAtualizacao(u"terceira"_s, 0);
        QCOMPARE(c.modulos->dmAtualizador->gArqLog, u"logatualizacao12122024190000.txt"_s);
        // Three starts leave two files: the one of 18:10:05, emptied and used again, and the one
        // of 19:00:00.
        QCOMPARE(QDir(a.host(kPasta)).entryList(QDir::Files).size(), 2);
    }

    void pastaRemovidaPerdeAsLinhasSemInterromper() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"um"_s, 0);
        QVERIFY(QDir(a.host(kPasta)).removeRecursively());
        atu.logAtualizacao(u"dois"_s, 1);
        atu.logAtualizacao(u"três"_s, 1);
        QVERIFY(QDir(a.host(kPasta)).exists());
        // The folder comes back but not the file: a line with 1 does not start a file, so "dois"
        // and "três" are lost and the calls still return.
        QVERIFY(!a.existe(kPasta + atu.gArqLog));
    }

    void formatosRegionaisDaMaquina() {
        Ambiente::Opcoes o;
        o.fatos = u"[system]\nlocale=en_US\nansi_codepage=65001\n"_s;
        Ambiente a(o);
        a.relogio.define(momento(18, 10, 5));
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"Conexão"_s, 0);
        // In en_US 18:10:05 is written 6:10:05 PM, and the name keeps the digits alone: 61005
        // after 12122024, with no zero in front of the hour.
        QCOMPARE(atu.gArqLog, u"logatualizacao1212202461005.txt"_s);
        QCOMPARE(a.le(kPasta + atu.gArqLog),
                 QByteArray("12/12/2024 6:10:05 PM Conex\xc3\xa3o\r\n"));
    }

    void taxaDeTransferencia() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        auto& j = a.janela;
        j.textos[u"lblProgressoTaxa"_s] = u"anterior"_s;
        atu.IdHTTP1WorkBegin(20971520);
        QCOMPARE(j.textos[u"lblProgressoTaxa"_s], QString());
        QVERIFY(j.visiveis[u"lblProgressoTaxa"_s]);
        QCOMPARE(j.barras[u"pgbProgresso"_s].maximo, 20971520);

        a.relogio.avanca(std::chrono::milliseconds(900));
        atu.IdHTTP1Work(1048576);  // within the first second: nothing changes
        QCOMPARE(j.textos[u"lblProgressoTaxa"_s], QString());
        QVERIFY(j.posicoes.empty());

        a.relogio.avanca(std::chrono::milliseconds(3100));
        // 900 ms and 3100 ms make 4 seconds since the start; 10485760 bytes are 10 times 1048576,
        // and 10 / 4 gives 2,50.
        atu.IdHTTP1Work(10485760);
        QCOMPARE(j.textos[u"lblProgressoTaxa"_s], u"2,50 Mb/s"_s);
        QCOMPARE(j.barras[u"pgbProgresso"_s].posicao, 10485760);

        atu.IdHTTP1WorkEnd();
        QVERIFY(!j.visiveis[u"lblProgressoTaxa"_s]);
        QCOMPARE(j.textos[u"lblProgressoTaxa"_s], u"2,50 Mb/s"_s);
    }

    // A continued download: what the file held fills the bar at once and
    // the rate is of what this answer brings.
    void taxaDeDownloadContinuado() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.IdHTTP1WorkBegin(20971520);
        atu.IdHTTP1WorkContinua(10485760);
        QCOMPARE(a.janela.barras[u"pgbProgresso"_s].posicao, 10485760);
        a.relogio.avanca(std::chrono::seconds(4));
        // The count includes the 10 MB held before, so the rate is (20 - 10) / 4 = 2,50; without
        // taking them off it would show 5,00.
        atu.IdHTTP1Work(20971520);
        QCOMPARE(a.janela.textos[u"lblProgressoTaxa"_s], u"2,50 Mb/s"_s);
        QCOMPARE(a.janela.barras[u"pgbProgresso"_s].posicao, 20971520);
    }

    void taxaComSeparadorDeMilhar() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.IdHTTP1WorkBegin(0);
        a.relogio.avanca(std::chrono::seconds(1));
        // LL makes the product 64 bits wide; in int it would overflow. One full second is enough
        // for a rate, even with a total of 0.
        atu.IdHTTP1Work(1234567LL * 1024 * 1024);
        QCOMPARE(a.janela.textos[u"lblProgressoTaxa"_s], u"1.234.567,00 Mb/s"_s);
    }

    void rotulosBarraEDetalhes() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.setLabelSituacao(u"Verificando: Conexão com o MySQL"_s);
        atu.setLabelStatus(u"Falha na atualização"_s);
        atu.configuraBarraProgresso(3);
        atu.atualizaBarraProgresso(2);
        QCOMPARE(a.janela.textos[u"lblProgresso"_s], u"Verificando: Conexão com o MySQL"_s);
        QCOMPARE(a.janela.textos[u"lblStatus"_s], u"Falha na atualização"_s);
        QCOMPARE(a.janela.barras[u"pgbProgresso"_s].maximo, 3);
        QCOMPARE(a.janela.barras[u"pgbProgresso"_s].posicao, 2);
        // One round of event processing for each of the four calls above; atualizaInformacoes
        // below adds its text without one.
        QCOMPARE(a.janela.processamentos, 4);

        atu.atualizaInformacoes(u"cópia de arquivos concluída"_s);
        QCOMPARE(atu.gDetalhes, u". cópia de arquivos concluída\r\n"_s);
        QCOMPARE(a.janela.processamentos, 4);
    }
};

QTEST_GUILESS_MAIN(TstLogAtualizacao)
#include "tst_log_atualizacao.moc"
