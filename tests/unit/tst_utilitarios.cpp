// The system helpers: messages, processes, launch texts, version texts and
// the text and number formatters.
#include <QFile>
#include <QtTest>

#include "ambiente.h"
#include "common/dm_forms.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/erro.h"

using namespace Qt::StringLiterals;

// Checks the helper modules one by one, each test with its own Ambiente, so processes, files,
// registry and machine facts come from fakes or from a scratch folder on the host. Helpers that
// talk to the system are called through a.modulos and judged by their return value and by what the
// fakes recorded. The pure formatters are static and are called without any environment. Many
// expected values are exact texts shown to the user or stored elsewhere, so a change of wording or
// padding fails here.
class TstUtilitarios : public QObject {
    Q_OBJECT

private slots:
    void exibeMsgRespostaEIcone() {
        Ambiente a;
        auto& u = *a.modulos->dmUtils;
        // Only the two questions use up these answers, in order. The plain messages after them
        // return true without needing one.
        a.janela.respostas = {IJanela::Resposta::Nao, IJanela::Resposta::Sim};
        QVERIFY(!u.exibeMsg(u"Tentar?"_s, u"Atenção"_s, true, true));
        QVERIFY(u.exibeMsg(u"Tentar?"_s, u"Atenção"_s, true, true));
        QVERIFY(u.exibeMsg(u"Pronto"_s, u"Concluído"_s, false, true));
        QVERIFY(u.exibeMsg(u"Cuidado"_s, u"Outro"_s, false, true));
        QCOMPARE(a.janela.mensagens.size(), size_t(4));
        QCOMPARE(a.janela.mensagens[0].tipo, IJanela::TipoMensagem::PerguntaSimNao);
        // For plain messages the title decides the icon: "Concluído" gives the information icon,
        // while "Outro" gives the warning.
        QCOMPARE(a.janela.mensagens[2].tipo, IJanela::TipoMensagem::Informacao);
        QCOMPARE(a.janela.mensagens[3].tipo, IJanela::TipoMensagem::Aviso);

        // Touch mode goes through the form facade, which has no such form here.
        u.gTouch = true;
        // In touch mode even a message without a question returns false, and the text asked for is
        // replaced by the refusal.
        QVERIFY(!u.exibeMsg(u"x"_s, u"Atenção"_s, false, true));
        QCOMPARE(a.janela.mensagens.back().texto,
                 u"Não é possível utilizar o formulário de frmMensagem no Atualizador."_s);
    }

    void fachadaDeFormularios() {
        Ambiente a;
        auto& f = *a.modulos->dmForms;
        // The form calls take these by reference; a refused form must return false and leave the
        // caller's value as it was.
        QString email = u"a@b"_s, cc = u"c@d"_s, senha = u"x"_s;
        QVERIFY(!f.formOpcEmail(1, 2, email, cc));
        QCOMPARE(email, u"a@b"_s);
        QVERIFY(!f.formSenhaAdmin(1, senha));
        QCOMPARE(f.formEnvioEmail(1, 2, 3, 4), QString());
        f.formConfiguracaoConfig();
        f.formProgress({}, {}, {}, 1, 0, 10, {});
        // Five calls but four messages: formProgress is silent, so the last message, index 3,
        // belongs to formConfiguracaoConfig.
        QCOMPARE(a.janela.mensagens.size(), size_t(4));
        QCOMPARE(a.janela.mensagens[3].texto,
                 u"A configuração de terminal só está disponível no módulo Nortavo Gerencial."_s);
        QCOMPARE(a.janela.mensagens[3].titulo, u"Atenção"_s);
    }

    void processosPorNome_data() {
        QTest::addColumn<QStringList>("nomes");
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("esperado");
        // Type 1 asks whether the program runs at all: one instance is enough, letter case is
        // ignored, and a full path is matched by its file name.
        QTest::newRow("tipo 1, maiúsculas") << QStringList{u"PROG.EXE"_s} << 1 << true;
        QTest::newRow("tipo 1, minúsculas") << QStringList{u"prog.exe"_s} << 1 << true;
        QTest::newRow("tipo 1, caminho") << QStringList{u"C:\\Nortavo\\Prog.exe"_s} << 1 << true;
        QTest::newRow("tipo 1, nenhum") << QStringList{u"Outro.exe"_s} << 1 << false;
        // Type 0 asks whether a second copy runs, so a single instance gives false. Unlike type 1
        // it compares the name exactly, and two processes listed as PROG.EXE do not count for
        // Prog.exe.
        QTest::newRow("tipo 0, uma instância") << QStringList{u"Prog.exe"_s} << 0 << false;
        QTest::newRow("tipo 0, duas exatas")
            << QStringList{u"Prog.exe"_s, u"Prog.exe"_s} << 0 << true;
        QTest::newRow("tipo 0, duas em maiúsculas")
            << QStringList{u"PROG.EXE"_s, u"PROG.EXE"_s} << 0 << false;
    }
    void processosPorNome() {
        QFETCH(QStringList, nomes);
        QFETCH(int, tipo);
        QFETCH(bool, esperado);
        Ambiente a;
        int pid = 100;
        for (const auto& n : nomes) a.processos.lista.push_back({pid++, n.toStdString()});
        QCOMPARE(a.modulos->dmUtils->IsRunningProcess(u"Prog.exe"_s, tipo), esperado);
    }

