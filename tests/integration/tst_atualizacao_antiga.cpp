// Whole updates of an old installation on real parts: a machine whose
// database service "MySQL" is a MariaDB server reporting 4.1.29, two company
// databases at 30904, files earlier versions left in the base and system
// folders, and the vendor's folder (scripts/vendedor.sh with the packages of
// scripts/pacotes_vendedor.sh) on a loopback HTTP server. The run upgrades the
// server to 5.7, replaces the postal-code tables and runs the newest scripts.
#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "processo_teste.h"
#include "run/atualizacao.h"
#include "run/download_antecipado.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenha = u"K71m58T42w93"_s;
const QString kBancos[] = {u"nortavo_loja"_s, u"nortavo_matriz"_s};
const QString kDados41 = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 4.1\\data"_s;
const QString kServidor57 = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"_s;

// Tables the run rewrites on purpose: the new version's scripts, the version
// records, the run's own log rows and the postal-code replacement.
const QStringList kTabelasAlteradas = {u"tabprecos"_s,      u"tabsenha"_s,     u"tabver"_s,
                                       u"tabverarquivos"_s, u"tablog"_s,       u"tabcepestado"_s,
                                       u"tabcepcidade"_s,   u"tabcepbairro"_s, u"tabcependereco"_s};

// Files earlier versions installed: what the clean-up must delete from the
// base folder and the old system folder, and rename in the 32-bit one.
const QStringList kApagados = {u"C:\\Nortavo\\Etiquix.exe"_s,
                               u"C:\\Nortavo\\Atualizador_ant.exe"_s,
                               u"C:\\Nortavo\\BemaFI32.dll"_s,
                               u"C:\\Nortavo\\SQL\\nortavo30904.sql"_s,
                               u"C:\\Nortavo\\boletobancario\\bancos\\001.ini"_s,
                               u"C:\\Windows\\System\\elgin.dll"_s};
const QStringList kRenomeados = {u"C:\\Windows\\SysWOW64\\libmysql.dll"_s,
                                 u"C:\\Windows\\SysWOW64\\BemaFI32.dll"_s};

// Rows of a query as the suite's account, which the upgrade carries over with
// the company databases (the new server's own accounts are fresh).
QStringList consulta(const QString& socket, const QString& sql) {
    const Saida s = roda(u"mariadb"_s, {u"--no-defaults"_s, u"--socket="_s + socket, u"-unortavo"_s,
                                        u"-p"_s + kSenha, u"-N"_s, u"-B"_s, u"-e"_s, sql});
    if (!s.ok) qWarning("%s", qPrintable(s.texto));
    return s.texto.split(u'\n', Qt::SkipEmptyParts);
}

// CHECKSUM TABLE of every table of the company databases: "banco.tabela" -> sum.
QMap<QString, QString> somasDasTabelas(const QString& socket) {
    QStringList tabelas;
    for (const QString& linha : consulta(
             socket,
             u"select concat(table_schema, '.', table_name) from information_schema.tables "
             u"where table_schema like 'nortavo%' and table_type = 'BASE TABLE' order by 1"_s)) {
        tabelas << linha.trimmed();
    }
    QMap<QString, QString> somas;
    if (tabelas.isEmpty()) return somas;
    for (const QString& linha : consulta(socket, u"checksum table "_s + tabelas.join(u", "_s))) {
        const QStringList campos = linha.split(u'\t');
        if (campos.size() == 2) somas[campos[0]] = campos[1];
    }
    return somas;
}

// Every file below a host folder with its contents' digest, by relative path.
QMap<QString, QByteArray> conteudo(const QString& pasta) {
    QMap<QString, QByteArray> m;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile arq(f);
        if (!arq.open(QIODevice::ReadOnly)) continue;
        m.insert(QDir(pasta).relativeFilePath(f),
                 QCryptographicHash::hash(arq.readAll(), QCryptographicHash::Sha256));
    }
    return m;
}

