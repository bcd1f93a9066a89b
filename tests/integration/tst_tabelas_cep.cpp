// The postal-code tables stage against a loopback vendor, with scripted
// services: the server stopped before any table file is touched, the files
// of every company database replaced, the server started again, and the
// failures that must leave the tables as they were (a copy that fails puts
// every database's old files back).
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;
const QStringList kTabelas = {u"tabcepbairro"_s, u"tabcepcidade"_s, u"tabcependereco"_s,
                              u"tabcepestado"_s};

QStringList doze() {
    QStringList l;
    for (const QString& t : kTabelas) {
        for (const char* ext : {".frm", ".MYD", ".MYI"}) l << t + QLatin1String(ext);
    }
    return l;
}

}  // namespace

class TstTabelasCep : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;

    // tabceps2019.zip with the given files, each holding "2019 " + its name.
    void publica(const QStringList& arquivos) {
        QTemporaryDir t;
        for (const QString& f : arquivos) gravaArquivo(t.path() + u'/' + f, "2019 " + f.toUtf8());
        const QString zip = vendedor.path() + u"/Nortavo/upd/tabceps2019.zip"_s;
        QFile::remove(zip);
        QDir().mkpath(vendedor.path() + u"/Nortavo/upd"_s);
        QProcess z;
        z.setWorkingDirectory(t.path());
        z.start(u"zip"_s, QStringList{u"-q"_s, zip} + arquivos);
        QVERIFY(z.waitForFinished());
        QCOMPARE(z.exitCode(), 0);
    }

