// The start after an update that did not conclude, on real parts: a machine
// with its MariaDB server and two company databases, the vendor's files on a
// loopback HTTP server, the program's modules built afresh for every start.
// A record is used only where the server agrees with it; otherwise the page
// says what is wrong and names a backup that is in the backup folder, before
// anything is stopped or backed up again.
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "processo_teste.h"
#include "run/atualizacao.h"
#include "run/atualizacao_interrompida.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaRoot = u"K71m58T42w93"_s;
const QString kPastaDados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s;
const QString kFalhaMatriz =
    u"Falha ao gravar as informações de versão no banco de dados nortavo_matriz: "_s;

QStringList consulta(const MundoDeTeste& m, const QString& sql) {
    const Saida s =
        roda(u"mariadb"_s, {u"--no-defaults"_s, u"--socket="_s + m.raiz() + u"/run/mysql.sock"_s,
                            u"-uroot"_s, u"-p"_s + kSenhaRoot, u"-N"_s, u"-B"_s, u"-e"_s, sql});
    if (!s.ok) qWarning("%s", qPrintable(s.texto));
    return s.texto.split(u'\n', Qt::SkipEmptyParts);
}

// One start of the program on the machine: its modules, then the
// verification the window's timer runs.
std::unique_ptr<Ambiente> inicia(const MundoDeTeste& m) {
    Ambiente::Opcoes o;
    o.raizExistente = m.raiz();
    o.servicosReais = true;
    o.relogioReal = true;
    auto a = std::make_unique<Ambiente>(o);
    QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
    auto& atu = *a->modulos->dmAtualizador;
    atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
    recolheAtualizacaoInterrompida(*a->modulos);
    atu.tmrVerificandoTimer();
    return a;
}

void atualiza(Ambiente& a) {
    executaAtualizacao(*a.modulos, TOperacoesAtualizacao::doModulo(*a.modulos));
}

QString log(Ambiente& a) {
    return QString::fromLatin1(
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
}

QStringList pagina(Ambiente& a) {
    return a.janela.textos.value(u"memErros"_s).split(u"\r\n"_s);
}

QString mostra(Ambiente& a) {
    return pagina(a).join(u'\n') + u"\n----\n"_s + log(a);
}

// The complete backup archives, oldest first.
QStringList backups(Ambiente& a) {
    return QDir(a.host(u"C:\\Nortavo\\backup"_s))
        .entryList({u"v*.zip"_s}, QDir::Files, QDir::Time | QDir::Reversed);
}

QString restaurar(const QString& zip) {
    return u"C:\\Nortavo\\Atualizador.exe /restaurar "_s + zip.chopped(4);
}

bool ofereceAtualizacao(Ambiente& a, const QString& status) {
    return a.janela.textos.value(u"lblStatus"_s) == status &&
           a.janela.paginas.value(u"ntbBottom"_s) == u"pageNovaVersao"_s;
}

}  // namespace

class TstAndamentoConferido : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;

    std::unique_ptr<MundoDeTeste> mundo() {
        auto m = std::make_unique<MundoDeTeste>(QStringList{u"--url"_s, servidor->url()});
        if (!m->ok()) qWarning("%s", qPrintable(m->erro()));
        return m;
    }

    // A run whose version records fail for good in nortavo_matriz (its
    // tabverarquivos has lost a column): nortavo_loja gets its rows, the run
    // ends on its errors page with the backup it made.
    void primeiraFalha(MundoDeTeste& m) {
        QVERIFY(m.sql(u"alter table tabverarquivos drop column TAMANHO"_s, u"nortavo_matriz"_s));
        auto a = inicia(m);
        QVERIFY2(ofereceAtualizacao(*a, u"Nova versão disponível: "_s), qPrintable(mostra(*a)));
        atualiza(*a);
        QVERIFY2(pagina(*a).value(0).startsWith(kFalhaMatriz), qPrintable(mostra(*a)));
        QCOMPARE(backups(*a).size(), 1);
    }

