// The update run on a machine with scripted services, processes and clock:
// the order of its stages, the stage rows, the services' counter, the end
// states and the errors a stage lets escape.
#include <QProcess>
#include <QtTest>
#include <stdexcept>

#include "ambiente.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao.h"

using namespace Qt::StringLiterals;

namespace {

// RAIZ_PROJETO is joined to the path at compile time, so it must be defined as a string literal.
// The closing slash matters because instalaModulo appends the fixture name directly.
const QString kPe = QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/");

// One run on a new machine: the stage operations record their calls and what
// they saw, and answer as the test says.
struct Corrida {
    // Has to stay above atu: members are initialised in declaration order, and atu is a reference
    // taken through a.modulos.
    Ambiente a;
    TdmAtualizador& atu = *a.modulos->dmAtualizador;
    // Names of the operations in the order the run called them. A stage the run skips leaves no
    // name, so comparing the whole list checks both order and absence.
    QStringList chamadas;
    // State of the services and the window seen by each stage operation.
    QHash<QString, int> mysql57Em;
    // Starts true and is and-ed in registra, so a single operation that finds the window not busy,
    // or without the hourglass, turns it false for the rest of the run.
    bool sempreOcupada = true;

    // The answer of carregaConexoes. It is independent of terminais, which sets how many rows that
    // operation loads, so a test about connected terminals sets both.
    bool conexoes = false;
    int terminais = 0;
    // An empty text means the stage succeeds; any other text is the error it reports. Set them
    // before executa(), since operacoes() copies most of them into the operations it builds.
    QString falhaDownload, falhaBackup, falhaBancos, falhaScripts;
    // Optional hooks run inside the copy and version-record operations. Those two have no error
    // parameter, so a test makes them fail by throwing from here.
    std::function<void()> aoCopiar, aoGravarVersoes;
    bool desligar = false;
    // The archive the backup operation leaves, as the real one does.
    QString arquivoDeBackup;
    // The run's record as it is on disk when each stage operation begins.
    QHash<QString, QString> andamentoEm;

    // Prepares a run that succeeds from start to end: previous version 2501000, two versions to
    // apply, the 5.7 server running and the working folders in place. Tests change this state
    // afterwards, before executa().
    Corrida() {
        atu.logAtualizacao(u"Iniciando o atualizador."_s, 0);
        atu.gUltimaVersaoAntesAtualizacao = 2501000;
        atu.cdsVer.recria();
        atu.cdsVer.append({2502000, u"Notas"_s, u"5.02.00.00"_s});
        atu.cdsVer.append({5031207, u"Notas"_s, u"5.03.12.07"_s});
        // Running by default, so a plain run goes through both the stop and the start of the
        // server. Tests install the service again under the same name to give it another state.
        a.servicosFalsos.instala("MySQL57", plat::kServiceRunning);
        for (const char* pasta : {"dwd", "backup"}) {
            QDir().mkpath(a.host(u"C:\\Nortavo\\"_s + QLatin1String(pasta)));
        }
        // An installation on the 5.7 server: its data folder is there.
        QDir().mkpath(a.host(u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s));
    }

    // The record in a few words: the stops, whether a backup is named, and
    // each step begun (I) or concluded (C).
    QString andamento() {
        // Read from the file into a new object and not taken from atu.gAndamento, so the text
        // shows what was really saved at that moment.
        TAndamentoAtualizacao r;
        QString erro;
        if (r.carrega(a.host(TAndamentoAtualizacao::caminhoWindows()), erro) !=
            TAndamentoAtualizacao::Leitura::Lida) {
            return u"-"_s;
        }
        // Example of the result: "parados:MonNortavoSVC,MySQL57 v2501000_01022025_100000 scripts=C
        // implantacao=I". The first part is there even with no service stopped, and is then just
        // "parados:".
        QStringList partes{u"parados:"_s + r.servicosParados().join(u','), r.backup()};
        using P = TAndamentoAtualizacao::Passo;
        // The order of this table is the order of the steps in the text, and the expected strings
        // of the tests depend on it.
        const std::pair<P, const char16_t*> passos[] = {{P::Scripts, u"scripts"},
                                                        {P::Implantacao, u"implantacao"},
                                                        {P::RegistrosVersao, u"registros"},
                                                        {P::ConfigIni, u"config"}};
        for (const auto& [passo, nome] : passos) {
            const auto e = r.passo(passo);
            if (e == TAndamentoAtualizacao::Estado::Nenhum) continue;
            partes << QString::fromUtf16(nome) + u'=' +
                          (e == TAndamentoAtualizacao::Estado::Concluido ? u'C' : u'I');
        }
        // Without a backup the name is an empty part; left in, it would put a second space in the
        // joined text.
        partes.removeAll(QString());
        return partes.join(u' ');
    }

    // Called first in the operations that use it, so what it stores is the state the run had
    // prepared before the operation acted. If a name came twice, chamadas would keep both entries,
    // while the hashes would keep the later state.
    void registra(const QString& nome) {
        andamentoEm[nome] = andamento();
        chamadas << nome;
        mysql57Em[nome] = a.servicosFalsos.estadoAtual("MySQL57");
        sempreOcupada = sempreOcupada && a.janela.ocupada && a.janela.ampulheta;
    }

