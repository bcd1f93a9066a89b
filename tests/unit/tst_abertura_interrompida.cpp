// The start after an update run that did not conclude: what the run
// half-wrote is removed, the report layouts of a cut deployment come back,
// and the record decides whether the run is continued, finished, undone or
// refused with the backup to restore.
#include <QtTest>

#include "ambiente.h"
#include "engine/abertura.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_interrompida.h"

using namespace Qt::StringLiterals;

namespace {

using Passo = TAndamentoAtualizacao::Passo;
using Estado = TAndamentoAtualizacao::Estado;

const QString kBackup = u"v2501000_12122026_101500"_s;

Ambiente::Opcoes semInternet() {
    Ambiente::Opcoes o;
    // The verification stops at its requirements and never looks for the vendor.
    o.fatos = u"[system]\ncomputer_name=SERVIDOR\nlocale=pt_BR\nansi_codepage=1252\ninternet=0\n"_s;
    return o;
}

// A record as an earlier run of the program left it.
TAndamentoAtualizacao registro(Ambiente& a) {
    TAndamentoAtualizacao r;
    r.inicia(a.host(TAndamentoAtualizacao::caminhoWindows()), 2501000, u"25.01.000"_s,
             {{3240000, u"3.24.00.00"_s}, {3250000, u"3.25.00.00"_s}});
    return r;
}

// The backup the run made before changing anything, as it is in the backup folder.
void comBackup(Ambiente& a, TAndamentoAtualizacao& r) {
    a.escreve(u"C:\\Nortavo\\backup\\"_s + kBackup + u".zip"_s, "PK");
    r.registraBackup(kBackup);
}

QString log(Ambiente& a) {
    return QString::fromLatin1(
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
}

// The program's start: the window shown, then the record's first step.
bool inicia(Ambiente& a, QStringList& falha) {
    if (!preparaAbertura(*a.modulos)) return false;
    a.modulos->dmAtualizador->tmrVerificando.stop();
    return trataAtualizacaoInterrompida(*a.modulos, falha);
}

}  // namespace

class TstAberturaInterrompida : public QObject {
    Q_OBJECT

private slots:
    // Only what an interrupted run half-wrote goes; complete backups, the
    // previous programs and the customer's files stay.
    void sobrasRemovidas() {
        Ambiente a;
        TAndamentoAtualizacao r = registro(a);
        r.registraParada(u"MySQL57"_s);
        // The backup stage began at 10:15:00 with the folder holding an
        // older archive and a backup the administrator had unpacked by hand.
        r.iniciaBackup(QDateTime(QDate(2026, 12, 12), QTime(10, 15, 0)),
                       {u"v2501000_11122026_090000.zip"_s, u"v2501000_11122026_090000"_s});
        const QStringList removidos{
            u"C:\\Nortavo\\backup\\"_s + kBackup + u"\\nortavo_loja.zip"_s,
            u"C:\\Nortavo\\backup\\"_s + kBackup + u".zip.Ab12Cd"_s,
            u"C:\\Nortavo\\dwd\\NorComanda.exe.atualizando"_s,
            u"C:\\Nortavo\\reports\\vendas\\pedido.fr3.atualizando2"_s,
            u"C:\\Nortavo\\atualizacao_em_andamento.json.Xy12Ab"_s,
        };
        const QStringList mantidos{
            u"C:\\Nortavo\\backup\\v2501000_11122026_090000.zip"_s,
            u"C:\\Nortavo\\backup\\exeanteriores\\NorComanda_ant.exe"_s,
            u"C:\\Nortavo\\backup\\v2501000_antigo\\leia.txt"_s,
            u"C:\\Nortavo\\backup\\v2501000_11122026_090000\\nortavo_loja.zip"_s,
            u"C:\\Nortavo\\reports\\vendas\\pedido.fr3"_s,
            u"C:\\Nortavo\\notas.atualizando.txt"_s,
        };
        for (const QString& f : removidos + mantidos) a.escreve(f, "x");
        QStringList falha;
        QVERIFY(inicia(a, falha));
        for (const QString& f : removidos) QVERIFY2(!a.existe(f), qPrintable(f));
        QVERIFY(!a.existe(u"C:\\Nortavo\\backup\\"_s + kBackup));
        for (const QString& f : mantidos) QVERIFY2(a.existe(f), qPrintable(f));
        const QString texto = log(a);
        for (const QString& f : {u"c:\\nortavo\\backup\\"_s + kBackup,
                                 u"c:\\nortavo\\dwd\\NorComanda.exe.atualizando"_s,
                                 u"c:\\nortavo\\reports\\vendas\\pedido.fr3.atualizando2"_s}) {
            QVERIFY2(texto.contains(u"Excluindo \""_s + f +
                                    u"\", deixado por uma atualização interrompida."_s),
                     qPrintable(texto));
        }
    }