private slots:
    void initTestCase() {
        const Saida s =
            roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), vendedor.path()});
        QVERIFY2(s.ok, qPrintable(s.texto));
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
    }

    // "Continuar" after a failure that does not go away: the second identical
    // failure names the backup made before the update, and the third start
    // no longer offers to continue, so the services are not stopped and no
    // third full backup is made.
    void registroDeVersaoQueFalhaSempre() {
        auto m = mundo();
        QVERIFY(m->ok());
        primeiraFalha(*m);
        if (QTest::currentTestFailed()) return;

        auto segunda = inicia(*m);
        QVERIFY2(ofereceAtualizacao(*segunda, u"Continuar a atualização interrompida: "_s),
                 qPrintable(mostra(*segunda)));
        const QString antes = backups(*segunda).value(0);
        atualiza(*segunda);
        QStringList p = pagina(*segunda);
        QVERIFY2(
            p.value(0).startsWith(
                u"A mesma falha se repetiu ao continuar a atualização, e continuar de novo não a resolve: "_s +
                kFalhaMatriz),
            qPrintable(mostra(*segunda)));
        QCOMPARE(p.value(2), restaurar(antes));
        QCOMPARE(backups(*segunda).size(), 2);
        segunda.reset();

        auto terceira = inicia(*m);
        p = pagina(*terceira);
        QVERIFY2(
            p.value(0).startsWith(
                u"A atualização anterior não pode ser continuada: a mesma falha se repetiu nas duas últimas tentativas"_s),
            qPrintable(mostra(*terceira)));
        QCOMPARE(p.value(2), restaurar(antes));
        QCOMPARE(terceira->janela.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        QVERIFY(!log(*terceira).contains(u"Parando"_s));
        QCOMPARE(backups(*terceira).size(), 2);
        // The server was never stopped: the suite goes on working meanwhile.
        QCOMPARE(consulta(*m, u"select 1"_s), QStringList{u"1"_s});
        // nortavo_loja kept the one set of version rows the first run wrote.
        QCOMPARE(consulta(*m, u"select count(*) from nortavo_loja.tabver where VER = 3250000"_s),
                 QStringList{u"1"_s});
        QVERIFY(terceira->existe(TAndamentoAtualizacao::caminhoWindows()));
    }

    // The administrator put nortavo_loja back by hand from the backup after
    // the failure: the record says its version rows were written, tabver
    // says 25.01.000. The record is not taken as proof that its scripts ran.
    void bancoPostoDeVoltaAMao() {
        auto m = mundo();
        QVERIFY(m->ok());
        primeiraFalha(*m);
        if (QTest::currentTestFailed()) return;
        Ambiente::Opcoes o;
        o.raizExistente = m->raiz();
        Ambiente maquina(o);
        const QString zip = backups(maquina).value(0);

        // As an administrator would: the server stopped, the company
        // database's folder unpacked from the backup over the live one.
        const Saida parada = roda(
            u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/world.sh"), u"stop"_s, m->raiz()});
        QVERIFY2(parada.ok, qPrintable(parada.texto));
        QTemporaryDir pacote;
        QVERIFY(roda(u"unzip"_s, {u"-q"_s, maquina.host(u"C:\\Nortavo\\backup\\"_s + zip), u"-d"_s,
                                  pacote.path()})
                    .ok);
        const Saida s =
            roda(u"unzip"_s, {u"-q"_s, u"-o"_s, pacote.path() + u"/nortavo_loja.zip"_s, u"-d"_s,
                              maquina.host(kPastaDados + u"\\nortavo_loja"_s)});
        QVERIFY2(s.ok, qPrintable(s.texto));

        auto a = inicia(*m);
        const QStringList p = pagina(*a);
        QVERIFY2(
            p.value(0).startsWith(
                u"O banco de dados \"nortavo_loja\" está na versão 25.01.000, mas o registro da atualização interrompida, \"C:\\Nortavo\\atualizacao_em_andamento.json\", diz que a versão 3.25.00.00 já foi gravada nele"_s),
            qPrintable(mostra(*a)));
        QCOMPARE(p.value(2), restaurar(zip));
        QCOMPARE(a->janela.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        // Nothing was run on the database put back, nor backed up again.
        QCOMPARE(consulta(*m, u"select max(VER) from nortavo_loja.tabver"_s),
                 QStringList{u"2501000"_s});
        QCOMPARE(consulta(*m, u"select PRECO from nortavo_loja.tabprecos"_s),
                 QStringList{u"12.5000"_s});
        QCOMPARE(backups(*a).size(), 1);
        QVERIFY(a->existe(TAndamentoAtualizacao::caminhoWindows()));
    }

    // Records the server contradicts, as a start finds them: one naming a
    // company database the server does not have, and one of an update from
    // another version than the databases are at.
    void registroQueOServidorDesmente_data() {
        QTest::addColumn<bool>("bancoInexistente");
        QTest::newRow("banco que o servidor não tem") << true;
        QTest::newRow("de outra versão do sistema") << false;
    }
    void registroQueOServidorDesmente() {
        QFETCH(bool, bancoInexistente);
        auto m = mundo();
        QVERIFY(m->ok());
        Ambiente::Opcoes o;
        o.raizExistente = m->raiz();
        Ambiente maquina(o);
        using Estado = TAndamentoAtualizacao::Estado;
        const QString backup =
            bancoInexistente ? u"v2501000_12122026_101500"_s : u"v2401000_10102026_080000"_s;
        maquina.escreve(u"C:\\Nortavo\\backup\\"_s + backup + u".zip"_s, "PK");
        TAndamentoAtualizacao r;
        if (bancoInexistente) {
            r.inicia(maquina.host(TAndamentoAtualizacao::caminhoWindows()), 2501000, u"25.01.000"_s,
                     {{3240000, u"3.24.00.00"_s}, {3250000, u"3.25.00.00"_s}},
                     {u"nortavo_filial"_s, u"nortavo_loja"_s});
            r.marcaScript(u"nortavo_filial"_s, 3240000, u"nortavo3240000.sql"_s, Estado::Concluido);
        } else {
            r.inicia(maquina.host(TAndamentoAtualizacao::caminhoWindows()), 2401000, u"24.01.000"_s,
                     {{2402000, u"24.02.000"_s}}, {u"nortavo_loja"_s, u"nortavo_matriz"_s});
        }
        r.registraBackup(backup);
        r.marca(TAndamentoAtualizacao::Passo::Scripts, Estado::Concluido);
        const QByteArray registro = maquina.le(TAndamentoAtualizacao::caminhoWindows());

        auto a = inicia(*m);
        const QStringList p = pagina(*a);
        QCOMPARE(a->janela.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(a->janela.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        QCOMPARE(consulta(*m, u"select max(VER) from nortavo_loja.tabver"_s),
                 QStringList{u"2501000"_s});
        QCOMPARE(backups(*a), QStringList{backup + u".zip"_s});
        if (bancoInexistente) {
            QCOMPARE(
                p.value(0),
                u"O registro da atualização interrompida, \"C:\\Nortavo\\atualizacao_em_andamento.json\", cita o banco de dados \"nortavo_filial\", que não existe neste servidor MySQL; a atualização não pode ser continuada."_s);
            QCOMPARE(p.value(2), restaurar(backup + u".zip"_s));
            QCOMPARE(a->le(TAndamentoAtualizacao::caminhoWindows()), registro);
            return;
        }
        QVERIFY2(
            p.value(0) ==
                u"O registro da atualização interrompida, \"C:\\Nortavo\\atualizacao_em_andamento.json\", é de uma atualização da versão 24.01.000 para a versão 24.02.000, mas os bancos de dados estão na versão 25.01.000: ele não corresponde a esta instalação."_s,
            qPrintable(mostra(*a)));
        QCOMPARE(p.value(1), u"O backup feito antes daquela atualização é \"%1\"."_s.arg(backup));
        // Kept aside, whole, under the name the page gives; the next start
        // verifies the installation as it is and offers the update.
        QVERIFY(!a->existe(TAndamentoAtualizacao::caminhoWindows()));
        const QStringList guardados =
            QDir(a->host(u"C:\\Nortavo"_s)).entryList({u"atualizacao_em_andamento_*.json"_s});
        QCOMPARE(guardados.size(), 1);
        QVERIFY2(p.value(2).contains(u"C:\\Nortavo\\"_s + guardados[0]), qPrintable(p.join(u'\n')));
        QCOMPARE(a->le(u"C:\\Nortavo\\"_s + guardados[0]), registro);
        a.reset();
        auto proxima = inicia(*m);
        QVERIFY2(ofereceAtualizacao(*proxima, u"Nova versão disponível: "_s),
                 qPrintable(mostra(*proxima)));
    }
};

QTEST_GUILESS_MAIN(TstAndamentoConferido)
#include "tst_andamento_conferido.moc"