    // The operations hold this pointer, so the Corrida must outlive the returned structure.
    // confereAndamento is left unset here; the test that needs it fills it in on its own copy.
    TOperacoesAtualizacao operacoes() {
        TOperacoesAtualizacao op;
        op.carregaConexoes = [this] {
            registra(u"carregaConexoes"_s);
            // Recreated on each call so that rows from an earlier load do not add up.
            atu.cdsConexoes.recria();
            for (int i = 0; i < terminais; ++i) {
                atu.cdsConexoes.append({u"CAIXA%1"_s.arg(i), u"Terminal"_s, 0, 2});
            }
            return conexoes;
        };
        // Builds an operation that records its name and reports a fixed result. The inner lambda
        // copies nome and falha because both references may be gone when the run calls it; the
        // error text is therefore fixed when operacoes() runs.
        const auto etapa = [this](const QString& nome, const QString& falha) {
            return [this, nome, falha](QString& erro) {
                registra(nome);
                // Assigned on success too, which leaves the caller's error text empty.
                erro = falha;
                return falha.isEmpty();
            };
        };
        op.baixaArquivosAtualizacaoNortavo = etapa(u"download"_s, falhaDownload);
        // Written out instead of using etapa because a successful backup may also have to leave a
        // file. falhaBackup is read here at the moment of the call.
        op.executarBackupNortavo = [this](QString& erro) {
            registra(u"backup"_s);
            erro = falhaBackup;
            // A failed backup leaves no archive. With arquivoDeBackup empty the stage still
            // succeeds, but the run's record then names no backup.
            if (falhaBackup.isEmpty() && !arquivoDeBackup.isEmpty()) {
                a.escreve(u"C:\\Nortavo\\backup\\"_s + arquivoDeBackup, "zip");
            }
            return falhaBackup.isEmpty();
        };
        op.confereBancosNoServidor = etapa(u"bancos"_s, falhaBancos);
        op.atualizaScriptsSQLNortavo = etapa(u"scripts"_s, falhaScripts);
        op.copiaArquivosNortavo = [this] {
            registra(u"copia"_s);
            if (aoCopiar) aoCopiar();
        };
        op.atualizaTabVerNortavo = [this] {
            registra(u"tabver"_s);
            if (aoGravarVersoes) aoGravarVersoes();
        };
        op.setVersaoNortavoINI = [this] { registra(u"ini"_s); };
        // Notes the name without registra: the question belongs to the end of the run, and the
        // window flags and the record are not sampled for it.
        op.desligarAoTerminar = [this] {
            chamadas << u"desligar?"_s;
            return desligar;
        };
        return op;
    }

    // Builds the operations anew at the call, so whatever a test set in the fields up to here
    // takes effect.
    void executa() { executaAtualizacao(*a.modulos, operacoes()); }

    QString log() {
        // Decoded as Latin-1, one byte per character. Checks on accented texts such as
        // "Atualização concluída." rely on the log being written that way.
        return QString::fromLatin1(a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu.gArqLog));
    }
    // Gives an empty string for a notebook whose page the run did not set.
    QString pagina(const QString& notebook) { return a.janela.paginas.value(notebook); }
    void instalaModulo(const QString& nome, const QString& fixture) {
        QFile f(kPe + fixture);
        // QVERIFY returns from this helper and not from the test that called it: a fixture that
        // cannot be opened marks the test as failed, but the caller goes on.
        QVERIFY(f.open(QIODevice::ReadOnly));
        a.escreve(u"C:\\Nortavo\\"_s + nome, f.readAll());
    }
};

// The calls of a run that succeeds. Stopping and starting services are not operations and leave no
// name here; they happen around "backup". The shutdown question comes last, after the clean-up.
const QStringList kTodasAsEtapas{u"carregaConexoes"_s, u"download"_s, u"backup"_s,
                                 u"bancos"_s,          u"scripts"_s,  u"copia"_s,
                                 u"tabver"_s,          u"ini"_s,      u"desligar?"_s};

// The run's failure display, whatever stage failed.
void verificaFalha(Corrida& c, const QString& memo) {
    // The memo is compared in full, so for an error of several lines their order and the CRLF
    // between them count as well.
    QCOMPARE(c.a.janela.textos.value(u"memErros"_s), memo);
    QCOMPARE(c.pagina(u"ntbClient"_s), u"pageErros"_s);
    QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageVazia"_s);
    QCOMPARE(c.pagina(u"ntbBottom"_s), u"pageFechar"_s);
    QVERIFY(!c.a.janela.ocupada);
    QVERIFY(!c.a.janela.ampulheta);
    // For a memo of several lines just the last one is looked for in the log; for a single line,
    // split returns the whole text. The log is printed when the check fails.
    QVERIFY2(c.log().contains(memo.split(u"\r\n"_s).last()), qPrintable(c.log()));
    QVERIFY(!c.log().contains(u"Atualização concluída"_s));
}

}  // namespace

