// The file deployment on real folders of a machine: report, sound and bank
// layout folders, the customers' own layouts, libraries for the old system
// folder, the previous executables, foreign programs and programs in use.
#include <QtTest>
#include <optional>

#include "ambiente.h"
#include "disco_cheio.h"
#include "engine/dm_atualizador.h"
#include "platform/text.h"
#include "programa_rodando.h"

using namespace Qt::StringLiterals;

namespace {

const QString kBase = u"C:\\Nortavo"_s;
const QString kDwd = u"C:\\Nortavo\\dwd"_s;
// The old report folder of a run at 12/12/2024 18:15:30.
const QString kReportsAntigo = u"C:\\Nortavo\\reports12122024181530"_s;

// A machine whose log is begun, at the moment the old report folder is named after;
// given a size, its base folder is a small disk of its own.
struct Instalacao {
    Ambiente a;
    TdmAtualizador& atu;
    std::optional<DiscoCheio> disco;

    explicit Instalacao(int kilobytesDoDisco = 0) : atu(*a.modulos->dmAtualizador) {
        if (kilobytesDoDisco > 0) disco.emplace(a.host(kBase), kilobytesDoDisco);
        const QDateTime momento(QDate(2024, 12, 12), QTime(18, 15, 30));
        a.relogio.define(
            plat::Clock::TimePoint(std::chrono::milliseconds(momento.toMSecsSinceEpoch())));
        atu.logAtualizacao(u"início"_s, 0);
        atu.cdsACopiar.recria();
    }

    void lista(const QString& arquivo, const QString& origem, const QString& destino) {
        atu.cdsACopiar.append({arquivo, origem, destino});
    }
    // A module archive unpacked into dwd, as the download stage lists it.
    void modulo(const QString& nome, const QByteArray& conteudo) {
        a.escreve(kDwd + u'\\' + nome + u".exe"_s, conteudo);
        lista(nome + u".zip"_s, kDwd + u'\\' + nome + u".exe"_s, kBase + u'\\' + nome + u".exe"_s);
    }
    void reportsNovo() { lista(u"reports.zip"_s, kDwd + u"\\reports"_s, kBase + u"\\reports"_s); }