QByteArray leHost(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TstAtualizacaoAntiga : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    QByteArray pacoteBom;
    QTemporaryDir chaves;
    QString chave, chavePublica;
    std::unique_ptr<ServidorHttp> servidor;

    // The vendor signs its folder as it stands, packages included.
    void assina() {
        const Saida s = roda(QStringLiteral(PASTA_BIN "/nortavo-assina"),
                             {u"publica"_s, vendedor.path(), chave});
        QVERIFY2(s.ok, qPrintable(s.texto));
    }

    QString pacote() const { return vendedor.path() + u"/nortdownloads/MySQL57.zip"_s; }
    QTemporaryDir registro;
    QString caminhoRegistro() const { return registro.filePath(u"pedidos.txt"_s); }

    // The names the vendor's server was asked for since the last call, each
    // followed by the Range it carried, if any ("NOME bytes=N-").
    QStringList pedidos() const {
        QFile f(caminhoRegistro());
        QStringList nomes;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QString& l :
                 QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
                const QString faixa = l.section(u'\t', 1, 1);
                nomes << l.section(u'\t', 0, 0).section(u'/', -1) +
                             (faixa == u"-"_s ? QString() : u' ' + faixa);
            }
            f.close();
            f.remove();
        }
        return nomes;
    }
    static QString socket(const MundoDeTeste& m) { return m.raiz() + u"/run/mysql.sock"_s; }

    // A machine that trusts the vendor's key and requires its signatures.
    std::unique_ptr<Ambiente> ambiente(const MundoDeTeste& m, const QString& extra = {}) {
        QFile ini(m.raiz() + u"/drive_c/Nortavo/Atualizador.ini"_s);
        if (ini.open(QIODevice::ReadWrite) && !ini.readAll().contains("ChavesPublicas")) {
            ini.write(
                (u"ChavesPublicas="_s + chavePublica + u"\r\nExigirAssinatura=1\r\n"_s + extra)
                    .toLatin1());
        }
        ini.close();
        Ambiente::Opcoes o;
        o.raizExistente = m.raiz();
        o.servicosReais = true;
        o.relogioReal = true;
        o.processosReais = true;
        return std::make_unique<Ambiente>(o);
    }

    static void preparaInstalacao(Ambiente& a) {
        a.escreve(u"C:\\Nortavo\\libmySQL.dll"_s, "cliente 4.1");
        for (const QString& f : kApagados + kRenomeados) a.escreve(f, "obsoleto");
        a.escreve(u"C:\\Nortavo\\boletobancario\\layout.txt"_s, "layout do boleto");
    }

    static void verifica(Ambiente& a) {
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        a.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.modulos->dmAtualizador->tmrVerificandoTimer();
        QCOMPARE(a.janela.textos.value(u"lblStatus"_s), u"Nova versão disponível: "_s);
        QCOMPARE(a.janela.paginas.value(u"ntbBottom"_s), u"pageNovaVersao"_s);
        QCOMPARE(a.modulos->dmAtualizador->gUltimaVersaoAntesAtualizacao, 30904);
    }

    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    // The backup holds, for each company database, every file of its folder
    // in the old server's data folder, byte for byte.
    static void confereBackup(Ambiente& a, const QMap<QString, QByteArray>& dados41) {
        const QString pasta = a.host(u"C:\\Nortavo\\backup"_s);
        const QStringList zips = QDir(pasta).entryList({u"v30904_*.zip"_s}, QDir::Files);
        QCOMPARE(zips.size(), 1);
        QTemporaryDir tmp;
        const Saida s = roda(u"unzip"_s, {u"-q"_s, pasta + u'/' + zips[0], u"-d"_s, tmp.path()});
        QVERIFY2(s.ok, qPrintable(s.texto));
        for (const QString& banco : kBancos) {
            const QString destino = tmp.path() + u"/dados/"_s + banco;
            QVERIFY(QDir().mkpath(destino));
            const Saida b = roda(
                u"unzip"_s, {u"-q"_s, tmp.path() + u'/' + banco + u".zip"_s, u"-d"_s, destino});
            QVERIFY2(b.ok, qPrintable(b.texto));
            QMap<QString, QByteArray> doBanco;
            for (auto it = dados41.cbegin(); it != dados41.cend(); ++it) {
                if (it.key().startsWith(banco + u'/')) {
                    doBanco.insert(it.key().mid(banco.size() + 1), it.value());
                }
            }
            QVERIFY(doBanco.contains(u"tabprecos.MYD"_s));
            // The backup clears the database's db.opt once it is packed.
            QMap<QString, QByteArray> doBackup = conteudo(destino);
            QVERIFY(doBackup.remove(u"db.opt"_s) == 1);
            QCOMPARE(doBackup, doBanco);
        }
    }