// A slot ending in _data supplies the rows for the slot of the same name. The slots build their
// Corrida locally, so a row starts on a new machine and nothing passes from one to the next.
class TstAtualizacao : public QObject {
    Q_OBJECT

private slots:
    // The reference run: default machine, no failure, nobody connected. It checks the calls, the
    // server's state at two stages, the final pages, the image history of the rows and the log.
    void etapasEmOrdem() {
        Corrida c;
        c.executa();
        QCOMPARE(c.chamadas, kTodasAsEtapas);
        QVERIFY(c.sempreOcupada);
        // The backup is made with the database server stopped; the scripts
        // find it running again.
        QCOMPARE(c.mysql57Em[u"backup"_s], plat::kServiceStopped);
        QCOMPARE(c.mysql57Em[u"scripts"_s], plat::kServiceRunning);
        QCOMPARE(c.a.janela.janelasConexoes, 0);

        QCOMPARE(c.pagina(u"ntbClient"_s), u"pageEtapasAtualizacao"_s);
        QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
        QCOMPARE(c.pagina(u"ntbBottom"_s), u"pageAtualizado"_s);
        // The default true is the opposite of what is expected, so a button the run did not touch
        // fails the check instead of passing unnoticed.
        QCOMPARE(c.a.janela.habilitados.value(u"btnAtualizar"_s, true), false);
        QVERIFY(!c.a.janela.ocupada);
        QVERIFY(!c.a.janela.ampulheta);
        QCOMPARE(c.a.janela.finalizacoes, 0);
        QVERIFY(c.a.janela.mensagens.empty());
        // Each row: cleared, running, cleared, done. The 5.7 row stays hidden.
        const QList<int> rodouEConcluiu{-1, TdmAtualizador::kImagemEtapaExecutando, -1,
                                        TdmAtualizador::kImagemEtapaConcluida};
        for (const QString& imagem :
             {u"imgAtuDownload"_s, u"imgAtuParaServico"_s, u"imgAtuBackup"_s, u"imgAtuScript"_s}) {
            QCOMPARE(c.a.janela.historicoImagens.value(imagem), rodouEConcluiu);
        }
        // Two separate checks: the row's image was not set at all, and its panel was explicitly
        // hidden. The default true in the next line fails if the run did not set the visibility.
        QVERIFY(!c.a.janela.historicoImagens.contains(u"imgAtuMySQL57"_s));
        QCOMPARE(c.a.janela.visiveis.value(u"pnlAtuMySQL57"_s, true), false);
        QVERIFY(c.log().contains(u"Parando o serviço: MySQL57"_s));
        QVERIFY(c.log().contains(u"Executando o serviço: MySQL57"_s));
        QVERIFY(c.log().contains(u"Atualização concluída."_s));
    }

    // A second click, or one while the verification works, does nothing.
    void ignoradaEnquantoOcupada() {
        Corrida c;
        // Busy before the run begins. The empty page map below shows that the run returned before
        // it touched the window, not merely before the first stage.
        c.a.janela.ocupada = true;
        c.executa();
        QVERIFY(c.chamadas.isEmpty());
        QVERIFY(c.a.janela.paginas.isEmpty());
    }

