// The statement splitter of the script runner, on the shapes real upgrade
// scripts take.
#include <QtTest>

#include "common/divisor_sql.h"
#include "common/script_sql.h"

using namespace Qt::StringLiterals;

// Each table function, named with the suffix _data, fills rows that Qt Test hands one by one to
// the slot of the same name without it. The rows go through divideScriptSql, and the slots check
// different parts of its result: the texts, the starting lines, the mark for several statements in
// one text, and the error with its line. The last pair first turns bytes into text with
// TFDScript::decodificaScript, so it covers the path from file content to statement.
class TstDivisorSql : public QObject {
    Q_OBJECT

private slots:
    void divide_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("instrucoes");

        QTest::newRow("duas instruções")
            << u"select 1;\nselect 2;\n"_s << QStringList{u"select 1"_s, u"select 2"_s};
        // The end of the script closes a pending statement, and the line break after it is trimmed
        // from the text.
        QTest::newRow("última sem delimitador")
            << u"update t set a = 1;\nupdate t set b = 2\n"_s
            << QStringList{u"update t set a = 1"_s, u"update t set b = 2"_s};
        // Delimiters with nothing or only blanks between them give no entry, so the list holds
        // just the one real statement.
        QTest::newRow("instruções vazias")
            << u";; ;\n;select 1;;\n; "_s << QStringList{u"select 1"_s};
        QTest::newRow("texto vazio") << QString() << QStringList{};
        QTest::newRow("só comentários") << u"-- nada\n# nada\n/* nada; */\n"_s << QStringList{};
        QTest::newRow("delimitador dentro de aspas simples")
            << u"insert into t values ('a;b');select 2;"_s
            << QStringList{u"insert into t values ('a;b')"_s, u"select 2"_s};
        // Both ways of writing a quote inside a text are covered: doubled, and after a backslash.
        // The C++ literal \\' is \' in the SQL, so the text runs on past it and the ";" that
        // follows does not divide.
        QTest::newRow("aspas dobradas e escapadas")
            << u"insert into t values ('D''Ávila;', 'x\\';y');select 2;"_s
            << QStringList{u"insert into t values ('D''Ávila;', 'x\\';y')"_s, u"select 2"_s};
        // The SQL here ends in two backslashes and a quote. The first backslash escapes the
        // second, so the quote does close the text; looking only at the character before the quote
        // would run the text on into the next statement.
        QTest::newRow("barra invertida no fim do texto")
            << u"insert into t values ('c:\\\\');select 2;"_s
            << QStringList{u"insert into t values ('c:\\\\')"_s, u"select 2"_s};
        QTest::newRow("aspas duplas")
            << u"insert into t values (\"a;\"\"b\\\";\");select 2;"_s
            << QStringList{u"insert into t values (\"a;\"\"b\\\";\")"_s, u"select 2"_s};
        QTest::newRow("identificador com crase e delimitador")
            << u"create table `a;b``c` (x int);select 2;"_s
            << QStringList{u"create table `a;b``c` (x int)"_s, u"select 2"_s};
        // Inside backticks a backslash is an ordinary character, unlike in quotes, so the backtick
        // after it closes the name and the ";" divides.
        QTest::newRow("barra invertida em crase não escapa")
            << u"select `a\\`;select 2;"_s << QStringList{u"select `a\\`"_s, u"select 2"_s};
        // The ";" inside the second comment does not end select 2; the one on the following line
        // does. The comment and the blank before it are gone from the text.
        QTest::newRow("comentário de traços")
            << u"select 1; -- fim; não é instrução\nselect 2 -- também;\n;"_s
            << QStringList{u"select 1"_s, u"select 2"_s};
        // Two dashes open a comment only when a blank or the end of the text follows. Here they
        // are a subtraction of a negative number and must stay.
        QTest::newRow("traços sem espaço não comentam")
            << u"select 1--1;select 2;"_s << QStringList{u"select 1--1"_s, u"select 2"_s};
        QTest::newRow("traços no fim do texto") << u"select 1;--"_s << QStringList{u"select 1"_s};
        QTest::newRow("comentário de cerquilha")
            << u"# cabeçalho; da versão\nselect 1; # depois;\nselect 2;"_s
            << QStringList{u"select 1"_s, u"select 2"_s};
        QTest::newRow("comentário de bloco")
            << u"/* várias\nlinhas; */select/**/1;/* fim */"_s << QStringList{u"select 1"_s};
        QTest::newRow("comentário de versão vai ao servidor")
            << u"/*!40101 SET NAMES utf8 */;\n/*!50003 create procedure p() begin select 1; end */;"_s
            << QStringList{u"/*!40101 SET NAMES utf8 */"_s,
                           u"/*!50003 create procedure p() begin select 1; end */"_s};
        QTest::newRow("comentário de versão com aspas")
            << u"/*! select '*/;' */;select 2;"_s
            << QStringList{u"/*! select '*/;' */"_s, u"select 2"_s};
        // As dump tools write triggers: a comment in the body, with an
        // apostrophe, must neither refuse the script nor join the two.
        QTest::newRow("gatilhos de dump com comentários dentro da versão")
            << u"DELIMITER ;;\n"
               u"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER tg1 "
               u"BEFORE INSERT ON t FOR EACH ROW BEGIN\n"
               u"  -- don't touch; ever\n"
               u"  SET NEW.a = 1;\n"
               u"END */;;\n"
               u"/*!50003 CREATE*/ /*!50003 TRIGGER tg2 BEFORE UPDATE ON t FOR EACH ROW BEGIN\n"
               u"  # it's \"fine\"\n"
               u"  SET NEW.b = 2;\n"
               u"END */;;\n"
               u"DELIMITER ;\n"
               u"select 3;"_s
            << QStringList{
                   u"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER tg1 "
                   u"BEFORE INSERT ON t FOR EACH ROW BEGIN\n  \n  SET NEW.a = 1;\nEND */"_s,
                   u"/*!50003 CREATE*/ /*!50003 TRIGGER tg2 BEFORE UPDATE ON t FOR EACH ROW "
                   u"BEGIN\n  \n  SET NEW.b = 2;\nEND */"_s,
                   u"select 3"_s};
        QTest::newRow("fim de comentário de versão dentro de comentário de linha")
            << u"/*!50003 select 1 -- não fecha */\n + 1 */;select 2;"_s
            << QStringList{u"/*!50003 select 1 \n + 1 */"_s, u"select 2"_s};
        // The three blanks expected are the one before the comment, the one put in its place and
        // the one after it. The lone apostrophe in the comment opens no text.
        QTest::newRow("comentário de bloco dentro de comentário de versão")
            << u"/*!50003 select /* a; 'b */ 1 */;select 2;"_s
            << QStringList{u"/*!50003 select   1 */"_s, u"select 2"_s};
        QTest::newRow("dicas do otimizador e versão MariaDB")
            << u"select /*+ NO_ICP(t) */ 1;/*M!100101 set x=1 */;"_s
            << QStringList{u"select /*+ NO_ICP(t) */ 1"_s, u"/*M!100101 set x=1 */"_s};
        // DELIMITER lines change how the script is divided and are not statements themselves, so
        // they are missing from the list. The $$ inside quotes does not end the procedure.
        QTest::newRow("bloco DELIMITER")
            << u"DELIMITER $$\n"
               u"create procedure p()\nbegin\n  insert into t values (1);\n  select 'x$$';\nend$$\n"
               u"DELIMITER ;\n"
               u"call p();\n"_s
            << QStringList{
                   u"create procedure p()\nbegin\n  insert into t values (1);\n  select 'x$$';\nend"_s,
                   u"call p()"_s};
        QTest::newRow("gatilho com delimitador duplo e minúsculas")
            << u"delimiter ;;\ncreate trigger tg before insert on t for each row begin\n"
               u"  set new.a = 1;\nend;;\ndelimiter ;\nselect 1;"_s
            << QStringList{
                   u"create trigger tg before insert on t for each row begin\n  set new.a = 1;\nend"_s,
                   u"select 1"_s};
        // The command is also recognised after a statement on the same line, not just at the start
        // of a line.
        QTest::newRow("DELIMITER depois de instrução na mesma linha")
            << u"select 1; DELIMITER //\nselect 2//\nDELIMITER ;\nselect 3;"_s
            << QStringList{u"select 1"_s, u"select 2"_s, u"select 3"_s};
        // The word counts as the command only when it stands alone; as the beginning of a longer
        // name it is ordinary SQL.
        QTest::newRow("delimiter como prefixo de nome não é comando")
            << u"delimiters_x;"_s << QStringList{u"delimiters_x"_s};
        // Line ends are trimmed around a statement but kept as they are within it, so the \r\n
        // before the 2 remains.
        QTest::newRow("CRLF") << u"select 1;\r\n-- c\r\nselect\r\n 2;\r\n"_s
                              << QStringList{u"select 1"_s, u"select\r\n 2"_s};
        QTest::newRow("DELIMITER com CRLF")
            << u"DELIMITER $$\r\ncreate procedure p() begin select 1; end$$\r\nDELIMITER ;\r\n"
               u"select 2;\r\n"_s
            << QStringList{u"create procedure p() begin select 1; end"_s, u"select 2"_s};
        // The mark has to be skipped before the first word is read, or DELIMITER would not be
        // recognised and $$ would not divide.
        QTest::newRow("marca de ordem de bytes")
            << QString(QChar(0xFEFF)) + u"DELIMITER $$\nselect 1$$"_s << QStringList{u"select 1"_s};
    }
    void divide() {
        QFETCH(QString, script);
        QFETCH(QStringList, instrucoes);
        const TScriptDividido r = divideScriptSql(script);
        QVERIFY2(r.ok(), qPrintable(r.erro));
        QStringList textos;
        for (const auto& i : r.instrucoes) textos << i.texto;
        QCOMPARE(textos, instrucoes);
    }

    void linhaDeCadaInstrucao() {
        const TScriptDividido r = divideScriptSql(
            u"-- cabeçalho\nselect 1;\n/* a\nb */ select\n2;\nDELIMITER $$\n\n"
            u"create procedure p()\nbegin select ';\n'; end$$\nselect 3$$"_s);
        QVERIFY(r.ok());
        // The count is checked first because a failure returns from the slot, which keeps the
        // indexes below within the list.
        QCOMPARE(r.instrucoes.size(), 4);
        QCOMPARE(r.instrucoes[0].linha, 2);
        QCOMPARE(r.instrucoes[1].linha, 4);
        QCOMPARE(r.instrucoes[2].linha, 8);
        QCOMPARE(r.instrucoes[3].linha, 11);
    }

    // A ";" the server would read as the end of a statement inside what the
    // divider gives as one: such a statement must never share a text with
    // others, or the answers would be told to the wrong statements.
    void variasInstrucoesParaOServidor_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<bool>>("varias");
        QTest::newRow("delimitador comum")
            << u"insert into t values (1);update t set a = 2;"_s << QList<bool>{false, false};
        // The delimiter is $$ here, so the ";" between the two insertions stays inside the first
        // text and marks it. The other two texts hold none.
        QTest::newRow("duas inserções num bloco DELIMITER")
            << u"DELIMITER $$\ninsert into t values (1); insert into t values (2)$$\n"
               u"insert into t values (3)$$\nDELIMITER ;\ninsert into t values (4);"_s
            << QList<bool>{true, false, false};
        // A ";" in quotes, backticks or ordinary comments ends nothing for the server, so it does
        // not set the mark.
        QTest::newRow("ponto e vírgula em aspas, crases e comentários")
            << u"DELIMITER $$\ninsert into `a;b` values ('x;y', \"z;\") -- c;\n"
               u"/* d; */ # e;\n$$"_s
            << QList<bool>{false};
        // Within a version comment the ";" does count, since the server reads that content. The
        // second text is marked even though nothing follows its ";".
        QTest::newRow("comentário de versão")
            << u"/*!50003 insert into t values (1); insert into t values (2) */;"
               u"insert into t values (3) /*!50003 ; */;"_s
            << QList<bool>{true, true};
        // With ";;" as delimiter, the pair that closes a text is not counted, while the single ";"
        // within the second one is.
        QTest::newRow("delimitador duplo")
            << u"DELIMITER ;;\nupdate t set a = 1;;update t set a = 2; "
               u"update t set b = 1;;"_s
            << QList<bool>{false, true};
    }
    void variasInstrucoesParaOServidor() {
        QFETCH(QString, script);
        QFETCH(QList<bool>, varias);
        const TScriptDividido r = divideScriptSql(script);
        QVERIFY2(r.ok(), qPrintable(r.erro));
        QList<bool> lidas;
        for (const auto& i : r.instrucoes) lidas << i.varias;
        QCOMPARE(lidas, varias);
    }

    void textoQueNaoSeLe_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("linha");
        QTest::addColumn<QString>("trecho");
        QTest::newRow("aspas sem fechamento")
            << u"select 1;\ninsert into t values ('abc);\nselect 2;\n"_s << 2 << u"aspas"_s;
        QTest::newRow("aspas escapadas até o fim") << u"select 'abc\\';"_s << 1 << u"aspas"_s;
        QTest::newRow("crase sem fechamento") << u"select 1;\n\nselect `a;"_s << 3 << u"crases"_s;
        QTest::newRow("comentário sem fechamento")
            << u"select 1;\n/* começa\nsem fim;"_s << 2 << u"Comentário"_s;
        QTest::newRow("comentário de versão sem fechamento")
            << u"/*!50003 create procedure p() begin end;"_s << 1 << u"Comentário"_s;
        // Blanks alone after the command are refused; the text of the next line is not taken as
        // the delimiter.
        QTest::newRow("DELIMITER vazio")
            << u"select 1;\nDELIMITER   \nselect 2;"_s << 2 << u"DELIMITER"_s;
    }
    void textoQueNaoSeLe() {
        QFETCH(QString, script);
        QFETCH(int, linha);
        QFETCH(QString, trecho);
        const TScriptDividido r = divideScriptSql(script);
        QVERIFY(!r.ok());
        QCOMPARE(r.linhaErro, linha);
        // The message must name both the cause and the line, since it is what the reader of a
        // refused script gets to see.
        QVERIFY2(r.erro.contains(trecho) && r.erro.contains(QString::number(linha)),
                 qPrintable(r.erro));
    }

    void arquivoEmUtf8OuNaPaginaDeCodigo_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("utf-8") << QByteArray("insert into t values ('Conceição');");
        QTest::newRow("utf-8 com BOM")
            << QByteArray("\xEF\xBB\xBFinsert into t values ('Conceição');");
        // The bytes E7 and E3 are "ç" and "ã" in code page 1252. Together they are not valid
        // UTF-8, as E7 would need continuation bytes after it, and this is what tells the row from
        // the two above.
        QTest::newRow("1252") << QByteArray("insert into t values ('Concei\xE7\xE3o');");
    }
    void arquivoEmUtf8OuNaPaginaDeCodigo() {
        QFETCH(QByteArray, bytes);
        // Page 1252 is passed for all the rows, so the UTF-8 ones pass only if the decoder
        // recognises them from their bytes and uses the page for the rest.
        const TScriptDividido r = divideScriptSql(TFDScript::decodificaScript(bytes, 1252));
        QVERIFY(r.ok());
        QCOMPARE(r.instrucoes.size(), 1);
        // The same text is expected from the three encodings, which also shows that the byte order
        // mark does not reach the statement.
        QCOMPARE(r.instrucoes[0].texto, u"insert into t values ('Conceição')"_s);
    }
};

QTEST_GUILESS_MAIN(TstDivisorSql)
#include "tst_divisor_sql.moc"