    void killTaskEncerraTodosOsQueCorrespondem() {
        Ambiente a;
        a.processos.lista = {{10, "Nortavo.exe"}, {11, "outro"}, {12, "NORTAVO.EXE"}};
        // The result says whether something was ended, not how many: two processes match here and
        // it is still 1.
        QCOMPARE(a.modulos->dmUtils->killTask(u"nortavo.exe"_s), 1);
        QCOMPARE(a.processos.encerrados, (std::vector<int>{10, 12}));
        QCOMPARE(a.modulos->dmUtils->killTask(u"ninguem.exe"_s), 0);
    }

    void textosDoShellExecuta() {
        Ambiente a;
        auto& u = *a.modulos->dmUtils;
        // The third argument chooses the form of the answer: false gives a text for the user, true
        // gives the bare error code as text, here 2 for a file not found.
        QCOMPARE(u.shellExecuta(u"C:\\Nortavo\\Falta.exe"_s, {}, false, SW_HIDE),
                 u"Aquivo não encontrado"_s);
        QCOMPARE(u.shellExecuta(u"C:\\Nortavo\\Falta.exe"_s, {}, true, SW_HIDE), u"2"_s);
        a.escreve(u"C:\\Nortavo\\leia.txt"_s, "x");
        QCOMPARE(u.shellExecuta(u"C:\\Nortavo\\leia.txt"_s, {}, false, SW_HIDE),
                 u"Não há aplicação associada com o nome do arquivo"_s);
        // Found by name alone, with no folder given. An empty text means the launch worked.
        QCOMPARE(u.shellExecuta(u"net.exe"_s, u"start X"_s, false, SW_HIDE), QString());
    }