    // contador is the full history of the counter label: the start, one text after each stop, and
    // the last text once more. Two things to stop give 0/2, 1/2, 2/2, 2/2. paradas holds the stop
    // requests in their order.
    void contadorServicos_data() {
        QTest::addColumn<QStringList>("rodando");
        QTest::addColumn<bool>("backupRodando");
        QTest::addColumn<int>("versao");
        QTest::addColumn<QStringList>("contador");
        QTest::addColumn<QStringList>("paradas");
        // With nothing running the counter still shows 0/0 twice, no stop is requested, and the
        // server is started after the backup all the same.
        QTest::newRow("nada a parar") << QStringList() << false << 2501000
                                      << QStringList{u"0/0"_s, u"0/0"_s} << QStringList();
        QTest::newRow("monitor e MySQL57")
            << QStringList{u"MonNortavoSVC"_s, u"MySQL57"_s} << false << 2501000
            << QStringList{u"0/2"_s, u"1/2"_s, u"2/2"_s, u"2/2"_s}
            << QStringList{u"stop MonNortavoSVC"_s, u"stop MySQL57"_s};
        // Five things are counted: the three companion services, MySQL and the NortavoBackup
        // process. The process is ended and not stopped, so paradas has four entries. With 3250000
        // as the previous version the server to stop is MySQL, and the running MySQL57 is left out
        // of the count.
        QTest::newRow("tudo, servidor 4.1")
            << QStringList{u"MonNortavoSVC"_s, u"NortavoIFood"_s, u"NortavoWiFire"_s, u"MySQL"_s,
                           u"MySQL57"_s}
            << true << 3250000
            << QStringList{u"0/5"_s, u"1/5"_s, u"2/5"_s, u"3/5"_s, u"4/5"_s, u"5/5"_s, u"5/5"_s}
            << QStringList{u"stop MonNortavoSVC"_s, u"stop NortavoIFood"_s, u"stop NortavoWiFire"_s,
                           u"stop MySQL"_s};
        // With 4000000 as the previous version the server is MySQL57. The other service, though
        // running, is neither counted nor stopped, which makes the total 1.
        QTest::newRow("MySQL antigo rodando numa versão nova")
            << QStringList{u"MySQL"_s, u"MySQL57"_s} << false << 4000000
            << QStringList{u"0/1"_s, u"1/1"_s, u"1/1"_s} << QStringList{u"stop MySQL57"_s};
    }
    void contadorServicos() {
        QFETCH(QStringList, rodando);
        QFETCH(bool, backupRodando);
        QFETCH(int, versao);
        QFETCH(QStringList, contador);
        QFETCH(QStringList, paradas);
        Corrida c;
        c.atu.gUltimaVersaoAntesAtualizacao = versao;
        // Replaces the running service of the constructor. It must come before the loop, which
        // sets MySQL57 running again for the rows that list it.
        c.a.servicosFalsos.instala("MySQL57", plat::kServiceStopped);
        for (const QString& s : rodando) c.a.servicosFalsos.instala(s.toStdString(), 4);
        if (backupRodando) {
            c.a.processos.lista.push_back({4242, "NortavoBackup.exe"});
            // Makes the process really go away when the run ends it. Without it the process
            // survives, which is the failure that case 2 of falhas() provokes.
            c.a.processos.encerraDeFato = true;
        }
        c.executa();
        QCOMPARE(c.chamadas, kTodasAsEtapas);
        QCOMPARE(c.a.janela.historicoTextos.value(u"lblAtuServicos"_s), contador);
        QStringList pedidas;
        for (const auto& p : c.a.servicosFalsos.pedidos) {
            // rfind with position 0 tests for a prefix. It leaves out the other requests, such as
            // the start of MySQL57 after the backup.
            if (p.rfind("stop ", 0) == 0) pedidas << QString::fromStdString(p);
        }
        QCOMPARE(pedidas, paradas);
        QCOMPARE(c.a.processos.encerrados,
                 backupRodando ? std::vector<int>{4242} : std::vector<int>{});
        // Only the database server comes back; the companion services stay stopped.
        QCOMPARE(c.a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
        if (rodando.contains(u"MonNortavoSVC"_s)) {
            QVERIFY(c.a.servicosFalsos.estadoAtual("MonNortavoSVC") != plat::kServiceRunning);
        }
    }

    // The two rows cover the singular and the plural wording: "1 terminal está" against "3
    // terminais estão".
    void terminaisAbandonados_data() {
        QTest::addColumn<int>("terminais");
        QTest::addColumn<QString>("texto");
        QTest::newRow("um") << 1 << u"No momento 1 terminal está usando o sistema"_s;
        QTest::newRow("três") << 3 << u"No momento 3 terminais estão usando o sistema"_s;
    }
    void terminaisAbandonados() {
        QFETCH(int, terminais);
        QFETCH(QString, texto);
        Corrida c;
        c.conexoes = true;
        c.terminais = terminais;
        // Stands for the user giving up in the terminals window. The run then ends on the
        // validation page, not on the errors page, with the window free again.
        c.a.janela.resultadoConexoes = IJanela::mrCancel;
        c.executa();
        QCOMPARE(c.chamadas, QStringList{u"carregaConexoes"_s});
        QCOMPARE(c.a.janela.janelasConexoes, 1);
        QCOMPARE(c.a.janela.textos.value(u"lblErrosConexao1"_s), texto);
        QCOMPARE(c.a.janela.visiveis.value(u"pnlValidacaoUsuariosConectados"_s), true);
        QCOMPARE(c.pagina(u"ntbClient"_s), u"pageValidacao"_s);
        QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageVazia"_s);
        QCOMPARE(c.pagina(u"ntbBottom"_s), u"pageFechar"_s);
        QVERIFY(!c.a.janela.ocupada);
        QVERIFY(!c.a.janela.ampulheta);
        QVERIFY(c.log().contains(texto));
        // Nothing was stopped.
        QVERIFY(c.a.servicosFalsos.pedidos.empty());
    }

    // The terminals window closing by itself (nobody left) lets the run go on.
    void terminaisDesconectados() {
        Corrida c;
        c.conexoes = true;
        c.terminais = 2;
        // After mrOk the run goes straight on to the download: the expected list has
        // carregaConexoes once, so the connections are not loaded a second time through that
        // operation.
        c.a.janela.resultadoConexoes = IJanela::mrOk;
        c.executa();
        QCOMPARE(c.a.janela.janelasConexoes, 1);
        QCOMPARE(c.chamadas, kTodasAsEtapas);
        QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
    }

    // caso selects the branch of the switch in falhas(), and memo is the text expected on the
    // errors page. The rows follow the order of the stages, which is why 9 and 10 stand between
    // lower numbers. An empty linhaParada skips the check of the row image.
    void falhas_data() {
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QStringList>("chamadas");
        QTest::addColumn<QString>("linhaParada");
        // Also the list for failures while stopping services: that work comes after the download
        // and before the backup and adds no name of its own.
        const QStringList ateBackup{u"carregaConexoes"_s, u"download"_s};
        QTest::newRow("download") << 0 << u"Falha ao baixar o arquivo \"a.zip\"."_s
                                  << QStringList{u"carregaConexoes"_s, u"download"_s}
                                  << u"imgAtuDownload"_s;
        QTest::newRow("monitor não para")
            << 1
            << u"Foram realizadas 30 tentativas e o atualizador não conseguiu parar o serviço \"MonNortavoSVC\"."_s
            << ateBackup << u"imgAtuParaServico"_s;
        QTest::newRow("NortavoBackup sobrevive") << 2 << u"Não foi finalizado o NortavoBackup.exe"_s
                                                 << ateBackup << u"imgAtuParaServico"_s;
        QTest::newRow("servidor não termina de parar")
            << 9
            << u"O serviço \"MySQL57\" não terminou de parar; o backup não pode ser feito com o servidor de banco de dados em execução."_s
            << ateBackup << u"imgAtuParaServico"_s;
        QTest::newRow("backup") << 3 << u"Falha ao compactar a pasta \"reports\"."_s
                                << (ateBackup + QStringList{u"backup"_s}) << u"imgAtuBackup"_s;
        // The start of the server comes between the backup and the check of the databases, so
        // "bancos" is not reached.
        QTest::newRow("MySQL57 não inicia")
            << 4
            << u"Foram realizadas 30 tentativas e o atualizador não conseguiu executar o serviço \"MySQL57\"."_s
            << (ateBackup + QStringList{u"backup"_s}) << QString();
        QTest::newRow("servidor sem um banco da verificação")
            << 10 << u"O servidor de banco de dados não tem o banco de dados \"nortavo_matriz\"."_s
            << (ateBackup + QStringList{u"backup"_s, u"bancos"_s}) << QString();
        // The second line is the cause reported by the operation; the run itself adds the line
        // before it and the four after it. The restore instructions appear here because the
        // scripts had already begun, unlike in the earlier failures.
        QTest::newRow("scripts")
            << 5
            << QStringList{u"Falha na execução dos scripts da atualização."_s,
                           u"Access denied for user 'nortavo'@'localhost' to database 'nortavo_matriz'"_s,
                           u"Para voltar à situação de antes da atualização, restaure o backup mais recente da pasta C:\\Nortavo\\backup com o comando (NOME é o nome do arquivo sem \".zip\"):"_s,
                           u"C:\\Nortavo\\Atualizador.exe /restaurar NOME"_s,
                           u"Depois, abra o atualizador novamente para fazer a atualização."_s,
                           u"Se preferir, corrija a causa da falha e abra o atualizador novamente: a atualização continuará do ponto em que parou."_s}
                   .join(u"\r\n"_s)
            << (ateBackup + QStringList{u"backup"_s, u"bancos"_s, u"scripts"_s})
            << u"imgAtuScript"_s;
        // The copy and the version records have no row of their own: the script row is still at
        // "running" when they work, so it is the one left there.
        QTest::newRow("erro escapa da cópia")
            << 6 << u"Não foi possível gravar o arquivo \"C:\\Nortavo\\Nortavo.exe\"."_s
            << (ateBackup + QStringList{u"backup"_s, u"bancos"_s, u"scripts"_s, u"copia"_s})
            << u"imgAtuScript"_s;
        QTest::newRow("erro do servidor escapa dos registros de versão")
            << 7 << u"Unknown column 'DATAATU' in 'field list'"_s
            << (ateBackup +
                QStringList{u"backup"_s, u"bancos"_s, u"scripts"_s, u"copia"_s, u"tabver"_s})
            << u"imgAtuScript"_s;
        // A thrown value that carries no text gets a general message in place of its own.
        QTest::newRow("erro desconhecido")
            << 8 << u"Erro inesperado durante a atualização."_s
            << (ateBackup + QStringList{u"backup"_s, u"bancos"_s, u"scripts"_s, u"copia"_s})
            << u"imgAtuScript"_s;
    }
    void falhas() {
        QFETCH(int, caso);
        QFETCH(QString, memo);
        QFETCH(QStringList, chamadas);
        QFETCH(QString, linhaParada);
        Corrida c;
        switch (caso) {
            case 0:
                c.falhaDownload = memo;
                break;
            case 1:
                c.a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceRunning);
                // The refusal is listed in lower case although the service was installed as
                // MonNortavoSVC.
                c.a.servicosFalsos.recusam.push_back("monnortavosvc");
                // Queued as the answer to the question that follows the failed attempts; with Nao
                // the run gives up and shows the text in memo.
                c.a.janela.respostas.push_back(IJanela::Resposta::Nao);
                break;
            case 2:
                // encerraDeFato stays unset, so the process is still in the list after the run has
                // tried to end it.
                c.a.processos.lista.push_back({77, "NortavoBackup.exe"});
                break;
            case 3:
                c.falhaBackup = memo;
                break;
            case 4:
                // Must be stopped beforehand: a refusal against a running server would already
                // fail at its stop, before the backup, and the start would not be tested.
                c.a.servicosFalsos.instala("MySQL57", plat::kServiceStopped);
                c.a.servicosFalsos.recusam.push_back("mysql57");
                c.a.janela.respostas.push_back(IJanela::Resposta::Nao);
                break;
            case 5:
                // Passes in just the second line of memo, the server's error; the other five must
                // come from the run.
                c.falhaScripts = memo.split(u"\r\n"_s).value(1);
                break;
            case 6:
                c.aoCopiar = [memo] { throw EErro(memo); };
                break;
            case 7:
                // Not an EErro, so it shows that the text of an ordinary standard exception
                // reaches the errors page too.
                c.aoGravarVersoes = [memo] { throw std::runtime_error(memo.toStdString()); };
                break;
            case 8:
                // An int is not derived from std::exception, so just a catch-all handler can take
                // it.
                c.aoCopiar = [] { throw 42; };
                break;
            case 9:
                // The stop is accepted but does not conclude, however often the state is asked.
                // This differs from case 1, where the service refuses the request.
                c.a.servicosFalsos.consultasAteConcluir = -1;
                break;
            case 10:
                c.falhaBancos = memo;
                break;
        }
        c.executa();
        QCOMPARE(c.chamadas, chamadas);
        verificaFalha(c, memo);
        // The failing stage's row stays at "running".
        if (!linhaParada.isEmpty())
            QCOMPARE(c.a.janela.imagens.value(linhaParada), TdmAtualizador::kImagemEtapaExecutando);
    }