    // Without a record nothing in backup\ is anyone's leftover: a backup the
    // administrator unpacked there by hand stays, and the start goes on.
    void desempacotamentoManualFica() {
        Ambiente a;
        const QString pasta = u"C:\\Nortavo\\backup\\v2501000_11122026_090000"_s;
        a.escreve(pasta + u"\\nortavo_loja.zip"_s, "PK");
        a.escreve(pasta + u"\\Config.ini"_s, "[DIV]\r\nVER=V25.01.000\r\n");
        a.escreve(u"C:\\Nortavo\\backup\\v2501000_11122026_090000.zip.tmp1"_s, "PK");
        QStringList falha;
        QVERIFY(inicia(a, falha));
        QVERIFY(falha.isEmpty());
        QCOMPARE(a.le(pasta + u"\\nortavo_loja.zip"_s), QByteArray("PK"));
        QVERIFY(a.existe(pasta + u"\\Config.ini"_s));
        QVERIFY(a.existe(u"C:\\Nortavo\\backup\\v2501000_11122026_090000.zip.tmp1"_s));
        QVERIFY(!log(a).contains(u"deixado por uma atualização interrompida"_s));
    }

    // Records that cannot be trusted as they are: the start refuses before
    // anything is started or stopped, names the record, and names a backup
    // that is in the backup folder; the record stays.
    void registroRecusado_data() {
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("motivo");
        QTest::addColumn<QString>("restaurar");
        QTest::newRow("de uma versão mais nova do atualizador")
            << 0
            << u"Uma atualização anterior não foi concluída e o seu registro, \"C:\\Nortavo\\atualizacao_em_andamento.json\", não pode ser usado: ele foi gravado por uma versão mais nova do atualizador"_s
            << kBackup;
        // The older archive is the one made before the update; the newer one
        // was made by a continued run and holds a half-updated installation.
        QTest::newRow("backup que não existe")
            << 1
            << u"O registro da atualização interrompida, \"C:\\Nortavo\\atualizacao_em_andamento.json\", indica o backup \"v2501000_12122026_101500\", que não existe na pasta C:\\Nortavo\\backup"_s
            << u"v2501000_11122026_090000"_s;
        QTest::newRow("mesma falha duas vezes")
            << 2
            << u"A atualização anterior não pode ser continuada: a mesma falha se repetiu nas duas últimas tentativas e se repetiria de novo (Falha ao gravar as informações de versão no banco de dados nortavo_matriz: Unknown column 'TAMANHO' in 'field list')."_s
            << kBackup;
    }
    void registroRecusado() {
        QFETCH(int, caso);
        QFETCH(QString, motivo);
        QFETCH(QString, restaurar);
        Ambiente a(semInternet());
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        TAndamentoAtualizacao r = registro(a);
        r.registraParada(u"MySQL57"_s);
        r.marca(Passo::Scripts, Estado::Concluido);
        r.marca(Passo::Implantacao, Estado::Concluido);
        r.marca(Passo::RegistrosVersao, Estado::Iniciado);
        if (caso == 1) {
            r.registraBackup(kBackup);
            a.escreve(u"C:\\Nortavo\\backup\\v2501000_11122026_090000.zip"_s, "PK");
            a.escreve(u"C:\\Nortavo\\backup\\v2501000_12122026_140000.zip"_s, "PK");
            r.registraBackupDeRetomada(u"v2501000_12122026_140000"_s);
        } else {
            comBackup(a, r);
        }
        if (caso == 2) {
            for (int i = 0; i < 2; ++i) {
                r.registraFalha(
                    Passo::RegistrosVersao,
                    u"Falha ao gravar as informações de versão no banco de dados nortavo_matriz: Unknown column 'TAMANHO' in 'field list'"_s);
            }
        }
        if (caso == 0) {
            QFile f(a.host(TAndamentoAtualizacao::caminhoWindows()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray json = f.readAll();
            f.close();
            json.replace("\"formato\": 1", "\"formato\": 2");
            a.escreve(TAndamentoAtualizacao::caminhoWindows(), json);
        }
        const QByteArray antes = a.le(TAndamentoAtualizacao::caminhoWindows());
        QVERIFY(preparaAbertura(*a.modulos));
        a.modulos->dmAtualizador->tmrVerificandoTimer();

        const QStringList pagina = a.janela.textos.value(u"memErros"_s).split(u"\r\n"_s);
        QVERIFY2(pagina.value(0).startsWith(motivo), qPrintable(pagina.join(u'\n')));
        QCOMPARE(pagina.value(2), u"C:\\Nortavo\\Atualizador.exe /restaurar "_s + restaurar);
        // An older backup than the update's own is named with its date.
        if (caso == 1) QVERIFY(pagina.value(0).contains(u", de 11/12/2026 09:00:00: "_s));
        QCOMPARE(a.janela.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(a.janela.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        QVERIFY(a.servicosFalsos.pedidos.empty());
        QCOMPARE(a.le(TAndamentoAtualizacao::caminhoWindows()), antes);
    }

    // A deployment cut after it renamed "reports": the customer's layouts
    // are back in place before anything else reads the folder.
    void reportsDeImplantacaoInterrompida_data() {
        QTest::addColumn<bool>("novaInstalada");
        QTest::addColumn<bool>("datadaAntesDaImplantacao");
        QTest::newRow("nova pasta já no lugar") << true << false;
        QTest::newRow("sem pasta reports") << false << false;
        QTest::newRow("cópia datada de outra atualização") << true << true;
    }
    void reportsDeImplantacaoInterrompida() {
        QFETCH(bool, novaInstalada);
        QFETCH(bool, datadaAntesDaImplantacao);
        Ambiente a;
        const QString datada = u"C:\\Nortavo\\reports12122026101522"_s;
        a.escreve(datada + u"\\vendas\\pedido.fr3"_s, "layout 25.01");
        a.escreve(datada + u"\\vendas\\personalizados\\meupedido.fr3"_s, "meu pedido");
        if (novaInstalada) {
            a.escreve(u"C:\\Nortavo\\reports\\vendas\\pedido.fr3"_s, "layout 3.24");
            QDir().mkpath(a.host(u"C:\\Nortavo\\reports\\vendas\\personalizados"_s));
        }
        TAndamentoAtualizacao r = registro(a);
        comBackup(a, r);
        r.marca(Passo::Scripts, Estado::Concluido);
        r.iniciaImplantacao(datadaAntesDaImplantacao
                                ? QStringList{u"reports"_s, u"reports12122026101522"_s}
                                : QStringList{u"reports"_s});
        QStringList falha;
        QVERIFY(inicia(a, falha));

        const QByteArray meu =
            a.le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\meupedido.fr3"_s);
        if (datadaAntesDaImplantacao) {
            QVERIFY(meu.isEmpty());
            QVERIFY(a.existe(datada));
            return;
        }
        QCOMPARE(meu, QByteArray("meu pedido"));
        QVERIFY(!a.existe(datada));
        QCOMPARE(a.le(u"C:\\Nortavo\\reports\\vendas\\pedido.fr3"_s),
                 novaInstalada ? QByteArray("layout 3.24") : QByteArray("layout 25.01"));
    }

    // Nothing changed yet: what the run stopped runs again, and the next
    // verification starts afresh.
    void nadaAlteradoVoltaAoQueEra() {
        Ambiente a;
        a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceStopped);
        a.servicosFalsos.instala("MySQL57", plat::kServiceStopped);
        a.escreve(u"C:\\Nortavo\\NortavoBackup.exe"_s, "#!/bin/sh\ntouch \"$MACHINE/relancado\"\n");
        QFile(a.host(u"C:\\Nortavo\\NortavoBackup.exe"_s))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        TAndamentoAtualizacao r = registro(a);
        r.registraParada(u"MonNortavoSVC"_s);
        r.registraProgramaBackupEncerrado();
        r.registraParada(u"MySQL57"_s);
        QStringList falha;
        QVERIFY(inicia(a, falha));
        QCOMPARE(a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
        QCOMPARE(a.servicosFalsos.estadoAtual("MonNortavoSVC"), plat::kServiceRunning);
        // The database server first: the suite's services use it.
        QStringList inicios;
        for (const auto& p : a.servicosFalsos.pedidos) inicios << QString::fromStdString(p);
        QCOMPARE(inicios, (QStringList{u"start MySQL57"_s, u"start MonNortavoSVC"_s}));
        QTRY_VERIFY(QFile::exists(a.raiz() + u"/relancado"_s));
        QVERIFY(!a.existe(TAndamentoAtualizacao::caminhoWindows()));
        QVERIFY(!a.modulos->dmAtualizador->gAndamento.ativo());
    }

    // A script cut halfway may have left any of its statements applied, and
    // MyISAM has no rollback: the way back is the backup made before the
    // update, which the page names with the command that restores it.
    void scriptInterrompidoPedeRestauracao() {
        Ambiente a(semInternet());
        TAndamentoAtualizacao r = registro(a);
        r.registraParada(u"MySQL57"_s);
        comBackup(a, r);
        r.marca(Passo::Scripts, Estado::Iniciado);
        r.marcaScript(u"nortavo_loja"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Concluido);
        r.marcaScript(u"nortavo_matriz"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Iniciado);
        QVERIFY(preparaAbertura(*a.modulos));
        a.modulos->dmAtualizador->tmrVerificandoTimer();

        const QStringList pagina{
            u"A atualização anterior foi interrompida durante a execução do script \"nortavo3240000.sql\" no banco de dados \"nortavo_matriz\" e não pode ser continuada com segurança."_s,
            u"Para voltar à situação de antes da atualização, restaure o backup \"v2501000_12122026_101500\" com o comando:"_s,
            u"C:\\Nortavo\\Atualizador.exe /restaurar v2501000_12122026_101500"_s,
            u"Depois, abra o atualizador novamente para fazer a atualização."_s};
        QCOMPARE(a.janela.textos.value(u"memErros"_s), pagina.join(u"\r\n"_s));
        QCOMPARE(a.janela.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(a.janela.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        QVERIFY(!a.janela.ocupada);
        QVERIFY(log(a).contains(pagina[2]));
        // Nothing was started or asked of the server, and the record stays
        // until the backup is restored.
        QVERIFY(a.servicosFalsos.pedidos.empty());
        QVERIFY(a.existe(TAndamentoAtualizacao::caminhoWindows()));
    }

    void registroIlegivelPedeRestauracao() {
        Ambiente a;
        a.escreve(TAndamentoAtualizacao::caminhoWindows(), "{\"formato\": 1, \"versaoA");
        QStringList falha;
        QVERIFY(!inicia(a, falha));
        QVERIFY2(falha.value(0).contains(u"C:\\Nortavo\\atualizacao_em_andamento.json"_s),
                 qPrintable(falha.join(u'\n')));
        QCOMPARE(falha.value(2), u"C:\\Nortavo\\Atualizador.exe /restaurar NOME"_s);
    }

    // Cut after the version records: the update is in place. The next start
    // finishes the clean-up; the reports to the vendor are only logged.
    void instaladaTerminaLimpeza() {
        Ambiente a;
        TAndamentoAtualizacao r = registro(a);
        r.marca(Passo::Scripts, Estado::Concluido);
        r.marca(Passo::ConfigIni, Estado::Concluido);
        r.marca(Passo::Relatorios, Estado::Iniciado);
        a.escreve(u"C:\\Nortavo\\dwd\\nortavo3240000.sql"_s, "select 1;");
        a.escreve(u"C:\\Nortavo\\backup\\exeanteriores\\NorComanda_ant.exe"_s, "velho");
        a.escreve(u"C:\\Nortavo\\Prodix_ant.exe"_s, "velho");
        a.escreve(u"C:\\Nortavo\\NorComanda.exe"_s, "novo");
        QStringList falha;
        QVERIFY(inicia(a, falha));
        QVERIFY(QDir(a.host(u"C:\\Nortavo\\dwd"_s)).isEmpty());
        QVERIFY(!a.existe(u"C:\\Nortavo\\backup\\exeanteriores"_s));
        QVERIFY(!a.existe(u"C:\\Nortavo\\Prodix_ant.exe"_s));
        QVERIFY(a.existe(u"C:\\Nortavo\\NorComanda.exe"_s));
        QVERIFY(!a.existe(TAndamentoAtualizacao::caminhoWindows()));
        QVERIFY(log(a).contains(
            u"As informações da atualização interrompida não foram enviadas ao fornecedor e não serão enviadas novamente."_s));
    }

    // Between two safe steps the record stays for the verification, which
    // then offers to continue the run.
    void retomavelFica() {
        Ambiente a;
        TAndamentoAtualizacao r = registro(a);
        comBackup(a, r);
        r.marca(Passo::Scripts, Estado::Concluido);
        r.iniciaImplantacao({u"reports"_s});
        QStringList falha;
        QVERIFY(inicia(a, falha));
        QVERIFY(falha.isEmpty());
        QVERIFY(a.modulos->dmAtualizador->gAndamento.ativo());
        QVERIFY(a.existe(TAndamentoAtualizacao::caminhoWindows()));
        QVERIFY(log(a).contains(u"será continuada"_s));
    }
};

QTEST_GUILESS_MAIN(TstAberturaInterrompida)
#include "tst_abertura_interrompida.moc"
