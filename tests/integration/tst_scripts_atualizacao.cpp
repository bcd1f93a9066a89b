// The script runner and the scripts stage on the real MariaDB server of the
// test run, with company databases made from the fixture for each test.
#include <QtTest>

#include "ambiente.h"
#include "banco_teste.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/script_sql.h"
#include "engine/dm_atualizador.h"
#include "platform/text.h"
#include "servidor_congelado.h"

using namespace Qt::StringLiterals;

namespace {

QVariant valor(TDM& dm, const QString& sql) {
    dm.qryAux.close();
    dm.qryAux.setSql(sql);
    dm.qryAux.open();
    const QVariant v = dm.qryAux.field(dm.qryAux.eof() ? QString() : u"V"_s);
    dm.qryAux.close();
    return v;
}

QStringList linhasDoLog(Ambiente& a) {
    const QByteArray bytes =
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog);
    const QString texto = QString::fromStdString(
        plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
    QStringList linhas;
    // Each line: date, time, a blank, the message.
    for (const QString& l : texto.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        linhas << l.section(u' ', 2);
    }
    return linhas;
}

// A script as the vendor writes them: comments, quoted text, a version
// comment, a procedure and a trigger in a DELIMITER block, one statement the
// server refuses (line 10) and a last statement without a delimiter.
const QString kScriptReal =
    u"-- Versão 25.02.000: estoque\n"                                        // 1
    u"/*!40101 SET NAMES utf8mb4 */;\n"                                      // 2
    u"create table tabestoque (\n"                                           // 3
    u"  CODIGO int not null primary key, -- chave; não é o fim\n"            // 4
    u"  QTD int not null default 0,\n"                                       // 5
    u"  OBS varchar(100)   # comentário com ; dentro\n"                      // 6
    u");\n"                                                                  // 7
    u"insert into tabestoque values (1, 5, 'a;b'), (2, 7, 'D''Ávila'),\n"    // 8
    u"  (3, 0, 'x\\';y');\n"                                                 // 9
    u"insert into tabela_que_nao_existe values (1);\n"                       // 10
    u"create table `tab;``estranha` (A int);\n"                              // 11
    u"insert into `tab;``estranha` values (42);\n"                           // 12
    u"DELIMITER $$\n"                                                        // 13
    u"create procedure soma_estoque(in ACod int, in AQtd int)\n"             // 14
    u"begin\n"                                                               // 15
    u"  -- dentro do procedimento; com ponto e vírgula\n"                    // 16
    u"  update tabestoque set QTD = QTD + AQtd where CODIGO = ACod;\n"       // 17
    u"  select 'fim;' as R;\n"                                               // 18
    u"end$$\n"                                                               // 19
    u"create trigger tg_estoque before insert on tabestoque for each row\n"  // 20
    u"begin\n"                                                               // 21
    u"  if new.OBS is null then set new.OBS = 'gatilho'; end if;\n"          // 22
    u"end$$\n"                                                               // 23
    u"DELIMITER ;\n"                                                         // 24
    u"call soma_estoque(1, 10);\n"                                           // 25
    u"insert into tabestoque (CODIGO, QTD) values (4, 1);\n"                 // 26
    u"/* bloco\n"                                                            // 27
    u"   ; */\n"                                                             // 28
    u"update tabestoque set QTD = QTD + 1 where CODIGO = 2"_s;               // 29

// The company databases and pending files of a stage run; the files are
// written into dwd and removed with the object.
class Etapa {
public:
    Etapa(Ambiente& a, const QStringList& bancos, const QList<TLinhaVerArquivo>& arquivos,
          const QHash<QString, QString>& conteudos, int totalScripts) {
        auto& atu = *a.modulos->dmAtualizador;
        atu.cdsBanco.recria();
        for (const QString& b : bancos) atu.cdsBanco.append({b, 0, {}});
        atu.cdsVerArquivos.recria();
        for (const auto& l : arquivos) atu.cdsVerArquivos.append(l);
        atu.gTotalScriptsAtualizacao = totalScripts;
        for (auto it = conteudos.cbegin(); it != conteudos.cend(); ++it) {
            const QString caminho = u"C:\\Nortavo\\dwd\\"_s + it.key();
            a.escreve(caminho, it.value().toUtf8());
            escritos_ << a.host(caminho);
        }
        atu.logAtualizacao(u"Início do teste."_s, 0);
    }
    ~Etapa() {
        for (const QString& c : escritos_) QFile::remove(c);
    }

private:
    QStringList escritos_;
};

TLinhaVerArquivo arquivo(int ver, const QString& nome) {
    return {ver, nome, 100, u"P"_s};
}

const QHash<QString, QString> kScriptsDaEtapa{
    {u"v1.sql"_s, u"create table tabnova (A int);\ninsert into tabnova values (1);\n"_s},
    // One refused statement among good ones.
    {u"v2.sql.txt"_s,
     u"insert into tabnova values (2);\ninsert into tabnova values ('x', 'y');\n"
     u"insert into tabnova values (3);\n"_s},
    {u"v3.sql"_s, u"create table `tab``crase` (A int);\ninsert into `tab``crase` values (3);"_s},
    // Not a script: the extension only in capitals.
    {u"LEIAME.SQL"_s, u"isto não é um script;"_s},
    {u"ruim.sql"_s, u"insert into tabnova values (9);\ninsert into tabnova values ('9);\n"_s},
};

QStringList tabelasDe(TDM& dm, const QString& banco) {
    dm.qryAux.close();
    dm.qryAux.setSql(
        u"select TABLE_NAME as T from information_schema.TABLES where TABLE_SCHEMA = :vp1"_s);
    dm.qryAux.setParam(u"vp1"_s, banco);
    dm.qryAux.open();
    QStringList nomes;
    for (dm.qryAux.first(); !dm.qryAux.eof(); dm.qryAux.next()) {
        nomes << dm.qryAux.field(u"T"_s).toString();
    }
    dm.qryAux.close();
    nomes.sort();
    return nomes;
}

QStringList comecandoCom(const QStringList& linhas, const QString& inicio) {
    QStringList r;
    for (const QString& l : linhas) {
        if (l.startsWith(inicio)) r << l;
    }
    return r;
}

QStringList otimizadas(const QStringList& linhas, const QString& banco) {
    const QString inicio = u"Otimizando o banco de dados \"%1\": "_s.arg(banco);
    QStringList r;
    for (const QString& l : comecandoCom(linhas, inicio)) r << l.mid(inicio.size());
    r.sort();
    return r;
}

}  // namespace