    // A program in dwd that is running cannot be deleted: the clean-up ends
    // the run on the errors page with the folder helper's text.
    void dwdEmUso() {
        Corrida c;
        const QString programa = c.a.host(u"C:\\Nortavo\\dwd\\Prodix.exe"_s);
        // A real program is copied so that the file in dwd can be executed and be in use while the
        // clean-up runs.
        QVERIFY(QFile::copy(u"/bin/sleep"_s, programa));
        QProcess emUso;
        emUso.start(programa, {u"30"_s});
        // The run must not begin before the program is up, or the file would still be free to
        // delete.
        QVERIFY(emUso.waitForStarted());
        c.executa();
        // Ended before the checks, because a failing QCOMPARE returns from the test at once and
        // would skip these lines.
        emUso.kill();
        emUso.waitForFinished();
        // Eight of the nine names, up to "ini". The clean-up therefore comes after the version is
        // written to the INI and before the shutdown question.
        QCOMPARE(c.chamadas, kTodasAsEtapas.mid(0, 8));
        // The expected text has the folder in lower case and the file name with the capitals it
        // has on disk.
        verificaFalha(c,
                      u"Não foi possível excluir o diretório \"c:\\nortavo\\dwd\\Prodix.exe\"."_s);
    }

    // Sets files that must go beside files that must stay, so that a clean-up that deletes too
    // much fails as well as one that deletes too little.
    void limpeza() {
        Corrida c;
        c.a.escreve(u"C:\\Nortavo\\dwd\\nortavo2502000.sql"_s, "select 1;");
        c.a.escreve(u"C:\\Nortavo\\dwd\\reports\\vendas\\pedido.fr3"_s, "r");
        c.a.escreve(u"C:\\Nortavo\\backup\\exeanteriores\\NorComanda_ant.exe"_s, "velho");
        c.a.escreve(u"C:\\Nortavo\\backup\\v2501000_01012025_100000.zip"_s, "zip");
        c.a.escreve(u"C:\\Nortavo\\Prodix_ant.exe"_s, "velho");
        c.a.escreve(u"C:\\Nortavo\\LanzorPDV_ant.exe"_s, "velho");
        c.a.escreve(u"C:\\Nortavo\\reports_ant\\vendas\\pedido.fr3"_s, "velho");
        c.a.escreve(u"C:\\Nortavo\\Nortavo.exe"_s, "novo");
        // The _ant suffix alone is not enough to be deleted: this text file stays, while the two
        // _ant.exe files and the reports_ant folder go.
        c.a.escreve(u"C:\\Nortavo\\notas_ant.txt"_s, "fica");
        c.executa();
        QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
        // Checked apart from the emptiness below, since QDir also reports a folder that does not
        // exist as empty.
        QVERIFY(c.a.existe(u"C:\\Nortavo\\dwd"_s));
        QVERIFY(QDir(c.a.host(u"C:\\Nortavo\\dwd"_s)).isEmpty());
        QVERIFY(!c.a.existe(u"C:\\Nortavo\\backup\\exeanteriores"_s));
        QVERIFY(c.a.existe(u"C:\\Nortavo\\backup\\v2501000_01012025_100000.zip"_s));
        QVERIFY(!c.a.existe(u"C:\\Nortavo\\Prodix_ant.exe"_s));
        QVERIFY(!c.a.existe(u"C:\\Nortavo\\LanzorPDV_ant.exe"_s));
        QVERIFY(!c.a.existe(u"C:\\Nortavo\\reports_ant"_s));
        QVERIFY(c.a.existe(u"C:\\Nortavo\\Nortavo.exe"_s));
        QVERIFY(c.a.existe(u"C:\\Nortavo\\notas_ant.txt"_s));
        const QString log = c.log();
        for (const QString& linha :
             {u"excluindo Prodix_ant.exe"_s, u"excluindo LanzorPDV_ant.exe"_s,
              u"excluindo reports_ant"_s}) {
            QVERIFY2(log.contains(linha), qPrintable(linha));
        }
    }