    QStringList log() {
        const QByteArray bytes = a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + atu.gArqLog);
        const QString texto = QString::fromStdString(
            plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
        QStringList linhas;
        for (const QString& l : texto.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
            linhas << l.section(u' ', 2);
        }
        return linhas;
    }
    QStringList pers() {
        QStringList l = atu.gListaPers;
        l.sort();
        return l;
    }
    // The files kept for the next start, by name.
    QStringList pendentes() {
        return QDir(a.host(u"C:\\Nortavo\\pendentes"_s))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray le(const QString& c) { return a.le(c); }
    bool existe(const QString& c) { return a.existe(c); }
    void escreve(const QString& c, const QByteArray& b) { a.escreve(c, b); }
};

}  // namespace

class TstCopiaArquivos : public QObject {
    Q_OBJECT

private slots:
    // Without reports.zip the installed reports stay and only the leftover
    // budget layouts go.
    void semReportsZipSoSaemOsLayoutsDeOrcamento() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s, "meu");
        for (int n = 1; n <= 7; ++n) {
            i.escreve(u"C:\\Nortavo\\reports\\orca\\OrcaJatoTinta%1.fr3"_s.arg(n), "o");
        }
        i.modulo(u"Lanzor"_s, "novo");
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s),
                 QByteArray("meu"));
        for (int n = 1; n <= 7; ++n) {
            QCOMPARE(i.existe(u"C:\\Nortavo\\reports\\orca\\OrcaJatoTinta%1.fr3"_s.arg(n)),
                     n == 1 || n == 7);
        }
        QVERIFY(!i.existe(kReportsAntigo));
        QVERIFY(i.atu.gListaPers.isEmpty());
        QCOMPARE(i.le(u"C:\\Nortavo\\Lanzor.exe"_s), QByteArray("novo"));
        QCOMPARE(i.log(),
                 (QStringList{u"início"_s, u"copia arquivo Lanzor.zip para diretório Nortavo"_s,
                              u"excluindo arquivos de impressão do orçamento que sobram"_s}));
        QVERIFY(!i.atu.cdsACopiar.active());
        QVERIFY(i.atu.gDetalhes.endsWith(u". cópia de arquivos concluída\r\n"_s));
    }

    // The new folder takes the old one's place; every custom layout with a
    // place in the new folder is carried over and listed, and the old folder goes.
    void reportsNovoLevaOsPersonalizados() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\reports\\vendas\\Pedido.fr3"_s, "velho");
        i.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s, "meu pedido");
        i.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Recibo.FR3"_s, "meu recibo");
        i.escreve(u"C:\\Nortavo\\reports\\estoque\\personalizados\\Etiqueta.fr3"_s, "minha");
        i.escreve(u"C:\\Nortavo\\reports\\estoque\\Etiqueta.fr3"_s, "velha");
        i.escreve(u"C:\\Nortavo\\dwd\\reports\\vendas\\Pedido.fr3"_s, "novo");
        i.escreve(u"C:\\Nortavo\\dwd\\reports\\vendas\\personalizados\\Pedido.fr3"_s, "padrão");
        i.escreve(u"C:\\Nortavo\\dwd\\reports\\estoque\\Etiqueta.fr3"_s, "nova");
        QDir().mkpath(i.a.host(u"C:\\Nortavo\\dwd\\reports\\estoque\\personalizados"_s));
        i.reportsNovo();
        i.modulo(u"Lanzor"_s, "novo");
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\vendas\\Pedido.fr3"_s), QByteArray("novo"));
        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s),
                 QByteArray("meu pedido"));
        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Recibo.FR3"_s),
                 QByteArray("meu recibo"));
        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\estoque\\Etiqueta.fr3"_s), QByteArray("nova"));
        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\estoque\\personalizados\\Etiqueta.fr3"_s),
                 QByteArray("minha"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\dwd\\reports"_s));
        QVERIFY(!i.existe(kReportsAntigo));
        QCOMPARE(i.pers(),
                 (QStringList{u". Etiqueta.fr3 (estoque)\r\n"_s, u". Pedido.fr3 (vendas)\r\n"_s,
                              u". Recibo.FR3 (vendas)\r\n"_s}));
        QCOMPARE(i.log(),
                 (QStringList{
                     u"início"_s,
                     u"renomeia diretório \"reports\" desatualizado"_s,
                     u"copia diretório reports para o diretório Nortavo"_s,
                     u"copia arquivo Lanzor.zip para diretório Nortavo"_s,
                     u"excluindo arquivos de impressão do orçamento que sobram"_s,
                     u"transferindo os arquivos personalizados para o novo diretório reports"_s,
                     u"exclusão do diretório reports antigo"_s,
                 }));
    }

    // A custom layout that has no place in the new folder is not carried
    // over, and the old folder stays with it.
    void personalizadoSemLugarNoNovoFicaNoAntigo() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s, "meu pedido");
        i.escreve(u"C:\\Nortavo\\reports\\fiscal\\personalizados\\Danfe.fr3"_s, "minha danfe");
        i.escreve(u"C:\\Nortavo\\reports\\vendas2\\personalizados\\Nota.fr3"_s, "minha nota");
        QDir().mkpath(i.a.host(u"C:\\Nortavo\\dwd\\reports\\vendas\\personalizados"_s));
        i.escreve(u"C:\\Nortavo\\dwd\\reports\\vendas2\\Nota.fr3"_s, "nova");
        i.reportsNovo();
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s),
                 QByteArray("meu pedido"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\reports\\fiscal"_s));
        QVERIFY(!i.existe(u"C:\\Nortavo\\reports\\vendas2\\personalizados"_s));
        QCOMPARE(i.le(kReportsAntigo + u"\\fiscal\\personalizados\\Danfe.fr3"_s),
                 QByteArray("minha danfe"));
        QCOMPARE(i.le(kReportsAntigo + u"\\vendas2\\personalizados\\Nota.fr3"_s),
                 QByteArray("minha nota"));
        QCOMPARE(i.pers(), QStringList{u". Pedido.fr3 (vendas)\r\n"_s});
        const QStringList log = i.log();
        QVERIFY(!log.contains(u"exclusão do diretório reports antigo"_s));
        QVERIFY(log.contains(
            u"O diretório \"c:\\nortavo\\reports12122024181530\" foi mantido com os arquivos personalizados que não foram transferidos."_s));
        QCOMPARE(log.filter(u"O arquivo personalizado"_s).size(), 2);
    }

    // A report folder that cannot be renamed (its dated name is taken) stays
    // as it is: the new folder is not installed and nothing is carried over
    // from the folder that holds that name.
    void reportsQueNaoPodeSerRenomeadoFicaComoEsta() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s, "atual");
        i.escreve(kReportsAntigo + u"\\vendas\\personalizados\\Pedido.fr3"_s, "de outro dia");
        i.escreve(u"C:\\Nortavo\\dwd\\reports\\vendas\\Pedido.fr3"_s, "novo");
        i.reportsNovo();
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s),
                 QByteArray("atual"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\reports\\vendas\\Pedido.fr3"_s));
        QCOMPARE(i.le(kReportsAntigo + u"\\vendas\\personalizados\\Pedido.fr3"_s),
                 QByteArray("de outro dia"));
        QVERIFY(i.atu.gListaPers.isEmpty());
        const QStringList log = i.log();
        QVERIFY(!log.filter(u"Não foi possível renomear o diretório"_s).isEmpty());
        QVERIFY(!log.contains(
            u"transferindo os arquivos personalizados para o novo diretório reports"_s));
        // The new folder is kept for the next start, and the end of the run says why.
        QVERIFY(!i.existe(u"C:\\Nortavo\\dwd\\reports"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\pendentes\\reports\\vendas\\Pedido.fr3"_s),
                 QByteArray("novo"));
        QCOMPARE(
            i.atu.fNaoInstalados,
            QStringList{
                u"- C:\\Nortavo\\reports: o diretório \"c:\\nortavo\\reports\" não pôde ser renomeado para \"c:\\nortavo\\reports12122024181530\": já existe \"c:\\nortavo\\reports12122024181530\". Remova ou renomeie o que ocupa esse nome e inicie o atualizador novamente."_s});
    }

    // When the new folder does not arrive, the old one is put back in place.
    void reportsNovoQueNaoChegaDevolveOAnterior() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s, "meu pedido");
        i.reportsNovo();
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\Pedido.fr3"_s),
                 QByteArray("meu pedido"));
        QVERIFY(!i.existe(kReportsAntigo));
        QVERIFY(i.log().contains(
            u"O diretório reports novo não foi instalado; o diretório \"reports\" anterior foi restaurado."_s));
    }

    // The bank layouts are replaced as a whole, the old ones kept aside; the
    // sound folder keeps the sounds the new one does not carry.
    void boletoEBeep() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\boletobancario\\velho.txt"_s, "v");
        i.escreve(u"C:\\Nortavo\\dwd\\boletobancario\\novo.txt"_s, "n");
        i.escreve(u"C:\\Nortavo\\beep\\beeps\\a.wav"_s, "velho");
        i.escreve(u"C:\\Nortavo\\beep\\beeps\\b.wav"_s, "meu");
        i.escreve(u"C:\\Nortavo\\dwd\\beep\\beeps\\a.wav"_s, "novo");
        i.escreve(u"C:\\Nortavo\\dwd\\beep\\beeps\\c.wav"_s, "novo");
        i.lista(u"boletobancario.zip"_s, kDwd + u"\\boletobancario"_s,
                kBase + u"\\boletobancario"_s);
        i.lista(u"beep.zip"_s, kDwd + u"\\beep"_s, kBase + u"\\beep"_s);
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\boletobancario\\novo.txt"_s), QByteArray("n"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\boletobancario\\velho.txt"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\boletobancario_ant\\velho.txt"_s), QByteArray("v"));
        QCOMPARE(i.le(u"C:\\Nortavo\\beep\\beeps\\a.wav"_s), QByteArray("novo"));
        QCOMPARE(i.le(u"C:\\Nortavo\\beep\\beeps\\b.wav"_s), QByteArray("meu"));
        QCOMPARE(i.le(u"C:\\Nortavo\\beep\\beeps\\c.wav"_s), QByteArray("novo"));
        QCOMPARE(i.log().mid(1, 3),
                 (QStringList{u"renomeia diretório \"boletobancario\" desatualizado"_s,
                              u"copia diretório boletobancario para o diretório Nortavo"_s,
                              u"copia arquivos beep para o diretório Nortavo"_s}));

        Instalacao nova;
        nova.escreve(u"C:\\Nortavo\\dwd\\beep\\beeps\\a.wav"_s, "novo");
        nova.lista(u"beep.zip"_s, kDwd + u"\\beep"_s, kBase + u"\\beep"_s);
        nova.atu.copiaArquivosNortavo();
        QCOMPARE(nova.le(u"C:\\Nortavo\\beep\\beeps\\a.wav"_s), QByteArray("novo"));
        QVERIFY(!nova.existe(u"C:\\Nortavo\\dwd\\beep"_s));
        QCOMPARE(nova.log().at(1), u"copia diretório beep para o diretório Nortavo"_s);
    }

    // Libraries also go to the old system folder, and no copy replaces a
    // library already there.
    void bibliotecasNaPastaSystem() {
        Instalacao i;
        QDir().mkpath(i.a.host(u"C:\\Windows\\SysWOW64"_s));
        i.escreve(u"C:\\Windows\\System\\DarumaFrameWork.dll"_s, "antiga");
        i.escreve(u"C:\\Nortavo\\credix.dll"_s, "antiga");
        const auto biblioteca = [&](const QString& nome, const QString& destino) {
            i.escreve(kDwd + u'\\' + nome, "nova");
            i.lista(nome, kDwd + u'\\' + nome, destino + u'\\' + nome);
        };
        biblioteca(u"DarumaFrameWork.dll"_s, u"c:\\nortavo"_s);
        biblioteca(u"gsdll32.dll"_s, u"C:\\Windows\\System32"_s);
        biblioteca(u"credix.dll"_s, u"c:\\nortavo"_s);
        biblioteca(u"apimerchant.dll"_s, u"c:\\nortavo"_s);
        biblioteca(u"PrinterTools.dll"_s, u"c:\\nortavo"_s);
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\DarumaFrameWork.dll"_s), QByteArray("nova"));
        QCOMPARE(i.le(u"C:\\Windows\\System\\DarumaFrameWork.dll"_s), QByteArray("antiga"));
        QCOMPARE(i.le(u"C:\\Windows\\SysWOW64\\gsdll32.dll"_s), QByteArray("nova"));
        QCOMPARE(i.le(u"C:\\Windows\\System\\gsdll32.dll"_s), QByteArray("nova"));
        QCOMPARE(i.le(u"C:\\Nortavo\\credix.dll"_s), QByteArray("antiga"));
        QCOMPARE(i.le(u"C:\\Windows\\System\\credix.dll"_s), QByteArray("nova"));
        QCOMPARE(i.le(u"C:\\Windows\\System\\apimerchant.dll"_s), QByteArray("nova"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\PrinterTools.dll"_s));
        QCOMPARE(i.le(u"C:\\Windows\\System\\PrinterTools.dll"_s), QByteArray("nova"));
        QCOMPARE(
            i.log().mid(1, 3),
            (QStringList{
                u"envia DarumaFrameWork.dll para \"c:\\nortavo\\DarumaFrameWork.dll\""_s,
                u"envia DarumaFrameWork.dll para \"C:\\Windows\\System\\DarumaFrameWork.dll\""_s,
                u"envia gsdll32.dll para \"C:\\Windows\\System32\\gsdll32.dll\""_s}));
        QVERIFY(i.log().contains(
            u"envia PrinterTools.dll para \"C:\\Windows\\System\\PrinterTools.dll\""_s));
        QVERIFY(
            !i.log().contains(u"envia PrinterTools.dll para \"c:\\nortavo\\PrinterTools.dll\""_s));
    }

    // The replaced program is kept in backup\exeanteriores, the copy of an
    // earlier run goes, and the running updater keeps its previous copy
    // beside it.
    void executavelAnteriorGuardado() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\NorComanda.exe"_s, "atual");
        i.escreve(u"C:\\Nortavo\\NorComanda_ant.exe"_s, "antiga");
        // The updater runs while it replaces itself.
        ProgramaRodando eu(i.a, u"C:\\Nortavo\\Atualizador.exe"_s);
        i.escreve(u"C:\\Nortavo\\Leiame.txt"_s, "velho");
        i.modulo(u"NorComanda"_s, "nova");
        i.modulo(u"Atualizador"_s, "novo eu");
        i.escreve(kDwd + u"\\Leiame.txt"_s, "novo");
        i.lista(u"Leiame.txt"_s, kDwd + u"\\Leiame.txt"_s, kBase + u"\\Leiame.txt"_s);
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\NorComanda.exe"_s), QByteArray("nova"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\NorComanda_ant.exe"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\backup\\exeanteriores\\NorComanda_ant.exe"_s),
                 QByteArray("atual"));
        QCOMPARE(i.le(u"C:\\Nortavo\\Atualizador.exe"_s), QByteArray("novo eu"));
        QCOMPARE(i.le(u"C:\\Nortavo\\Atualizador_ant.exe"_s), eu.conteudo());
        QVERIFY(!i.existe(u"C:\\Nortavo\\backup\\exeanteriores\\Atualizador_ant.exe"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\Leiame.txt"_s), QByteArray("novo"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\backup\\exeanteriores\\Leiame_ant.txt"_s));
    }

    // A program whose replacement cannot be copied is put back in place.
    void executavelSemSubstitutoVoltaAoLugar() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\NorComanda.exe"_s, "atual");
        i.lista(u"NorComanda.zip"_s, kDwd + u"\\NorComanda.exe"_s, kBase + u"\\NorComanda.exe"_s);
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\NorComanda.exe"_s), QByteArray("atual"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\backup\\exeanteriores\\NorComanda_ant.exe"_s));
        QCOMPARE(
            i.atu.fNaoInstalados,
            QStringList{
                u"- C:\\Nortavo\\NorComanda.exe: o arquivo novo não foi encontrado em \"C:\\Nortavo\\dwd\\NorComanda.exe\". Execute a atualização novamente para baixar os arquivos outra vez."_s});
        QVERIFY(i.log().contains(
            u"\"C:\\Nortavo\\NorComanda.exe\" não foi instalado: o arquivo novo não foi encontrado em \"C:\\Nortavo\\dwd\\NorComanda.exe\"."_s));
        QVERIFY(i.pendentes().isEmpty());
    }

    // Executables of the base folder against the copy list and the kept
    // names, compared as Windows compares file names.
    void aplicativosEstranhos_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<bool>("fica");
        QTest::newRow("módulo da lista") << u"NorComanda.exe"_s << true;
        QTest::newRow("módulo com outra caixa") << u"NORTAVO.EXE"_s << true;
        QTest::newRow("nome de biblioteca da lista") << u"gsdll32.exe"_s << true;
        QTest::newRow("mantido") << u"Pesagix.exe"_s << true;
        QTest::newRow("mantido com outra caixa") << u"atualizador.exe"_s << true;
        QTest::newRow("mantido em maiúsculas") << u"BKPNORTAVOSVC.EXE"_s << true;
        QTest::newRow("programa de backup do sistema") << u"NortavoBackup.exe"_s << true;
        QTest::newRow("programa de backup pelo nome antigo") << u"BackupNortavo.exe"_s << true;
        QTest::newRow("módulo que a atualização não traz") << u"Veloz.exe"_s << false;
        QTest::newRow("copiado pelo usuário") << u"Jogo.exe"_s << false;
        QTest::newRow("extensão em maiúsculas") << u"Jogo.EXE"_s << false;
        QTest::newRow("nome de módulo com outra extensão antes")
            << u"NorComanda.old.exe"_s << false;
    }
    void aplicativosEstranhos() {
        QFETCH(QString, arquivo);
        QFETCH(bool, fica);
        Instalacao i;
        i.escreve(kBase + u'\\' + arquivo, "x");
        i.modulo(u"NorComanda"_s, "nova");
        // A module archive for the Windows folder is listed as the archive.
        i.escreve(kDwd + u"\\Nortavo.zip"_s, "z");
        i.lista(u"Nortavo.zip"_s, kDwd + u"\\Nortavo.zip"_s, u"C:\\Windows\\Nortavo.zip"_s);
        i.escreve(kDwd + u"\\gsdll32.dll"_s, "d");
        i.lista(u"gsdll32.dll"_s, kDwd + u"\\gsdll32.dll"_s,
                u"C:\\Windows\\System32\\gsdll32.dll"_s);
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.existe(kBase + u'\\' + arquivo), fica);
        const QString linha =
            u"exclusão de aplicativo não pertencente ao sistema: C:\\Nortavo\\"_s + arquivo;
        QCOMPARE(i.log().contains(linha), !fica);
        QVERIFY(!i.atu.cdsACopiar.active());
    }

    // A copy list that installs no program cannot tell the suite's programs
    // from foreign ones: none is deleted.
    void listaSemProgramasNaoExcluiNenhum() {
        Instalacao i;
        i.escreve(u"C:\\Nortavo\\Nortavo.exe"_s, "x");
        i.escreve(u"C:\\Nortavo\\Jogo.exe"_s, "x");
        i.escreve(u"C:\\Nortavo\\dwd\\reports\\vendas\\Pedido.fr3"_s, "novo");
        i.reportsNovo();
        i.atu.copiaArquivosNortavo();

        QVERIFY(i.existe(u"C:\\Nortavo\\Nortavo.exe"_s));
        QVERIFY(i.existe(u"C:\\Nortavo\\Jogo.exe"_s));
        QVERIFY(i.log().filter(u"exclusão de aplicativo"_s).isEmpty());
        QVERIFY(!i.atu.cdsACopiar.active());
    }

    // A running program is renamed out of the way and replaced; a foreign
    // program in use stays, and no deletion is logged for it.
    void programaEmUsoSubstituido() {
        Instalacao i;
        ProgramaRodando comanda(i.a, u"C:\\Nortavo\\NorComanda.exe"_s);
        ProgramaRodando jogo(i.a, u"C:\\Nortavo\\Jogo.exe"_s);
        QVERIFY(comanda.rodando() && jogo.rodando());
        i.modulo(u"NorComanda"_s, "nova");
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\NorComanda.exe"_s), QByteArray("nova"));
        QCOMPARE(i.le(u"C:\\Nortavo\\backup\\exeanteriores\\NorComanda_ant.exe"_s),
                 comanda.conteudo());
        QVERIFY(i.existe(u"C:\\Nortavo\\Jogo.exe"_s));
        QVERIFY(i.log().filter(u"exclusão de aplicativo"_s).isEmpty());
        QVERIFY(comanda.rodando() && jogo.rodando());
    }

    // A program in use that cannot be renamed (its "_ant" copy runs too)
    // stays as it is, and the other rows are still installed.
    void programaEmUsoQueNaoPodeSerSubstituido() {
        Instalacao i;
        ProgramaRodando comanda(i.a, u"C:\\Nortavo\\NorComanda.exe"_s);
        ProgramaRodando anterior(i.a, u"C:\\Nortavo\\NorComanda_ant.exe"_s);
        QVERIFY(comanda.rodando() && anterior.rodando());
        i.modulo(u"NorComanda"_s, "nova");
        i.modulo(u"Lanzor"_s, "novo");
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(u"C:\\Nortavo\\NorComanda.exe"_s), comanda.conteudo());
        QCOMPARE(i.le(u"C:\\Nortavo\\NorComanda_ant.exe"_s), anterior.conteudo());
        QVERIFY(!i.existe(u"C:\\Nortavo\\backup\\exeanteriores\\NorComanda_ant.exe"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\Lanzor.exe"_s), QByteArray("novo"));
        QVERIFY(i.atu.gDetalhes.endsWith(u". cópia de arquivos concluída\r\n"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\pendentes\\NorComanda.exe"_s), QByteArray("nova"));
        QCOMPARE(
            i.atu.fNaoInstalados,
            QStringList{
                u"- C:\\Nortavo\\NorComanda.exe: o processo não pode acessar o arquivo porque ele está sendo usado por outro processo. Feche os programas do sistema abertos neste computador e inicie o atualizador novamente."_s});
    }

    // A file that cannot be written over stays as it was; the new one waits
    // in pendentes, and the end of the run says what to do.
    void somenteLeituraNaoESubstituido_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("linha");
        QTest::newRow("programa") << u"NorComanda.exe"_s << u"NorComanda.zip"_s;
        QTest::newRow("outro arquivo") << u"Leiame.txt"_s << u"Leiame.txt"_s;
    }
    void somenteLeituraNaoESubstituido() {
        QFETCH(QString, arquivo);
        QFETCH(QString, linha);
        Instalacao i;
        const QString destino = kBase + u'\\' + arquivo;
        i.escreve(destino, "atual");
        QVERIFY(QFile::setPermissions(i.a.host(destino), QFileDevice::ReadOwner));
        i.escreve(kDwd + u'\\' + arquivo, "novo");
        i.lista(linha, kDwd + u'\\' + arquivo, destino);
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(destino), QByteArray("atual"));
        QVERIFY(!i.existe(u"C:\\Nortavo\\backup\\exeanteriores"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\pendentes\\"_s + arquivo), QByteArray("novo"));
        QCOMPARE(
            i.atu.fNaoInstalados,
            QStringList{
                u"- %1: o arquivo é somente leitura. Retire o atributo somente leitura do arquivo e inicie o atualizador novamente."_s
                    .arg(destino)});
    }

    // A copy that meets a full disk never leaves a truncated file: the
    // installed one stays whole in its place (not in backup\exeanteriores,
    // which the run empties), nothing half-written is left beside it, and the
    // new one waits in pendentes.
    void discoCheioMantemOArquivoInstalado_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("linha");
        QTest::newRow("programa") << u"NorComanda.exe"_s << u"NorComanda.zip"_s;
        QTest::newRow("biblioteca") << u"Relatorios.dll"_s << u"Relatorios.dll"_s;
    }
    void discoCheioMantemOArquivoInstalado() {
        QFETCH(QString, arquivo);
        QFETCH(QString, linha);
        Instalacao i(1024);
        if (!i.disco->montado()) QSKIP(qPrintable(u"tmpfs não montado: "_s + i.disco->erro()));
        const QString destino = kBase + u'\\' + arquivo;
        const QByteArray atual(100 * 1024, 'a');
        const QByteArray novo(300 * 1024, 'n');
        i.escreve(destino, atual);
        i.escreve(kDwd + u'\\' + arquivo, novo);
        i.lista(linha, kDwd + u'\\' + arquivo, destino);
        i.disco->enche(64 * 1024);
        i.atu.copiaArquivosNortavo();

        QCOMPARE(i.le(destino), atual);
        QCOMPARE(QDir(i.a.host(kBase)).entryList({arquivo + u"*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{arquivo});
        QVERIFY(!i.existe(u"C:\\Nortavo\\backup\\exeanteriores"_s));
        QCOMPARE(i.le(u"C:\\Nortavo\\pendentes\\"_s + arquivo), novo);
        QCOMPARE(
            i.atu.fNaoInstalados,
            QStringList{
                u"- %1: não há espaço suficiente no disco. Libere espaço no disco C: e inicie o atualizador novamente."_s
                    .arg(destino)});
        QVERIFY(i.log().contains(
            u"\"%1\" não foi instalado: não há espaço suficiente no disco. O novo foi guardado em \"c:\\nortavo\\pendentes\\%2\" e será instalado na próxima vez que o atualizador for iniciado. (mensagem original: errno 28: No space left on device)"_s
                .arg(destino, arquivo)));
    }
};

QTEST_GUILESS_MAIN(TstCopiaArquivos)
#include "tst_copia_arquivos.moc"