class TstScriptsAtualizacao : public QObject {
    Q_OBJECT

private slots:
    void scriptRealComProcedimentoGatilhoEFalha_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("utf-8, LF") << kScriptReal.toUtf8();
        QString crlf = kScriptReal;
        crlf.replace(u"\n"_s, u"\r\n"_s);
        QTest::newRow("BOM, CRLF") << QByteArray("\xEF\xBB\xBF") + crlf.toUtf8();
        QTest::newRow("1252") << QByteArray::fromStdString(
            plat::utf8ToCodePage(kScriptReal.toStdString(), 1252));
    }
    void scriptRealComProcedimentoGatilhoEFalha() {
        QFETCH(QByteArray, bytes);
        BancoDeTeste banco(u"teste_script_real"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_script_real"_s);
        const QString arquivo = a.host(u"C:\\Nortavo\\dwd\\teste_real.sql"_s);
        a.escreve(u"C:\\Nortavo\\dwd\\teste_real.sql"_s, bytes);
        std::vector<TErroScriptSql> erros;
        TFDScript script(dm.FDConnection);
        script.OnError = [&](const TErroScriptSql& e) { erros.push_back(e); };
        script.executaArquivo(arquivo, 1252);
        QFile::remove(arquivo);

        QCOMPARE(erros.size(), size_t(1));
        QCOMPARE(erros[0].linha, 10);
        QCOMPARE(erros[0].codigo, 1146);
        QVERIFY2(erros[0].mensagem.contains(u"tabela_que_nao_existe"_s),
                 qPrintable(erros[0].mensagem));
        QCOMPARE(script.falhas(), 1);
        QCOMPARE(script.executadas(), 10);
        // Everything after the refused statement ran: the procedure, called
        // once, the trigger, and the last statement without a delimiter.
        QCOMPARE(valor(dm, u"select QTD as V from tabestoque where CODIGO = 1"_s).toInt(), 15);
        QCOMPARE(valor(dm, u"select QTD as V from tabestoque where CODIGO = 2"_s).toInt(), 8);
        QCOMPARE(valor(dm, u"select OBS as V from tabestoque where CODIGO = 1"_s).toString(),
                 u"a;b"_s);
        QCOMPARE(valor(dm, u"select OBS as V from tabestoque where CODIGO = 2"_s).toString(),
                 u"D'Ávila"_s);
        QCOMPARE(valor(dm, u"select OBS as V from tabestoque where CODIGO = 3"_s).toString(),
                 u"x';y"_s);
        QCOMPARE(valor(dm, u"select OBS as V from tabestoque where CODIGO = 4"_s).toString(),
                 u"gatilho"_s);
        QCOMPARE(valor(dm, u"select A as V from `tab;``estranha`"_s).toInt(), 42);
        // The comment inside the procedure reached the server with it, and
        // its body kept every statement.
        QVERIFY(valor(dm,
                      u"select ROUTINE_DEFINITION as V from information_schema.ROUTINES "
                      u"where ROUTINE_SCHEMA = database() and ROUTINE_NAME = 'soma_estoque'"_s)
                    .toString()
                    .contains(u"select 'fim;' as R;"_s));
    }

    // Scripts made on Windows begin with "SET NAMES latin1", dumps with a
    // version comment of it: whatever the script asks of the session, its
    // text reaches the table as the characters the file holds, and the
    // connection reads them back as they are afterwards.
    void textoChegaComoOArquivoTem_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Two inserts, which travel to the server together.
        const QString insere =
            u"insert into tabsenha (CODIGO, USUARIO) values (9, 'Conceição');\n"
            u"insert into tabsenha (CODIGO, USUARIO) values (10, 'Ação');\n"_s;
        QTest::newRow("utf-8") << insere.toUtf8();
        QTest::newRow("utf-8 com SET NAMES latin1 de dump")
            << (u"/*!40101 SET NAMES latin1 */;\n"_s + insere).toUtf8();
        QTest::newRow("1252 com SET NAMES latin1") << QByteArray::fromStdString(
            plat::utf8ToCodePage((u"SET NAMES latin1;\n"_s + insere).toStdString(), 1252));
        QTest::newRow("utf-8 com SET CHARACTER SET")
            << (u"set character set latin1;\n"_s + insere).toUtf8();
    }
    void textoChegaComoOArquivoTem() {
        QFETCH(QByteArray, bytes);
        BancoDeTeste banco(u"teste_script_texto"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_script_texto"_s);
        const QString caminho = u"C:\\Nortavo\\dwd\\texto.sql"_s;
        a.escreve(caminho, bytes);
        TFDScript script(dm.FDConnection);
        script.executaArquivo(a.host(caminho), 1252);
        QFile::remove(a.host(caminho));
        QCOMPARE(script.falhas(), 0);
        // The latin1 column holds the characters' own bytes, not "Ã§Ã£".
        QCOMPARE(valor(dm, u"select hex(USUARIO) as V from tabsenha where CODIGO = 9"_s).toString(),
                 u"436F6E636569E7E36F"_s);
        QCOMPARE(valor(dm, u"select USUARIO as V from tabsenha where CODIGO = 9"_s).toString(),
                 u"Conceição"_s);
        QCOMPARE(
            valor(dm, u"select hex(USUARIO) as V from tabsenha where CODIGO = 10"_s).toString(),
            u"41E7E36F"_s);
    }

    // Triggers as dump tools write them, with comments in their bodies that
    // hold apostrophes: both are created, each on its own.
    void gatilhosComoOsDumpsEscrevem() {
        BancoDeTeste banco(u"teste_script_gatilhos"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_script_gatilhos"_s);
        std::vector<TErroScriptSql> erros;
        TFDScript script(dm.FDConnection);
        script.OnError = [&](const TErroScriptSql& e) { erros.push_back(e); };
        script.executaScript(
            u"create table tabgat (A int, B int);\n"
            u"DELIMITER ;;\n"
            u"/*!50003 CREATE*/ /*!50017 DEFINER=CURRENT_USER*/ /*!50003 TRIGGER tg_ins BEFORE "
            u"INSERT ON tabgat FOR EACH ROW BEGIN\n"
            u"  -- don't trust the caller's A\n"
            u"  SET NEW.A = 1;\n"
            u"END */;;\n"
            u"/*!50003 CREATE*/ /*!50003 TRIGGER tg_upd BEFORE UPDATE ON tabgat FOR EACH ROW "
            u"BEGIN\n"
            u"  # it's B's turn\n"
            u"  SET NEW.B = 2;\n"
            u"END */;;\n"
            u"DELIMITER ;\n"
            u"insert into tabgat values (7, 7);\n"
            u"update tabgat set A = 5;\n"_s);
        QVERIFY2(erros.empty(), qPrintable(erros.empty() ? QString() : erros.front().mensagem));
        QCOMPARE(script.executadas(), 5);
        QCOMPARE(valor(dm, u"select concat(A, '/', B) as V from tabgat"_s).toString(), u"5/2"_s);
    }

    // The server freezes while a script runs: the stage does not hang. The
    // window is given its events while it waits, and once TempoLimiteBanco
    // has passed without an answer to the statement or to a ping the stage
    // ends with a text that says so; the server, running again, takes the
    // next connection.
    void servidorCongeladoDuranteOsScripts() {
        BancoDeTeste a1(u"teste_etapa_a"_s);
        QVERIFY(a1.ok());
        Ambiente a(mundoDoTeste());
        const QString ini = u"C:\\Nortavo\\Atualizador.ini"_s;
        const QByteArray iniOriginal = a.le(ini);
        a.modulos->dmUtils->setToConfig(u"MYSQL"_s, u"TempoLimiteBanco"_s, u"2"_s, ini);
        auto& atu = *a.modulos->dmAtualizador;
        Etapa etapa(a, {u"teste_etapa_a"_s}, {arquivo(2501500, u"v1.sql"_s)}, kScriptsDaEtapa, 1);
        ServidorCongelado congelado(QStringLiteral(PASTA_MUNDO_TESTE));
        int noCongelamento = -1;
        QElapsedTimer cronometro;
        a.janela.aoProcessar = [&] {
            if (noCongelamento < 0 && a.janela.textos.value(u"lblProgresso"_s)
                                          .startsWith(u"Atualizando o banco de dados"_s)) {
                if (congelado.congela()) noCongelamento = a.janela.processamentos;
                cronometro.start();
            }
        };
        QString erro;
        const bool ok = atu.atualizaScriptsSQLNortavo(erro);
        const qint64 ms = cronometro.elapsed();
        congelado.solta();
        a.escreve(ini, iniOriginal);
        QVERIFY(noCongelamento >= 0);
        QVERIFY(!ok);
        QVERIFY2(erro.contains(u"parou de responder"_s) && erro.contains(u"2 segundos"_s),
                 qPrintable(erro));
        qInfo("desistiu %lld ms depois do congelamento", ms);
        // About every 50 ms while it waited.
        QVERIFY2(a.janela.processamentos - noCongelamento > 10,
                 qPrintable(QString::number(a.janela.processamentos - noCongelamento)));
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_etapa_a"_s);
        QCOMPARE(valor(dm, u"select count(*) as V from tabver"_s).toInt() > 0, true);
    }

    // Many row statements, some refused at the start, in the middle and at
    // the end of what travels together, and a statement between them that
    // the server reads as two: each refused one is reported at its own line,
    // every other one runs exactly once.
    void recusasEntreMuitasInstrucoesDeLinhas() {
        BancoDeTeste banco(u"teste_script_lotes"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_script_lotes"_s);
        const QSet<int> recusadas{1, 2, 50, 51, 77, 120};
        QStringList linhas{u"create table tablote (N int);"_s};
        QList<int> linhasRecusadas;
        qint64 soma = 0;
        for (int n = 1; n <= 120; ++n) {
            if (recusadas.contains(n)) {
                linhas << u"insert into tablote values (%1, 0);"_s.arg(n);
                linhasRecusadas << static_cast<int>(linhas.size());
            } else {
                linhas << u"update tablote set N = N where N = %1;"_s.arg(n - 1)
                       << u"insert into tablote values (%1);"_s.arg(n);
                soma += n;
            }
            if (n == 60) linhas << u"select count(*) from tablote;"_s;
            if (n == 90) {
                linhas
                    << u"DELIMITER $$"_s
                    << u"insert into tablote values (1001); insert into tablote values (1002)$$"_s
                    << u"DELIMITER ;"_s;
                soma += 1001 + 1002;
            }
        }
        std::vector<TErroScriptSql> erros;
        TFDScript script(dm.FDConnection);
        script.OnError = [&](const TErroScriptSql& e) { erros.push_back(e); };
        script.executaScript(linhas.join(u'\n'));

        QList<int> linhasDosErros;
        for (const auto& e : erros) {
            QCOMPARE(e.codigo, 1136);
            linhasDosErros << e.linha;
        }
        QCOMPARE(linhasDosErros, linhasRecusadas);
        QCOMPARE(script.falhas(), 6);
        QCOMPARE(script.executadas(), 1 + 114 * 2 + 1 + 1);
        QCOMPARE(valor(dm, u"select count(*) as V from tablote"_s).toInt(), 116);
        QCOMPARE(valor(dm, u"select count(distinct N) as V from tablote"_s).toInt(), 116);
        QCOMPARE(valor(dm, u"select sum(N) as V from tablote"_s).toLongLong(), soma);
    }

    // The link of a statement in the middle of a run of row statements is
    // lost while it waits for the server: dropped by the server, or given up
    // by the client past the time limit while the server would go on with
    // the old text. The script ends there; the statements before it stay,
    // and none after it reaches the database, neither on a new link nor on
    // the old session, which is ended.
    void linkPerdidoNoMeioDeInstrucoesDeLinhas_data() {
        QTest::addColumn<bool>("derrubada");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("conexão derrubada") << true << u"perdida durante a operação"_s;
        QTest::newRow("além do tempo limite") << false << u"tempo limite de 1 segundos"_s;
    }
    void linkPerdidoNoMeioDeInstrucoesDeLinhas() {
        QFETCH(bool, derrubada);
        QFETCH(QString, motivo);
        BancoDeTeste banco(u"teste_script_queda_lote"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        if (!derrubada) dm.FDConnection.setTempoLimite(1);
        conecta(dm, u"teste_script_queda_lote"_s);
        const int sessao = valor(dm, u"select connection_id() as V"_s).toInt();
        std::vector<TErroScriptSql> erros;
        TFDScript script(dm.FDConnection);
        script.OnError = [&](const TErroScriptSql& e) { erros.push_back(e); };
        int respondidas = 0;
        bool derrubou = false;
        // Reported on this thread while the script waits: once the first
        // insert has answered, the second one sleeps on the server.
        if (derrubada) {
            script.OnProgresso = [&] {
                if (++respondidas == 2 && !derrubou) {
                    derrubou = cliente(u"kill connection %1"_s.arg(sessao));
                }
            };
        }
        QString erro;
        try {
            script.executaScript(
                u"create table tabqueda (N int);\n"
                u"insert into tabqueda values (1);\n"
                u"insert into tabqueda select sleep(%1) + 2;\n"
                u"insert into tabqueda values (3);\n"
                u"insert into tabqueda values (4);\n"_s.arg(derrubada ? 20 : 3));
        } catch (const EErro& e) {
            erro = e.mensagem();
        }
        if (derrubada) {
            QVERIFY(derrubou);
        } else {
            // Past the moment the old session would have ended its sleep.
            QTest::qWait(3000);
        }
        QVERIFY2(erro.contains(u"linha 3"_s) && erro.contains(motivo), qPrintable(erro));
        QVERIFY(erros.empty());
        QCOMPARE(valor(dm, u"select group_concat(N order by N) as V from tabqueda"_s).toString(),
                 u"1"_s);
    }

    void procedimentoComResultadosNoMeioDoScript() {
        BancoDeTeste banco(u"teste_script_resultados"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_script_resultados"_s);
        int falhas = 0;
        TFDScript script(dm.FDConnection);
        script.OnError = [&](const TErroScriptSql&) { ++falhas; };
        // Two result sets from one call, a plain select, then more work: the
        // runner must drain every result before the next statement.
        script.executaScript(
            u"delimiter //\n"
            u"create procedure dois() begin select 1; select 2; end//\n"
            u"delimiter ;\n"
            u"call dois();\n"
            u"select * from tabver;\n"
            u"show tables;\n"
            u"insert into tabprecos values (2, 3.5);\n"
            u"call dois();\n"
            u"insert into tabprecos values (3, 4.5);\n"
            u"insert into tabprecos values (4, 5.5);\n"_s);
        QCOMPARE(falhas, 0);
        QCOMPARE(valor(dm, u"select count(*) as V from tabprecos"_s).toInt(), 4);
    }

    void scriptQueNaoSeLeNaoExecutaNada() {
        BancoDeTeste banco(u"teste_script_ilegivel"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_script_ilegivel"_s);
        TFDScript script(dm.FDConnection);
        try {
            script.executaScript(
                u"insert into tabprecos values (2, 1);\n"
                u"insert into tabprecos values (3, 'sem fim);\n"
                u"insert into tabprecos values (4, 1);\n"_s);
            QFAIL("o script não deveria ser aceito");
        } catch (const EErro& e) {
            QVERIFY2(e.mensagem().contains(u"linha 2"_s), qPrintable(e.mensagem()));
        }
        QCOMPARE(valor(dm, u"select count(*) as V from tabprecos"_s).toInt(), 1);
    }

    // A script made by a dump tool sets its session up first. The server
    // ends the session in the middle of it: the script ends there, instead of
    // going on, on a new session, with foreign keys checked again (the orphan
    // row refused) and a 0 taken as "the next number" (the root row stored
    // as 1). The connection, used outside a script, finds the server again.
    void sessaoPerdidaNoMeioDeUmDumpEncerraOScript() {
        BancoDeTeste banco(u"teste_script_queda"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_script_queda"_s);
        std::vector<TErroScriptSql> erros;
        TFDScript script(dm.FDConnection);
        script.OnError = [&](const TErroScriptSql& e) { erros.push_back(e); };
        QString erro;
        try {
            script.executaScript(
                u"/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, "
                u"FOREIGN_KEY_CHECKS=0 */;\n"
                u"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
                u"create table tabpai (ID int not null auto_increment primary key, "
                u"NOME varchar(20)) engine=InnoDB;\n"
                u"create table tabfilho (ID int primary key, PAI int not null, "
                u"foreign key (PAI) references tabpai (ID)) engine=InnoDB;\n"
                u"insert into tabfilho values (1, 0);\n"
                u"kill connection_id();\n"
                u"insert into tabfilho values (2, 0);\n"
                u"insert into tabpai values (0, 'raiz');\n"
                u"/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                u"/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"_s);
        } catch (const EErro& e) {
            erro = e.mensagem();
        }
        QVERIFY2(erro.contains(u"linha 6"_s) && erro.contains(u"FOREIGN_KEY_CHECKS"_s),
                 qPrintable(erro));
        QVERIFY2(erros.empty(), qPrintable(erros.empty() ? QString() : erros.front().mensagem));
        QCOMPARE(valor(dm, u"select group_concat(ID) as V from tabfilho"_s).toString(), u"1"_s);
        QCOMPARE(valor(dm, u"select count(*) as V from tabpai"_s).toInt(), 0);
    }

    void conexaoPerdidaDeVezEncerraOScript() {
        BancoDeTeste banco(u"teste_script_perdida"_s);
        QVERIFY(banco.ok());
        QVERIFY(
            cliente(u"drop user if exists 'teste_queda'@'localhost';"
                    u"create user 'teste_queda'@'localhost' identified by 'queda';"
                    u"grant all privileges on *.* to 'teste_queda'@'localhost'"_s));
        Ambiente a(mundoDoTeste());
        auto& dm = *a.modulos->DM;
        dm.FDConnection.Params[u"User_Name"_s] = u"teste_queda"_s;
        dm.FDConnection.Params[u"Password"_s] = u"queda"_s;
        conecta(dm, u"teste_script_perdida"_s);
        int erros = 0;
        TFDScript script(dm.FDConnection);
        script.OnError = [&](const TErroScriptSql&) { ++erros; };
        // The account is locked and its link dropped: no reconnection can
        // succeed, and the rest of the script must not be taken as run.
        bool levantou = false;
        try {
            script.executaScript(
                u"insert into tabprecos values (20, 1);\n"
                u"alter user current_user() account lock;\n"
                u"kill connection_id();\n"
                u"insert into tabprecos values (21, 1);\n"
                u"insert into tabprecos values (22, 1);\n"_s);
        } catch (const EErro& e) {
            levantou = true;
            // The client tells either the refused reconnection or the lost
            // link, depending on when it notices the kill.
            const QString m = e.mensagem();
            QVERIFY2(m.contains(u"linha 3"_s) &&
                         (m.contains(u"bloqueada"_s) || m.contains(u"foi perdida"_s) ||
                          m.contains(u"foi encerrada"_s)),
                     qPrintable(m));
        }
        cliente(u"drop user if exists 'teste_queda'@'localhost'"_s);
        QVERIFY(levantou);
        QCOMPARE(erros, 0);  // the statement that dropped the link ends the script instead
        Ambiente b(mundoDoTeste());
        conecta(*b.modulos->DM, u"teste_script_perdida"_s);
        QCOMPARE(valor(*b.modulos->DM,
                       u"select count(*) as V from tabprecos where CODIGO in (20, 21, 22)"_s)
                     .toInt(),
                 1);
    }

    void executaOsScriptsBancoABanco() {
        BancoDeTeste a1(u"teste_etapa_a"_s), b1(u"teste_etapa_b"_s);
        QVERIFY(a1.ok() && b1.ok());
        Ambiente a(mundoDoTeste());
        auto& atu = *a.modulos->dmAtualizador;
        auto& dm = *a.modulos->DM;
        // Listed out of order, with a module archive and a capitalised
        // extension that are not scripts.
        Etapa etapa(a, {u"teste_etapa_a"_s, u"teste_etapa_b"_s},
                    {arquivo(2503000, u"v3.sql"_s), arquivo(2502000, u"Nortavo.zip"_s),
                     arquivo(2502000, u"v2.sql.txt"_s), arquivo(2502000, u"LEIAME.SQL"_s),
                     arquivo(2501500, u"v1.sql"_s)},
                    kScriptsDaEtapa, 3);
        QString erro;
        QVERIFY2(atu.atualizaScriptsSQLNortavo(erro), qPrintable(erro));

        QCOMPARE(
            a.janela.historicoTextos.value(u"lblAtuScript"_s),
            (QStringList{u"0/6"_s, u"1/6"_s, u"2/6"_s, u"3/6"_s, u"4/6"_s, u"5/6"_s, u"6/6"_s}));
        const QStringList log = linhasDoLog(a);
        QStringList esperadas;
        for (const QString& banco : {u"teste_etapa_a"_s, u"teste_etapa_b"_s}) {
            for (const QString& arq : {u"v1.sql"_s, u"v2.sql.txt"_s, u"v3.sql"_s}) {
                esperadas << u"Atualizando o banco de dados \"%1\" para a versão %2"_s.arg(banco,
                                                                                           arq);
            }
        }
        QCOMPARE(comecandoCom(log, u"Atualizando o banco de dados"_s), esperadas);
        QCOMPARE(a.janela.historicoTextos.value(u"lblProgresso"_s).filter(u"Atualizando"_s),
                 esperadas);
        // One line for the refused statement in each database.
        QCOMPARE(log.filter(u"(linha 2 do script)"_s).size(), 2);
        // In Portuguese, as the server says it.
        QVERIFY2(log.filter(u"(linha 2 do script)"_s).first().contains(u"Contagem de colunas"_s),
                 qPrintable(log.filter(u"(linha 2 do script)"_s).first()));

        for (const QString& banco : {u"teste_etapa_a"_s, u"teste_etapa_b"_s}) {
            conecta(dm, banco);
            QCOMPARE(valor(dm, u"select group_concat(A order by A) as V from tabnova"_s).toString(),
                     u"1,2,3"_s);
            QCOMPARE(valor(dm, u"select A as V from `tab``crase`"_s).toInt(), 3);
            // Every table optimised, the one with a backquote in its name too.
            QCOMPARE(otimizadas(log, banco), tabelasDe(dm, banco));
        }
        // Each database is optimised after its scripts, before the next one.
        const qsizetype ultimoScriptA = log.indexOf(esperadas[2]);
        const qsizetype primeiroScriptB = log.indexOf(esperadas[3]);
        const QString otimizaA = u"Otimizando o banco de dados \"teste_etapa_a\": tabver"_s;
        QVERIFY(log.indexOf(otimizaA) > ultimoScriptA && log.indexOf(otimizaA) < primeiroScriptB);
        QVERIFY(atu.gDetalhes.contains(u"versões instaladas"_s));
        QCOMPARE(atu.qryAux.active(), false);
    }

    // A continued run passes over the scripts its record gives as done on a
    // database, and records each one it runs.
    void continuacaoPassaPelosScriptsFeitos() {
        BancoDeTeste a1(u"teste_etapa_a"_s), b1(u"teste_etapa_b"_s);
        QVERIFY(a1.ok() && b1.ok());
        Ambiente a(mundoDoTeste());
        auto& atu = *a.modulos->dmAtualizador;
        auto& dm = *a.modulos->DM;
        Etapa etapa(a, {u"teste_etapa_a"_s, u"teste_etapa_b"_s},
                    {arquivo(2501500, u"v1.sql"_s), arquivo(2503000, u"v3.sql"_s)}, kScriptsDaEtapa,
                    2);
        // The run that was cut had run v1.sql on the first database.
        QVERIFY(cliente(u"create table tabnova (A int); insert into tabnova values (1);"_s,
                        u"teste_etapa_a"_s));
        QTemporaryDir pasta;
        const QString registro = pasta.filePath(u"atualizacao_em_andamento.json"_s);
        using Estado = TAndamentoAtualizacao::Estado;
        atu.gAndamento.inicia(registro, 2501000, u"25.01.000"_s,
                              {{2501500, u"25.01.500"_s}, {2503000, u"25.03.000"_s}});
        atu.gAndamento.marcaScript(u"teste_etapa_a"_s, 2501500, u"v1.sql"_s, Estado::Concluido);

        QString erro;
        QVERIFY2(atu.atualizaScriptsSQLNortavo(erro), qPrintable(erro));

        for (const QString& banco : {u"teste_etapa_a"_s, u"teste_etapa_b"_s}) {
            conecta(dm, banco);
            QCOMPARE(valor(dm, u"select group_concat(A) as V from tabnova"_s).toString(), u"1"_s);
            QCOMPARE(valor(dm, u"select A as V from `tab``crase`"_s).toInt(), 3);
        }
        QCOMPARE(a.janela.historicoTextos.value(u"lblAtuScript"_s),
                 (QStringList{u"0/4"_s, u"1/4"_s, u"2/4"_s, u"3/4"_s, u"4/4"_s}));
        QVERIFY(linhasDoLog(a).contains(
            u"O banco de dados \"teste_etapa_a\" já foi atualizado para a versão v1.sql (atualização interrompida)."_s));
        TAndamentoAtualizacao lido;
        QCOMPARE(lido.carrega(registro, erro), TAndamentoAtualizacao::Leitura::Lida);
        for (const QString& banco : {u"teste_etapa_a"_s, u"teste_etapa_b"_s}) {
            QCOMPARE(lido.script(banco, 2501500, u"v1.sql"_s), Estado::Concluido);
            QCOMPARE(lido.script(banco, 2503000, u"v3.sql"_s), Estado::Concluido);
        }
        QVERIFY(lido.passoInterrompidoSemRetomada().isEmpty());
        atu.gAndamento.remove();
    }

    // A script is recorded as concluded only once the server has written the
    // tables: an account that may change the database but not flush its
    // tables runs the script, and the stage ends with the script recorded as
    // started, so the next start does not take its changes as safe.
    void scriptSoConcluiComAsTabelasGravadas() {
        BancoDeTeste a1(u"teste_etapa_a"_s);
        QVERIFY(a1.ok());
        QVERIFY(
            cliente(u"drop user if exists 'teste_sem_flush'@'localhost';"
                    u"create user 'teste_sem_flush'@'localhost' identified by 'flush';"
                    u"grant all privileges on teste_etapa_a.* to 'teste_sem_flush'@'localhost'"_s));
        Ambiente a(mundoDoTeste());
        auto& atu = *a.modulos->dmAtualizador;
        auto& dm = *a.modulos->DM;
        dm.FDConnection.Params[u"User_Name"_s] = u"teste_sem_flush"_s;
        dm.FDConnection.Params[u"Password"_s] = u"flush"_s;
        Etapa etapa(a, {u"teste_etapa_a"_s}, {arquivo(2501500, u"v1.sql"_s)}, kScriptsDaEtapa, 1);
        QTemporaryDir pasta;
        const QString registro = pasta.filePath(u"atualizacao_em_andamento.json"_s);
        atu.gAndamento.inicia(registro, 2501000, u"25.01.000"_s, {{2501500, u"25.01.500"_s}});
        QString erro;
        const bool ok = atu.atualizaScriptsSQLNortavo(erro);
        cliente(u"drop user if exists 'teste_sem_flush'@'localhost'"_s);
        QVERIFY(!ok);
        QVERIFY2(erro.contains(u"v1.sql"_s) && erro.contains(u"FLUSH TABLES"_s), qPrintable(erro));
        TAndamentoAtualizacao lido;
        QCOMPARE(lido.carrega(registro, erro), TAndamentoAtualizacao::Leitura::Lida);
        QCOMPARE(lido.script(u"teste_etapa_a"_s, 2501500, u"v1.sql"_s),
                 TAndamentoAtualizacao::Estado::Iniciado);
        QVERIFY(!lido.passoInterrompidoSemRetomada().isEmpty());
        atu.gAndamento.remove();
    }

    void semScriptsAindaOtimizaCadaTabela() {
        BancoDeTeste a1(u"teste_etapa_a"_s);
        QVERIFY(a1.ok());
        Ambiente a(mundoDoTeste());
        auto& atu = *a.modulos->dmAtualizador;
        Etapa etapa(a, {u"teste_etapa_a"_s}, {arquivo(2502000, u"Nortavo.zip"_s)}, {}, 0);
        QString erro;
        QVERIFY2(atu.atualizaScriptsSQLNortavo(erro), qPrintable(erro));
        QCOMPARE(a.janela.historicoTextos.value(u"lblAtuScript"_s), QStringList{u"0/0"_s});
        QCOMPARE(otimizadas(linhasDoLog(a), u"teste_etapa_a"_s),
                 tabelasDe(*a.modulos->DM, u"teste_etapa_a"_s));
    }

    void falhasQueEncerramAEtapa_data() {
        QTest::addColumn<QStringList>("bancos");
        QTest::addColumn<QString>("segundo");
        QTest::addColumn<QString>("trecho");
        QTest::newRow("banco que o servidor recusa")
            << QStringList{u"teste_etapa_a"_s, u"teste_etapa_inexistente"_s} << u"v1.sql"_s
            << u"O banco de dados 'teste_etapa_inexistente' não existe no servidor (erro 1049 "
               u"do MySQL)."_s;
        QTest::newRow("arquivo ausente") << QStringList{u"teste_etapa_a"_s, u"teste_etapa_b"_s}
                                         << u"falta.sql"_s << u"falta.sql"_s;
        QTest::newRow("script que não se lê")
            << QStringList{u"teste_etapa_a"_s, u"teste_etapa_b"_s} << u"ruim.sql"_s
            << u"ruim.sql\": Texto entre aspas aberto na linha 2"_s;
    }
    void falhasQueEncerramAEtapa() {
        QFETCH(QStringList, bancos);
        QFETCH(QString, segundo);
        QFETCH(QString, trecho);
        BancoDeTeste a1(u"teste_etapa_a"_s), b1(u"teste_etapa_b"_s);
        QVERIFY(a1.ok() && b1.ok());
        Ambiente a(mundoDoTeste());
        auto& atu = *a.modulos->dmAtualizador;
        auto& dm = *a.modulos->DM;
        QList<TLinhaVerArquivo> arquivos{arquivo(2501500, u"v1.sql"_s)};
        if (segundo != u"v1.sql"_s) arquivos << arquivo(2502000, segundo);
        Etapa etapa(a, bancos, arquivos, kScriptsDaEtapa, static_cast<int>(arquivos.size()));
        QTemporaryDir pasta;
        const QString registro = pasta.filePath(u"atualizacao_em_andamento.json"_s);
        atu.gAndamento.inicia(registro, 2501000, u"25.01.000"_s,
                              {{2501500, u"25.01.500"_s}, {2502000, u"25.02.000"_s}});
        QString erro;
        const bool ok = atu.atualizaScriptsSQLNortavo(erro);
        TAndamentoAtualizacao lido;
        QString erroDoRegistro;
        const auto leitura = lido.carrega(registro, erroDoRegistro);
        atu.gAndamento.remove();
        QVERIFY(!ok);
        QVERIFY2(erro.contains(trecho), qPrintable(erro));
        // Nothing of the failing script reached the server: the record holds
        // the first database's script as done and none cut halfway, so the
        // run may be continued once the cause is mended.
        QCOMPARE(leitura, TAndamentoAtualizacao::Leitura::Lida);
        QCOMPARE(lido.script(u"teste_etapa_a"_s, 2501500, u"v1.sql"_s),
                 TAndamentoAtualizacao::Estado::Concluido);
        QCOMPARE(lido.passoInterrompidoSemRetomada(), QString());
        // What ran before the failure stays; nothing after it ran.
        conecta(dm, u"teste_etapa_a"_s);
        QCOMPARE(valor(dm, u"select group_concat(A order by A) as V from tabnova"_s).toString(),
                 u"1"_s);
        QCOMPARE(tabelasDe(dm, u"teste_etapa_b"_s).contains(u"tabnova"_s), false);
        QVERIFY(linhasDoLog(a).filter(u"Otimizando"_s).isEmpty() == (segundo != u"v1.sql"_s));
    }
};

QTEST_MAIN(TstScriptsAtualizacao)
#include "tst_scripts_atualizacao.moc"