    // Each step's start is on disk before the step, and its end before the
    // next one; the record goes when the run concludes.
    void andamentoGravadoAntesDeCadaEtapa() {
        Corrida c;
        c.a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceRunning);
        // The file has the .zip ending, while the record is expected to hold the name without it,
        // which is also the form the restore command takes.
        c.arquivoDeBackup = u"v2501000_01022025_100000.zip"_s;
        c.executa();
        QCOMPARE(c.chamadas, kTodasAsEtapas);
        const QString parados = u"parados:MonNortavoSVC,MySQL57 v2501000_01022025_100000"_s;
        // At the download the record already exists but names no stopped service. The stops are in
        // it when the backup begins, and the backup's name appears after that.
        QCOMPARE(c.andamentoEm.value(u"download"_s), u"parados:"_s);
        QCOMPARE(c.andamentoEm.value(u"backup"_s), u"parados:MonNortavoSVC,MySQL57"_s);
        QCOMPARE(c.andamentoEm.value(u"scripts"_s), parados + u" scripts=I"_s);
        // The scripts are concluded and the deployment begun at the same reading: the end of one
        // step is saved no later than the start of the next.
        QCOMPARE(c.andamentoEm.value(u"copia"_s), parados + u" scripts=C implantacao=I"_s);
        QCOMPARE(c.andamentoEm.value(u"tabver"_s),
                 parados + u" scripts=C implantacao=C registros=I"_s);
        QCOMPARE(c.andamentoEm.value(u"ini"_s),
                 parados + u" scripts=C implantacao=C registros=C config=I"_s);
        QVERIFY(!c.a.existe(TAndamentoAtualizacao::caminhoWindows()));
        QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
    }

    // A run that fails before it changed anything leaves the installation
    // running as it found it; once the scripts began, what is stopped stays
    // stopped and the record stays for the next start.
    void servicosDeVoltaSemAlteracao_data() {
        // deVolta says whether MonNortavoSVC must be running after the failure. andamento is the
        // record left on disk, with "-" when there is none.
        QTest::addColumn<int>("caso");
        QTest::addColumn<bool>("deVolta");
        QTest::addColumn<QString>("andamento");
        QTest::newRow("falha no download") << 0 << true << u"-"_s;
        QTest::newRow("falha no backup") << 1 << true << u"-"_s;
        // No backup name in the text because this test leaves arquivoDeBackup empty, so the backup
        // stage produces no archive.
        QTest::newRow("falha nos scripts")
            << 2 << false << u"parados:MonNortavoSVC,MySQL57 scripts=I"_s;
        // MySQL57 comes first because the loaded record already had it; MonNortavoSVC is added by
        // this run. MySQL57 is stopped again here and still appears once. Scripts concluded
        // earlier count as a change, so the services are not started again.
        QTest::newRow("continuação, falha no backup")
            << 3 << false << u"parados:MySQL57,MonNortavoSVC scripts=C"_s;
    }
    void servicosDeVoltaSemAlteracao() {
        QFETCH(int, caso);
        QFETCH(bool, deVolta);
        QFETCH(QString, andamento);
        Corrida c;
        c.a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceRunning);
        c.a.processos.lista.push_back({4242, "NortavoBackup.exe"});
        c.a.processos.encerraDeFato = true;
        // A shell script stands in for the program. When launched it creates the file relancado in
        // the machine's root, which is how the test notices the relaunch.
        c.a.escreve(u"C:\\Nortavo\\NortavoBackup.exe"_s,
                    "#!/bin/sh\ntouch \"$MACHINE/relancado\"\n");
        // Without the owner's execute permission the script could not be launched and the check
        // for relancado would fail.
        QFile(c.a.host(u"C:\\Nortavo\\NortavoBackup.exe"_s))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        if (caso == 0) c.falhaDownload = u"Falha ao baixar o arquivo \"a.zip\"."_s;
        if (caso == 1 || caso == 3) c.falhaBackup = u"Falha ao compactar a pasta \"reports\"."_s;
        if (caso == 2) c.falhaScripts = u"Lost connection to server during query"_s;
        if (caso == 3) {
            // As the start after a run cut between two scripts loads it.
            TAndamentoAtualizacao r;
            // Written through a separate object and then loaded into gAndamento, so the state
            // passes through the file as it does between two starts of the program. The versions
            // are the same two that the constructor puts in cdsVer.
            r.inicia(c.a.host(TAndamentoAtualizacao::caminhoWindows()), 2501000, u"25.01.000"_s,
                     {{2502000, u"5.02.00.00"_s}, {5031207, u"5.03.12.07"_s}});
            r.registraParada(u"MySQL57"_s);
            r.marca(TAndamentoAtualizacao::Passo::Scripts,
                    TAndamentoAtualizacao::Estado::Concluido);
            QString erro;
            c.atu.gAndamento.carrega(c.a.host(TAndamentoAtualizacao::caminhoWindows()), erro);
        }
        c.executa();
        QCOMPARE(c.pagina(u"ntbClient"_s), u"pageErros"_s);
        QVERIFY(!c.a.janela.ocupada);
        QCOMPARE(c.a.servicosFalsos.estadoAtual("MonNortavoSVC") == plat::kServiceRunning, deVolta);
        QCOMPARE(c.andamento(), andamento);
        // Checked just for the backup failure: by then the server and NortavoBackup had been
        // stopped, whereas a failed download comes before the stops. QTRY_VERIFY keeps trying for
        // a while because the relaunched script runs on its own.
        if (caso == 1) {
            QCOMPARE(c.a.servicosFalsos.estadoAtual("MySQL57"), plat::kServiceRunning);
            QTRY_VERIFY(QFile::exists(c.a.raiz() + u"/relancado"_s));
        }
    }

    // A continued run does not do again what its record gives as concluded,
    // and the backup to restore stays the one made before anything changed.
    void continuacaoNaoRepete() {
        Corrida c;
        // A different name from the one recorded below. This run makes its own archive, and the
        // check on "tabver" shows that the record still names the older one.
        c.arquivoDeBackup = u"v2501000_02022025_090000.zip"_s;
        TAndamentoAtualizacao r;
        r.inicia(c.a.host(TAndamentoAtualizacao::caminhoWindows()), 2501000, u"25.01.000"_s,
                 {{2502000, u"5.02.00.00"_s}, {5031207, u"5.03.12.07"_s}});
        r.registraBackup(u"v2501000_01022025_100000"_s);
        r.marca(TAndamentoAtualizacao::Passo::Scripts, TAndamentoAtualizacao::Estado::Concluido);
        r.marca(TAndamentoAtualizacao::Passo::Implantacao,
                TAndamentoAtualizacao::Estado::Concluido);
        QString erro;
        c.atu.gAndamento.carrega(c.a.host(TAndamentoAtualizacao::caminhoWindows()), erro);
        c.executa();
        // Just "scripts" and "copia" are absent, the two steps marked as concluded. The download,
        // the backup and the check of the databases are done again, and the version records and
        // the INI, not yet marked, are done now.
        QCOMPARE(c.chamadas, (QStringList{u"carregaConexoes"_s, u"download"_s, u"backup"_s,
                                          u"bancos"_s, u"tabver"_s, u"ini"_s, u"desligar?"_s}));
        QCOMPARE(c.andamentoEm.value(u"tabver"_s),
                 u"parados:MySQL57 v2501000_01022025_100000 scripts=C implantacao=C registros=I"_s);
        QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
        QVERIFY(!c.a.existe(TAndamentoAtualizacao::caminhoWindows()));
        QVERIFY(c.log().contains(u"Continuando a atualização interrompida"_s));
    }

    // A continued run that finds the databases no longer where its record
    // says stops before it asks anything of the terminals, the services or
    // the backup, and the record stays for the administrator's restore.
    void continuacaoConfereOsBancosAntes() {
        Corrida c;
        c.a.servicosFalsos.instala("MonNortavoSVC", plat::kServiceRunning);
        TAndamentoAtualizacao r;
        r.inicia(c.a.host(TAndamentoAtualizacao::caminhoWindows()), 2501000, u"25.01.000"_s,
                 {{2502000, u"5.02.00.00"_s}, {5031207, u"5.03.12.07"_s}});
        r.registraBackup(u"v2501000_01022025_100000"_s);
        r.marca(TAndamentoAtualizacao::Passo::Scripts, TAndamentoAtualizacao::Estado::Concluido);
        QString erro;
        c.atu.gAndamento.carrega(c.a.host(TAndamentoAtualizacao::caminhoWindows()), erro);
        // Takes the usual operations and adds confereAndamento, which is why executaAtualizacao is
        // called directly: executa() would build a new set without it.
        TOperacoesAtualizacao op = c.operacoes();
        const QStringList linhas{
            u"O banco de dados \"nortavo_loja\" está na versão 25.01.000."_s,
            u"C:\\Nortavo\\Atualizador.exe /restaurar v2501000_01022025_100000"_s};
        // Returning false with the lines filled in reports that the databases do not match the
        // record. linhas is captured by reference and outlives the call below.
        op.confereAndamento = [&linhas](QStringList& falha) {
            falha = linhas;
            return false;
        };
        executaAtualizacao(*c.a.modulos, op);
        // Not even carregaConexoes was called, so the check comes before the first operation of
        // the run.
        QVERIFY(c.chamadas.isEmpty());
        verificaFalha(c, linhas.join(u"\r\n"_s));
        QCOMPARE(c.a.servicosFalsos.estadoAtual("MonNortavoSVC"), plat::kServiceRunning);
        QVERIFY(c.a.existe(TAndamentoAtualizacao::caminhoWindows()));
    }

    // An entry of modulos is "installed name=fixture file". An empty resumo means that no message
    // is expected.
    void resumoModulos_data() {
        QTest::addColumn<QStringList>("modulos");
        QTest::addColumn<QString>("resumo");
        QTest::newRow("nenhum módulo") << QStringList() << QString();
        QTest::newRow("versão igual")
            << QStringList{u"Nortavo.exe=versao_5_3_12_7.exe"_s} << QString();
        QTest::newRow("dois diferentes, em ordem da tabela")
            << QStringList{u"Nortavo.exe=versao_10_10_0_115.exe"_s,
                           u"Prodix.exe=versao_5_3_12_7.exe"_s, u"Autovix.exe=versao_1_0_0_0.exe"_s}
            << u"- Autovix (V1.00.00.00)\r\n- Nortavo (V10.10.00.115)\r\n"_s;
        // A file without a version resource counts as different and is listed with empty
        // parentheses.
        QTest::newRow("sem recurso de versão")
            << QStringList{u"NorComanda.exe=sem_versao.exe"_s} << u"- NorComanda ()\r\n"_s;
    }
    void resumoModulos() {
        QFETCH(QStringList, modulos);
        QFETCH(QString, resumo);
        Corrida c;
        for (const QString& m : modulos) c.instalaModulo(m.section(u'=', 0, 0), m.section(u'=', 1));
        c.executa();
        QCOMPARE(c.pagina(u"ntbStatus"_s), u"pageAtualizacaoConcluida"_s);
        QVERIFY(!c.a.janela.ocupada);
        if (resumo.isEmpty()) {
            // With nothing to report there must be no box at all, not one with an empty list; the
            // checks after the return are for the rows with a summary.
            QVERIFY(c.a.janela.mensagens.empty());
            return;
        }
        const QString aviso =
            u"Atenção, a atualização foi concluída mas os seguintes módulos tiveram problemas na instalação para ficarem corretos:\r\n\r\n"_s +
            resumo;
        QCOMPARE(c.a.janela.mensagens.size(), size_t(1));
        QCOMPARE(c.a.janela.mensagens[0].texto, aviso);
        QCOMPARE(c.a.janela.mensagens[0].titulo, u"Atenção"_s);
        QVERIFY(c.log().contains(aviso));
    }

    // Ticked: the shutdown is asked for, the program ends, and the summary is
    // kept in the log instead of a box nobody would read.
    void desligaAoTerminar() {
        Corrida c;
        c.desligar = true;
        // A module with another version, so that there is a summary whose place, log or box, can
        // be checked.
        c.instalaModulo(u"Autovix.exe"_s, u"versao_1_0_0_0.exe"_s);
        c.executa();
        QCOMPARE(c.chamadas, kTodasAsEtapas);
        // On this machine a shutdown request shows as a file, so the test can look for it without
        // turning anything off.
        QVERIFY(QFile::exists(c.a.raiz() + u"/run/shutdown-requested"_s));
        QCOMPARE(c.a.janela.finalizacoes, 1);
        QVERIFY(!c.a.janela.ocupada);
        QVERIFY(c.a.janela.mensagens.empty());
        QCOMPARE(c.pagina(u"ntbBottom"_s), u"pageAtualizado"_s);
        // The run ends the program instead of moving to the concluded page, although the bottom
        // bar has already changed to pageAtualizado.
        QVERIFY(c.pagina(u"ntbStatus"_s) != u"pageAtualizacaoConcluida"_s);
        QVERIFY(c.log().contains(u"- Autovix (V1.00.00.00)"_s));
    }

    // The counterpart with desligar at its default of false: the question is answered no, so
    // neither the request file nor the end of the program may appear.
    void semDesligar() {
        Corrida c;
        c.executa();
        QVERIFY(!QFile::exists(c.a.raiz() + u"/run/shutdown-requested"_s));
        QCOMPARE(c.a.janela.finalizacoes, 0);
    }
};

// Creates a QCoreApplication without a GUI, enough here because the window is the scripted one.
// The .moc include after it is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstAtualizacao)
#include "tst_atualizacao.moc"