private slots:
    void initTestCase() {
        chave = chaves.filePath(u"fornecedor"_s);
        const Saida k = roda(QStringLiteral(PASTA_BIN "/nortavo-assina"), {u"chave"_s, chave});
        QVERIFY2(k.ok, qPrintable(k.texto));
        chavePublica = k.texto.trimmed();
        for (const QString& script : {u"vendedor.sh"_s, u"pacotes_vendedor.sh"_s}) {
            const Saida s = roda(
                u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/") + script, vendedor.path()});
            QVERIFY2(s.ok, qPrintable(s.texto));
        }
        pacoteBom = leHost(pacote());
        QVERIFY(!pacoteBom.isEmpty());
        servidor = std::make_unique<ServidorHttp>(vendedor.path(), caminhoRegistro());
        QVERIFY(servidor->porta() > 0);
    }

    void init() {
        gravaArquivo(pacote(), pacoteBom);
        assina();
    }

    // The server package and the postal-code tables come while the offer is
    // shown, and the run takes them from staging without asking the server
    // again; one changed in staging is refused by its SHA-256 and fetched in
    // the run; one still in flight when the run begins is continued by the
    // run from its part; switched off, the run fetches both as it always did.
    void atualizaInstalacaoAntiga_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QStringList>("pedidosDePacotes");  // in the run
        QTest::addColumn<QStringList>("linhasDosPacotes");
        const QString antecipado =
            u"O arquivo \"%1\" foi baixado antecipadamente e confere com o publicado pelo fornecedor."_s;
        const QString conferido = u"O arquivo \"%1\" confere com o publicado pelo fornecedor."_s;
        const QString mysql = u"MySQL57.zip"_s;
        const QString cep = u"tabceps2019.zip"_s;
        QTest::newRow("pacotes antecipados")
            << u"antecipado"_s << QStringList()
            << QStringList{antecipado.arg(mysql), antecipado.arg(cep)};
        QTest::newRow("pacote antecipado alterado")
            << u"alterado"_s << QStringList{mysql}
            << QStringList{
                   u"O arquivo \"c:\\nortavo\\antecipado\\MySQL57.zip\" baixado antecipadamente tem o SHA-256 "_s,
                   conferido.arg(mysql), antecipado.arg(cep)};
        QTest::newRow("pacote antecipado em andamento")
            << u"andamento"_s
            << QStringList{u"%1 bytes=%2-"_s.arg(mysql).arg(pacoteBom.size() / 2), cep}
            << QStringList{
                   u"O download antecipado do arquivo \"MySQL57.zip\" ficou incompleto; o download continua de onde ele parou."_s,
                   conferido.arg(mysql), conferido.arg(cep)};
        QTest::newRow("DownloadAntecipado=0")
            << u"desligado"_s << QStringList{mysql, cep}
            << QStringList{conferido.arg(mysql), conferido.arg(cep)};
    }
    void atualizaInstalacaoAntiga() {
        QFETCH(QString, caso);
        QFETCH(QStringList, pedidosDePacotes);
        QFETCH(QStringList, linhasDosPacotes);
        // In flight: the first request of the package stops at its half.
        MundoDeTeste mundo(
            {u"--url"_s,
             servidor->url(caso == u"andamento"_s ? u"travar=MySQL57.zip,50,1"_s : QString()),
             u"--mysql-version"_s, u"4.1.29"_s, u"--installed-version"_s, u"30904"_s});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        auto a =
            ambiente(mundo, caso == u"desligado"_s ? u"DownloadAntecipado=0\r\n"_s : QString());
        preparaInstalacao(*a);
        verifica(*a);
        const QString guardado = a->host(u"C:\\Nortavo\\antecipado\\MySQL57.zip"_s);
        if (caso == u"andamento"_s) {
            // The administrator answers the offer with the package half-way.
            QTRY_VERIFY_WITH_TIMEOUT(
                QFileInfo(guardado + u".baixando"_s).size() == pacoteBom.size() / 2, 60000);
        } else {
            // The administrator answers the offer once the background is done.
            a->modulos->downloadAntecipado->aguardaConclusao();
        }
        if (caso == u"antecipado"_s || caso == u"alterado"_s) {
            QVERIFY2(log(*a).contains(u"Download antecipado concluído"_s), qPrintable(log(*a)));
            QCOMPARE(leHost(guardado), pacoteBom);
        }
        if (caso == u"alterado"_s) {
            QFile f(guardado);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            const char c = f.peek(1).at(0);
            f.write(QByteArray(1, char(c ^ 0x01)));
        }
        pedidos();
        const QString sock = socket(mundo);
        QVERIFY(consulta(sock, u"select version()"_s).value(0).startsWith(u"4.1.29"_s));
        const QMap<QString, QString> antes = somasDasTabelas(sock);
        QVERIFY(antes.size() >= 2 * 10);
        QCOMPARE(consulta(sock, u"select count(*) from nortavo_loja.tabcependereco"_s),
                 QStringList{u"1"_s});

        executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));

        auto& j = a->janela;
        QVERIFY2(j.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(j.textos.value(u"memErros"_s) + u"\n"_s + log(*a)));
        QCOMPARE(j.paginas.value(u"ntbBottom"_s), u"pageAtualizado"_s);
        QCOMPARE(j.textos.value(u"lblAtuMySQL57"_s), u"1/1"_s);

        // The new server runs from its own folder; the old one stays installed.
        auto& servicos = *a->servicosDaMaquina;
        QCOMPARE(servicos.state("MySQL57"), int(plat::kServiceRunning));
        QCOMPARE(servicos.state("MySQL"), int(plat::kServiceStopped));
        QCOMPARE(consulta(sock, u"select version()"_s), QStringList{u"5.7.38-log"_s});
        QVERIFY(
            consulta(sock, u"select @@datadir"_s).value(0).endsWith(u"/MySQL Server 5.7/data/"_s));

        // Both databases with every row they had, at the newest version, with
        // the new edition of the postal-code tables.
        const QMap<QString, QString> depois = somasDasTabelas(sock);
        int comparadas = 0;
        for (auto it = antes.cbegin(); it != antes.cend(); ++it) {
            if (kTabelasAlteradas.contains(it.key().section(u'.', 1))) continue;
            QCOMPARE(depois.value(it.key()), it.value());
            ++comparadas;
        }
        QVERIFY(comparadas >= 2 * 5);
        for (const QString& banco : kBancos) {
            const QString b = banco + u'.';
            QCOMPARE(consulta(sock, u"select max(VER) from "_s + b + u"tabver"_s),
                     QStringList{u"3250000"_s});
            // The five-digit version rows take the seven-digit form.
            QCOMPARE(
                consulta(sock, u"select VERFORM from "_s + b + u"tabver where VER = 3090400"_s),
                QStringList{u"3.09.04.00"_s});
            QCOMPARE(consulta(sock, u"select PRECO, CUSTO from "_s + b + u"tabprecos"_s),
                     QStringList{u"13.7500\t7.5000"_s});
            QCOMPARE(consulta(sock, u"select count(*) from "_s + b + u"tabfidelidade"_s),
                     QStringList{u"2"_s});
            QCOMPARE(consulta(sock, u"select count(*) from "_s + b + u"tabcependereco"_s),
                     QStringList{u"4"_s});
            QCOMPARE(
                consulta(sock, u"select NOME from "_s + b + u"tabcepbairro where CODBAIRRO = 3"_s),
                QStringList{u"Savassi"_s});
        }

        // The client libraries and the runtime installer for later installs.
        QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s), QByteArray("cliente 4.1"));
        QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL.dll"_s), QByteArray("libmySQL 5.7.38\r\n"));
        QVERIFY(a->existe(u"C:\\Nortavo\\requisitos\\vcredist_x86.exe"_s));

        // The obsolete files: deleted, or out of use under their "apagar_" names.
        for (const QString& f : kApagados) QVERIFY2(!a->existe(f), qPrintable(f));
        QVERIFY(!a->existe(u"C:\\Nortavo\\SQL"_s));
        QVERIFY(!a->existe(u"C:\\Nortavo\\boletobancario\\bancos"_s));
        QCOMPARE(a->le(u"C:\\Nortavo\\boletobancario\\layout.txt"_s),
                 QByteArray("layout do boleto"));
        for (const QString& f : kRenomeados) {
            QVERIFY2(!a->existe(f), qPrintable(f));
            const int barra = f.lastIndexOf(u'\\') + 1;
            QCOMPARE(a->le(f.left(barra) + u"apagar_"_s + f.mid(barra)), QByteArray("obsoleto"));
        }
        QVERIFY(QDir(a->host(u"C:\\Nortavo\\dwd"_s)).isEmpty());

        const QString texto = log(*a);
        for (const QString& linha :
             {u"Parando o serviço: MySQL"_s, u"Iniciando o backup da atualização."_s,
              u"Iniciando processo de instalação do MySQL 5.7"_s,
              u"troca de tabelas de CEP concluída"_s,
              u"Atualizando o banco de dados \"nortavo_matriz\" para a versão nortavo3250000.sql"_s,
              u"Excluindo arquivos em desuso (Ok)"_s, u"Atualização concluída."_s}) {
            QVERIFY2(texto.contains(linha), qPrintable(u"missing from the log: "_s + linha));
        }
        // The signed packages, checked as they arrived or as staging held them.
        for (const QString& linha : linhasDosPacotes) {
            QVERIFY2(texto.contains(linha), qPrintable(u"missing from the log: "_s + linha));
        }
        const QStringList vistos = pedidos();
        QStringList pacotesPedidos;
        for (const QString& nome : {u"MySQL57.zip"_s, u"tabceps2019.zip"_s}) {
            for (const QString& pedido : vistos) {
                if (pedido.section(u' ', 0, 0) == nome) pacotesPedidos << pedido;
            }
        }
        QCOMPARE(pacotesPedidos, pedidosDePacotes);
        QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\MySQL57.zip.retomada"_s));
        QVERIFY(!a->existe(u"C:\\Nortavo\\antecipado\\MySQL57.zip"_s));
    }

    // Failures of the upgrade, before and after it changed the machine (a
    // tampered server package among them): the
    // run ends on the errors page with the stage's words and what was undone,
    // the old server runs again on its data, the backup made before is
    // whole, and the next start of the program verifies the installation and
    // offers the update as before.
    void falhaNaAtualizacaoDoServidor_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("alterou");  // the machine was changed before the failure
        QTest::newRow("dll da tentativa anterior")
            << u"dll"_s
            << u"Falha na atualização do MySQL, o arquivo \"c:\\nortavo\\libmySQL_mysql41.dll\" já existe, deixado por uma tentativa anterior, e a \"libmySQL.dll\" atual não pode ser guardada com esse nome. Confira qual das duas é a biblioteca do MySQL 4.1, deixe-a como \"libmySQL.dll\", retire a outra da pasta \"c:\\nortavo\" e execute o atualizador novamente."_s
            << false;
        QTest::newRow("pasta MySQL Server 5.7 existente")
            << u"pasta"_s
            << u"Falha na atualização do MySQL, o diretório \"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\" já existe, deixado por uma instalação anterior. Renomeie-o ou remova-o e execute o atualizador novamente."_s
            << false;
        QTest::newRow("pacote sem uma entrada")
            << u"pacote"_s
            << u"Falha na atualização, foram realizadas 30 verificações e a quantidade de arquivos do diretório \"c:\\nortavo\\dwd\\MySQL57\" está incorreta."_s
            << false;
        // The package changed on its way, after the old server was stopped:
        // refused by its SHA-256 as it arrived, before it is unpacked.
        QByteArray adulterado = pacoteBom;
        adulterado[adulterado.size() / 2] = char(adulterado[adulterado.size() / 2] ^ 0x01);
        const auto hex = [](const QByteArray& b) {
            return QString::fromLatin1(
                QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
        };
        QTest::newRow("pacote adulterado")
            << u"adulterado"_s
            << u"O arquivo \"MySQL57.zip\" baixado não é o publicado pelo fornecedor: tem o SHA-256 %1, e o fornecedor publicou %2. O arquivo foi excluído e não será usado."_s
                   .arg(hex(adulterado), hex(pacoteBom))
            << false;
        QTest::newRow("servidor novo parado")
            << u"MySQL57-nao-inicia.zip"_s
            << u"Foram realizadas 30 tentativas e o atualizador não conseguiu executar o serviço \"MySQL57\"."_s
            << true;
        QTest::newRow("servidor novo sem os bancos")
            << u"MySQL57-dados-fora.zip"_s
            << u"Falha, o servidor MySQL em execução não tem os bancos de dados encontrados na verificação: \"nortavo_loja\", \"nortavo_matriz\". Os scripts da atualização não foram executados."_s
            << true;
    }

    void falhaNaAtualizacaoDoServidor() {
        QFETCH(QString, caso);
        QFETCH(QString, texto);
        QFETCH(bool, alterou);
        MundoDeTeste mundo(
            {u"--url"_s,
             servidor->url(caso == u"adulterado"_s ? u"adulterar=MySQL57.zip"_s : QString()),
             u"--mysql-version"_s, u"4.1.29"_s, u"--installed-version"_s, u"30904"_s});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        auto a = ambiente(mundo);
        preparaInstalacao(*a);
        if (caso == u"dll"_s) a->escreve(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s, "anterior");
        if (caso == u"pacote"_s) {
            // An entry the unpacked folder does not have: the archive's own folder.
            QTemporaryDir tmp;
            QDir().mkpath(tmp.path() + u"/MySQL57"_s);
            QProcess z;
            z.setWorkingDirectory(tmp.path());
            z.start(u"zip"_s, {u"-q"_s, pacote(), u"MySQL57/"_s});
            QVERIFY(z.waitForFinished());
            QCOMPARE(z.exitCode(), 0);
        }
        if (caso.endsWith(u".zip"_s)) {
            gravaArquivo(pacote(), leHost(vendedor.path() + u"/variantes/"_s + caso));
        }
        // The vendor published this package itself: signed as any other.
        assina();
        verifica(*a);
        // A server folder left by an earlier attempt (the verification itself
        // takes such a folder for an installed 5.7 server).
        if (caso == u"pasta"_s) a->escreve(kServidor57 + u"\\bin\\mysqld.exe"_s, "antigo");
        // The question after 30 seconds without the new service running.
        a->janela.respostas = {IJanela::Resposta::Nao};
        const QString sock = socket(mundo);
        const QMap<QString, QString> antes = somasDasTabelas(sock);
        const QStringList arquivos41 =
            conteudo(a->host(kDados41)).keys().filter(QRegularExpression(u"^nortavo_"_s));

        executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));

        auto& j = a->janela;
        QCOMPARE(j.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(j.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        const QStringList memo = j.textos.value(u"memErros"_s).split(u"\r\n"_s);
        QCOMPARE(memo.value(0), texto);
        QCOMPARE(
            memo.mid(1),
            (QStringList{
                alterou ? u"As alterações da instalação do MySQL 5.7 foram desfeitas."_s
                        : u"Nenhuma alteração foi feita no MySQL 4.1."_s,
                u"O serviço \"MySQL\" do MySQL 4.1 foi iniciado novamente, com os bancos de dados como estavam antes da atualização."_s}));
        QVERIFY(!j.ocupada);
        QCOMPARE(j.textos.value(u"lblAtuMySQL57"_s), u"0/1"_s);
        QVERIFY(log(*a).contains(texto));
        // The old server runs again, the new one and its files are gone.
        QCOMPARE(a->servicosDaMaquina->state("MySQL57"), int(plat::kServiceMissing));
        QCOMPARE(a->servicosDaMaquina->state("MySQL"), int(plat::kServiceRunning));
        if (caso == u"pasta"_s) {
            QCOMPARE(a->le(kServidor57 + u"\\bin\\mysqld.exe"_s), QByteArray("antigo"));
        } else {
            QVERIFY(!a->existe(kServidor57));
        }
        QCOMPARE(a->le(u"C:\\Nortavo\\libmySQL.dll"_s), QByteArray("cliente 4.1"));
        QCOMPARE(a->existe(u"C:\\Nortavo\\libmySQL_mysql41.dll"_s), caso == u"dll"_s);
        if (caso == u"adulterado"_s) {
            QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\MySQL57.zip"_s));
            QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\MySQL57"_s));
            // Refused with the old server stopped, which runs again (above).
            QVERIFY(log(*a).contains(u"Parando o serviço: MySQL"_s));
        }
        // The company databases in the old server's data folder: every file
        // still there, as the backup has it.
        const auto dados41 = conteudo(a->host(kDados41));
        for (const QString& f : arquivos41) {
            QVERIFY2(dados41.contains(f) || f.endsWith(u"/db.opt"_s), qPrintable(f));
        }
        confereBackup(*a, dados41);
        // Nothing was deployed and nothing cleaned up.
        for (const QString& f : kApagados + kRenomeados) QVERIFY2(a->existe(f), qPrintable(f));
        QVERIFY(consulta(sock, u"select version()"_s).value(0).startsWith(u"4.1.29"_s));
        QCOMPARE(somasDasTabelas(sock), antes);

        // The next start, after the administrator did what the page asked.
        a.reset();
        if (caso == u"pasta"_s) {
            QVERIFY(QDir(QDir(mundo.raiz())
                             .filePath(u"drive_c/Program Files (x86)/MySQL/MySQL Server 5.7"_s))
                        .removeRecursively());
        }
        auto proxima = ambiente(mundo);
        verifica(*proxima);
        QCOMPARE(proxima->modulos->dmAtualizador->gPastaData, kDados41 + u'\\');
        QCOMPARE(proxima->modulos->dmAtualizador->cdsBanco.recordCount(), size_t(2));
        QVERIFY(consulta(sock, u"select version()"_s).value(0).startsWith(u"4.1.29"_s));
        QCOMPARE(somasDasTabelas(sock), antes);
    }
};

QTEST_GUILESS_MAIN(TstAtualizacaoAntiga)
#include "tst_atualizacao_antiga.moc"