private slots:
    void initTestCase() {
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
    }

    void troca_data() {
        QTest::addColumn<QStringList>("noArquivo");  // what the archive holds
        QTest::addColumn<QString>("rodando");        // the server's state before
        QTest::addColumn<bool>("recusa");            // the server refuses every request
        QTest::addColumn<QString>("preparo");        // what else the database folders hold
        QTest::addColumn<QString>("texto");          // the failure's text, empty on success
        QTest::addColumn<QStringList>("pedidos");    // requests to the service manager
        QTest::addColumn<int>("avisos");             // message boxes shown
        QTest::addColumn<bool>("trocou");            // the table files were replaced
        const QStringList paraEInicia{u"stop MySQL57"_s, u"start MySQL57"_s};
        QTest::newRow("5.7 rodando") << doze() << u"MySQL57"_s << false << QString() << QString()
                                     << paraEInicia << 0 << true;
        QTest::newRow("servidor já parado")
            << doze() << QString() << false << QString() << QString()
            << QStringList{u"start MySQL57"_s} << 0 << true;
        QTest::newRow("arquivo sem uma tabela")
            << doze().mid(0, 11) << u"MySQL57"_s << false << QString()
            << u"Nem todos os arquivos foram descompactados de tabceps2019.zip para troca de CEP."_s
            << QStringList{} << 0 << false;
        QTest::newRow("servidor não para")
            << doze() << u"MySQL57"_s << true << QString()
            << u"Não foi possível parar o serviço MySQL para troca de tabelas de CEP. Entre em contato com a Nortavo para solução do problema."_s
            << QStringList{u"stop MySQL57"_s} << 1 << false;
        QTest::newRow("servidor não volta")
            << doze() << QString() << true << QString()
            << u"O serviço do MySQL não pôde ser reativado. Contacte o suporte da Nortavo para solução do problema."_s
            << QStringList{u"start MySQL57"_s} << 1 << true;
        // A folder where a table file should go: the copy fails after the
        // first database has its new tables and the second some of them.
        QTest::newRow("cópia recusada no segundo banco")
            << doze() << u"MySQL57"_s << false << u"alvoOcupado"_s
            << u"Falha na troca das tabelas de CEP do banco de dados \"nortavo_matriz\": não foi possível copiar o arquivo \"c:\\nortavo\\dwd\\tabcepcidade.MYD\" para \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\nortavo_matriz\\tabcepcidade.MYD\".\r\nAs tabelas de CEP anteriores foram mantidas em todos os bancos de dados.\r\nO serviço MySQL foi iniciado novamente."_s
            << paraEInicia << 0 << false;
        // Old files kept aside by a replacement that was cut short: one whose
        // table file is gone, one beside its table file.
        QTest::newRow("troca anterior interrompida")
            << doze() << u"MySQL57"_s << false << u"interrompida"_s << QString() << paraEInicia << 0
            << true;
    }

    void troca() {
        QFETCH(QStringList, noArquivo);
        QFETCH(QString, rodando);
        QFETCH(bool, recusa);
        QFETCH(QString, preparo);
        QFETCH(QString, texto);
        QFETCH(QStringList, pedidos);
        QFETCH(int, avisos);
        QFETCH(bool, trocou);
        publica(noArquivo);
        Ambiente::Opcoes o;
        o.fatos = u"[system]\ncomputer_name=SERVIDOR\nwindows64=1\nlocale=pt_BR\n"_s;
        Ambiente a(o);
        a.escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                  (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url() + u"\r\n"_s).toUtf8());
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"início"_s, 0);
        atu.gPastaData = kDados;
        atu.cdsBanco.recria();
        atu.cdsBanco.append({u"nortavo_loja"_s, 1, QString()});
        atu.cdsBanco.append({u"nortavo_matriz"_s, 2, QString()});
        // The old edition in one database; the other has none of the files.
        const QString loja = kDados + u"nortavo_loja\\"_s;
        const QString matriz = kDados + u"nortavo_matriz\\"_s;
        for (const QString& f : doze()) a.escreve(loja + f, "2009");
        a.escreve(matriz + u"tabprecos.MYD"_s, "precos");
        if (preparo == u"alvoOcupado"_s) QDir().mkpath(a.host(matriz + u"tabcepcidade.MYD"_s));
        if (preparo == u"interrompida"_s) {
            QVERIFY(QFile::rename(a.host(loja + u"tabcepestado.MYD"_s),
                                  a.host(loja + u"tabcepestado.MYD.anterior"_s)));
            a.escreve(loja + u"tabcepbairro.frm.anterior"_s, "1999");
        }
        a.servicosFalsos.instala("MySQL", plat::kServiceStopped);
        a.servicosFalsos.instala("MySQL57",
                                 rodando.isEmpty() ? plat::kServiceStopped : plat::kServiceRunning);
        if (recusa) a.servicosFalsos.recusam.push_back("mysql57");
        QString erro;
        const bool ok = atu.novasTabelasCEP(erro);

        QCOMPARE(ok, texto.isEmpty());
        QCOMPARE(erro, texto);
        QStringList feitos;
        for (const auto& p : a.servicosFalsos.pedidos) feitos << QString::fromStdString(p);
        QCOMPARE(feitos, pedidos);
        QCOMPARE(a.janela.mensagens.size(), size_t(avisos));
        if (avisos > 0) {
            QCOMPARE(a.janela.mensagens[0].texto, texto);
            QCOMPARE(a.janela.mensagens[0].titulo, u"Atenção"_s);
        }
        const QString log =
            QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu.gArqLog));
        // No old file kept aside stays behind, whatever the outcome.
        for (const QString& pasta : {loja, matriz}) {
            QCOMPARE(QDir(a.host(pasta)).entryList({u"*.anterior"_s}, QDir::Files), QStringList{});
        }
        QCOMPARE(a.le(matriz + u"tabprecos.MYD"_s), QByteArray("precos"));
        if (!trocou) {
            for (const QString& f : doze()) QCOMPARE(a.le(loja + f), QByteArray("2009"));
            for (const QString& f : doze()) QVERIFY(!QFileInfo(a.host(matriz + f)).isFile());
            if (pedidos.size() < 2) {
                QVERIFY(!log.contains(u"exclusão de arquivo de tabela de CEP"_s));
            } else {
                QCOMPARE(a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
            }
            return;
        }
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            for (const QString& f : doze()) {
                QCOMPARE(a.le(kDados + banco + u'\\' + f), "2019 " + f.toUtf8());
            }
            for (const QString& t : kTabelas) {
                QVERIFY(
                    log.contains(u"copiada nova %1 para o banco de dados \"%2\""_s.arg(t, banco)));
            }
        }
        if (preparo.isEmpty()) QCOMPARE(log.count(u"exclusão de arquivo de tabela de CEP"_s), 12);
        // Stopped, and known to be stopped, before the first deletion.
        QVERIFY(log.indexOf(u"serviço MySQL parado"_s) <
                log.indexOf(u"exclusão de arquivo de tabela de CEP"_s));
        if (recusa) {
            QVERIFY(log.contains(u"O serviço do MySQL não pôde ser reativado\r\n"_s));
        } else {
            QCOMPARE(a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
            QVERIFY(atu.gDetalhes.contains(u"troca de tabelas de CEP concluída"_s));
        }
    }

    void semPastaData() {
        Ambiente a;
        auto& atu = *a.modulos->dmAtualizador;
        atu.logAtualizacao(u"início"_s, 0);
        QString erro;
        QVERIFY(!atu.novasTabelasCEP(erro));
        QCOMPARE(erro,
                 u"Não foi localizada a pasta data para realizar a troca de tabelas de CEP."_s);
        QVERIFY(a.servicosFalsos.pedidos.empty());
    }
};

QTEST_MAIN(TstTabelasCep)
#include "tst_tabelas_cep.moc"