    void versaoDeArquivos_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("5.3.12.7") << u"versao_5_3_12_7.exe"_s << u"V5.03.12.07"_s;
        QTest::newRow("10.10.0.115") << u"versao_10_10_0_115.exe"_s << u"V10.10.00.115"_s;
        QTest::newRow("1.0.0.0") << u"versao_1_0_0_0.exe"_s << u"V1.00.00.00"_s;
        // From here on no version can be read, and the answer is an empty string instead of an
        // error.
        QTest::newRow("sem bloco de versão") << u"sem_versao.exe"_s << QString();
        QTest::newRow("truncado") << u"truncado.exe"_s << QString();
        QTest::newRow("não é PE") << u"make.sh"_s << QString();
        QTest::newRow("ausente") << u"nada.exe"_s << QString();
    }
    void versaoDeArquivos() {
        QFETCH(QString, fixture);
        QFETCH(QString, esperado);
        Ambiente a;
        // The result of the copy is not checked because the "ausente" row names a fixture that
        // does not exist; modulo.exe is then missing, which is the case wanted.
        QFile::copy(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/") + fixture,
                    a.host(u"C:\\Nortavo\\modulo.exe"_s));
        // Asked for in another letter case than it was written, as Windows paths ignore case.
        QCOMPARE(a.modulos->dmUtils->GetExeVersion(u"c:\\nortavo\\MODULO.EXE"_s), esperado);
    }

    void versaoDoProprioPrograma() {
        Ambiente a;
        // Only the shape is checked, four numbers joined by dots, so the test survives a new
        // version number. Unlike GetExeVersion, the text has no leading V.
        QVERIFY(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_s)
                    .match(a.modulos->dmUtils->getAppVersionStr())
                    .hasMatch());
    }

    void dateToString_data() {
        QTest::addColumn<QString>("separador");
        QTest::addColumn<QString>("formato");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("DDMMAAAA /") << u"/"_s << u"DDMMAAAA"_s << u"05/03/2024"_s;
        QTest::newRow("DDMMAAAA -") << u"-"_s << u"DDMMAAAA"_s << u"05-03-2024"_s;
        // A dot as separator is treated like an empty one: the digits come out joined.
        QTest::newRow("DDMMAAAA ponto") << u"."_s << u"DDMMAAAA"_s << u"05032024"_s;
        QTest::newRow("AAAAMMDD /") << u"/"_s << u"AAAAMMDD"_s << u"2024/03/05"_s;
        QTest::newRow("MMDDAAAA vazio") << QString() << u"MMDDAAAA"_s << u"03052024"_s;
        // An unknown format gives an empty text, not a partly formatted date.
        QTest::newRow("formato desconhecido") << u"/"_s << u"DDMM"_s << QString();
    }
    void dateToString() {
        QFETCH(QString, separador);
        QFETCH(QString, formato);
        QFETCH(QString, esperado);
        QCOMPARE(TdmUtils::dateToString(QDate(2024, 3, 5), separador, formato), esperado);
    }

    void compararValores_data() {
        QTest::addColumn<double>("origem");
        QTest::addColumn<double>("comparar");
        QTest::addColumn<int>("esperado");
        // Both values are rounded to two decimals before comparing: 10.004 and 10.001 both become
        // 10.00 and are equal, while 10.01 against 10.00 is greater.
        QTest::newRow("iguais arredondados") << 10.004 << 10.001 << 0;
        QTest::newRow("maior") << 10.01 << 10.001 << 1;
        QTest::newRow("menor") << 10.001 << 10.01 << -1;
    }
    void compararValores() {
        QFETCH(double, origem);
        QFETCH(double, comparar);
        QFETCH(int, esperado);
        QCOMPARE(TdmUtils::compararValores(origem, comparar, u"2"_s), esperado);
    }

    void formatadoresDeTexto() {
        // "D" fills on the right and "E" on the left, up to the given width. Text already longer
        // than the width is returned whole, not cut.
        QCOMPARE(TdmUtils::insereCaracter(u"D"_s, u" "_s, u"abc"_s, 5), u"abc  "_s);
        QCOMPARE(TdmUtils::insereCaracter(u"E"_s, u" "_s, u"abc"_s, 5), u"  abc"_s);
        QCOMPARE(TdmUtils::insereCaracter(u"D"_s, u" "_s, u"abc"_s, 2), u"abc"_s);
        QCOMPARE(TdmUtils::quotedStringParaSQL(QString()), u"''"_s);
        // The apostrophe, which would end the SQL literal, is replaced by an acute accent, and the
        // backslash is doubled. A null string still yields a pair of quotes.
        QCOMPARE(TdmUtils::quotedStringParaSQL(u"d'a\\b"_s), u"'d´a\\\\b'"_s);
        QCOMPARE(TdmUtils::soNumericos(u"12/12/2024 18:10:05"_s), u"12122024181005"_s);
        // Just the last extension is removed, so an inner dot stays.
        QCOMPARE(TdmUtils::extractFileOnlyName(u"C:\\Nortavo\\Report.old.exe"_s), u"Report.old"_s);
        QCOMPARE(TdmUtils::extractFileOnlyName(u"C:\\Nortavo\\LEIAME"_s), u"LEIAME"_s);
        // The character | is not allowed in a Windows file name, and it raises the error instead
        // of returning a text.
        QVERIFY_THROWS_EXCEPTION(EErro, TdmUtils::extractFileOnlyName(u"C:\\a|b.exe"_s));
    }

    void informacoesDaMaquina() {
        Ambiente::Opcoes o;
        // These facts take the place of the default machine, so each getter below can be traced to
        // one line of this text.
        o.fatos = u"[system]\ncomputer_name=SERVIDOR-LOJA\nwindows64=0\nadmin=1\ninternet=1\n"_s;
        Ambiente a(o);
        auto& g = *a.modulos->dmUtilsGeneralInfo;
        QCOMPARE(g.pubNomeComputador(), u"SERVIDOR-LOJA"_s);
        QVERIFY(!g.isWindows64());
        QVERIFY(g.rodandoComoAdmin());
        QVERIFY(a.modulos->dmUtils->estaConectado());
        QVERIFY(!a.modulos->dmUtils->verificaVisualCInstalado());
        // The registry is a folder tree on the host, and creating the folder is creating the key.
        // The same question was answered false just before, so the key alone makes the difference.
        QDir().mkpath(
            a.raiz() +
            u"/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Classes/Installer/Dependencies/{f65db027-aff3-4070-886a-0d87064aabb1}"_s);
        QVERIFY(a.modulos->dmUtils->verificaVisualCInstalado());

        a.escreve(u"C:\\Nortavo\\velha\\sub\\x.txt"_s, "x");
        // Must remove the folder with its subfolder and file. The next call names a folder that
        // never existed and has to pass without an error.
        a.modulos->dmUtils->deletarDiretorio(u"C:\\Nortavo\\velha"_s);
        a.modulos->dmUtils->deletarDiretorio(u"C:\\Nortavo\\nunca"_s);
        QVERIFY(!a.existe(u"C:\\Nortavo\\velha"_s));
    }
};

// The messages go to the fake window, so these helpers too run without a GUI application object.
QTEST_GUILESS_MAIN(TstUtilitarios)
#include "tst_utilitarios.moc"
