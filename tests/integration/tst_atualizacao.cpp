// Whole updates on real parts: a machine with a MariaDB server holding two
// company databases, the vendor's folder (scripts/vendedor.sh) on a loopback
// HTTP server, real archives and files. After the run, the backup it made is
// restored on a server of its own and every table compared with the state
// before the run.
#include <signal.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "ambiente.h"
#include "common/dm_utils.h"
#include "engine/abertura.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "processo_teste.h"
#include "run/atualizacao.h"
#include "run/download_antecipado.h"

using namespace Qt::StringLiterals;

namespace {

// consulta puts this on the client's command line. The restored server in restauraEConfere runs
// without grant tables, so queries to it leave the password out.
const QString kSenhaRoot = u"K71m58T42w93"_s;
// The restore and the checks after a run loop over these names. somasDasTabelas finds tables by
// the prefix 'nortavo' instead, so a database added here under another prefix would be restored
// but not compared.
const QString kBancos[] = {u"nortavo_loja"_s, u"nortavo_matriz"_s};
// A path as the installed machine sees it. a.host() turns it into the real folder that
// restauraEConfere copies.
const QString kPastaDados = u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s;

// Rows of a query as tab-separated lines (the client's batch output).
QStringList consulta(const QString& socket, const QString& sql, bool comSenha = true) {
    // --no-defaults has to be the first argument, or the client rejects it. -N drops the header
    // row and -B separates columns with tabs, so the output holds only data.
    QStringList args{u"--no-defaults"_s, u"--socket="_s + socket, u"-uroot"_s, u"-N"_s, u"-B"_s};
    // The password is glued to -p. As a separate argument the client would take it for a database
    // name and prompt for the password.
    if (comSenha) args << u"-p"_s + kSenhaRoot;
    args << u"-e"_s << sql;
    const Saida s = roda(u"mariadb"_s, args);
    // A failed query only warns, and its output is still returned as if it were rows. The caller's
    // comparison is what fails the test.
    if (!s.ok) qWarning("%s", qPrintable(s.texto));
    // Skipping empty parts drops the piece after the last newline, so a query without rows gives
    // an empty list.
    return s.texto.split(u'\n', Qt::SkipEmptyParts);
}

// CHECKSUM TABLE of every table of the company databases: "banco.tabela" -> sum.
QMap<QString, QString> somasDasTabelas(const QString& socket, bool comSenha = true) {
    // Names carry their database, "nortavo_loja.tabver", so tables of the same name in the two
    // databases keep separate sums. Views are filtered out because only base tables have stored
    // rows to sum.
    QStringList tabelas;
    for (const QString& linha :
         consulta(socket,
                  u"select concat(table_schema, '.', table_name) from information_schema.tables "
                  u"where table_schema like 'nortavo%' and table_type = 'BASE TABLE' order by 1"_s,
                  comSenha)) {
        tabelas << linha.trimmed();
    }
    QMap<QString, QString> somas;
    // With no names the statement would be a bare "checksum table", which is a syntax error. The
    // empty map tells the caller that nothing was found.
    if (tabelas.isEmpty()) return somas;
    for (const QString& linha :
         consulta(socket, u"checksum table "_s + tabelas.join(u", "_s), comSenha)) {
        // A result row is "banco.tabela", a tab and the sum. Lines with another number of fields
        // are not results and are skipped.
        const QStringList campos = linha.split(u'\t');
        if (campos.size() == 2) somas[campos[0]] = campos[1];
    }
    return somas;
}

// Takes a path of the host, while Ambiente::le takes a path of the installed machine. A file that
// cannot be opened gives the same empty array as an empty file.
QByteArray leHost(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool gravaHost(const QString& caminho, const QByteArray& dados) {
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(dados) == dados.size();
}

// Encodes a plain picture of one colour in memory. Only the dimensions matter: the picture checks
// after the run compare the stored size, not the pixels.
QByteArray imagem(int largura, int altura, const char* formato) {
    QImage img(largura, altura, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 200));
    QByteArray dados;
    QBuffer buffer(&dados);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, formato);
    return dados;
}

}  // namespace

class TstAtualizacaoCompleta : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    QTemporaryDir chaves;
    QString chavePublica;
    QTemporaryDir pedidos;  // the requests the vendor's server received
    // Declared after the folder it serves. Members are destroyed in reverse order, so the server
    // goes before the folder is deleted.
    std::unique_ptr<ServidorHttp> servidor;

    static QString socket(const MundoDeTeste& m) { return m.raiz() + u"/run/mysql.sock"_s; }

    // The bytes the vendor publishes, to compare with what the update installed.
    QByteArray doVendedor(const QString& arquivo) {
        return leHost(vendedor.path() + u"/Nortavo/upd/"_s + arquivo);
    }

    // What the installation holds before the update: old programs, report
    // layouts with the customer's own, and pictures still kept as files.
    void preparaInstalacao(MundoDeTeste& m, Ambiente& a) {
        QFile velho(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/versao_1_0_0_0.exe"));
        QVERIFY(velho.open(QIODevice::ReadOnly));
        a.escreve(u"C:\\Nortavo\\NorComanda.exe"_s, velho.readAll());
        // The run must replace this layout with the vendor's and leave the next two, in the
        // personalizados folders, byte for byte as they are.
        a.escreve(u"C:\\Nortavo\\reports\\vendas\\pedido.fr3"_s, "layout pedido 25.01");
        a.escreve(u"C:\\Nortavo\\reports\\vendas\\personalizados\\meupedido.fr3"_s, "meu pedido");
        a.escreve(u"C:\\Nortavo\\reports\\orca\\personalizados\\meuorcamento.fr3"_s,
                  "meu orçamento");
        a.escreve(u"C:\\Nortavo\\reports\\descontinuado\\personalizados\\velho.fr3"_s, "velho");
        // The three sizes cover different outcomes: 800x600 is reduced in proportion, 100x80 keeps
        // its size, and 400x100 ends as 190x170, out of proportion.
        a.escreve(u"C:\\Nortavo\\fotos\\pao.jpg"_s, imagem(800, 600, "JPG"));
        a.escreve(u"C:\\Nortavo\\fotos\\bebidas.png"_s, imagem(100, 80, "PNG"));
        a.escreve(u"C:\\Nortavo\\fotos\\cliente.bmp"_s, imagem(400, 100, "BMP"));
        for (const QString& banco : kBancos) {
            // Backslashes are escaped twice, once for C++ and once for SQL: four here become two
            // in the statement and one in the column. Product 2 points to sumiu.jpg, which is not
            // among the files written above, to exercise a missing picture.
            QVERIFY(
                m.sql(u"insert into tabprodutos (CODPRODUTO, DESCRICAO, FOTO) values "
                      u"(1, 'Pão', 'C:\\\\Nortavo\\\\fotos\\\\pao.jpg'), "
                      u"(2, 'Leite', 'C:\\\\Nortavo\\\\fotos\\\\sumiu.jpg');"
                      u"insert into tabgruposproduto (CODGRUPO, FOTO) values "
                      u"(1, 'C:\\\\Nortavo\\\\fotos\\\\bebidas.png');"
                      u"insert into tabfotocli (CODFOTO, PATH) values "
                      u"(1, 'C:\\\\Nortavo\\\\fotos\\\\cliente.bmp');"_s,
                      banco));
        }
    }

    std::unique_ptr<Ambiente> ambiente(const MundoDeTeste& m, bool relogioReal = true) {
        // The vendor signs its releases, and this machine requires it.
        QFile ini(m.raiz() + u"/drive_c/Nortavo/Atualizador.ini"_s);
        if (ini.open(QIODevice::ReadWrite) && !ini.readAll().contains("ChavesPublicas")) {
            ini.write(
                (u"ChavesPublicas="_s + chavePublica + u"\r\nExigirAssinatura=1\r\n"_s).toLatin1());
        }
        ini.close();
        Ambiente::Opcoes o;
        o.raizExistente = m.raiz();
        o.servicosReais = true;
        o.relogioReal = relogioReal;
        return std::make_unique<Ambiente>(o);
    }

    // Brings a fresh installation to the point where the user is offered the new version. The
    // timer's handler is called directly, so the test does not wait for the timer to fire.
    static void verifica(Ambiente& a) {
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        a.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.modulos->dmAtualizador->tmrVerificandoTimer();
        QCOMPARE(a.janela.textos.value(u"lblStatus"_s), u"Nova versão disponível: "_s);
        QCOMPARE(a.janela.paginas.value(u"ntbBottom"_s), u"pageNovaVersao"_s);
    }

    // Latin-1 decoding maps each byte to one character, so the accented texts the tests search for
    // match only if the log is written in a single-byte encoding.
    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    // The archive is named after the version being replaced: 25.01.000 gives v2501000_. Unless
    // exactly one matches, the result is empty and restauraEConfere fails, so a second backup
    // counts as an error too.
    static QString arquivoDeBackup(Ambiente& a) {
        const QStringList zips =
            QDir(a.host(u"C:\\Nortavo\\backup"_s)).entryList({u"v2501000_*.zip"_s}, QDir::Files);
        return zips.size() == 1 ? a.host(u"C:\\Nortavo\\backup\\"_s + zips[0]) : QString();
    }

    // The restore drill: the server stopped, the backup unpacked over a copy
    // of its data folder, a server of its own started there, and every table
    // of the company databases compared with its checksum before the run.
    void restauraEConfere(MundoDeTeste& m, Ambiente& a, const QMap<QString, QString>& antes) {
        const QString backup = arquivoDeBackup(a);
        QVERIFY2(!backup.isEmpty(), "the run left no backup archive");
        // The files may only be copied once the server has closed them. The machine's server stays
        // down afterwards, so tests must run their own queries before calling this method.
        const Saida parada = roda(
            u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/world.sh"), u"stop"_s, m.raiz()});
        QVERIFY2(parada.ok, qPrintable(parada.texto));

        // Declared before the QProcess, so the process object is destroyed first and the folder it
        // uses is removed after it, on early returns as well.
        QTemporaryDir exercicio;
        const QString dados = exercicio.path() + u"/data"_s;
        const QString pacote = exercicio.path() + u"/backup"_s;
        // The backup is unpacked as one archive per company database. The copied data folder
        // supplies everything else the server needs to start.
        QVERIFY(roda(u"cp"_s, {u"-a"_s, a.host(kPastaDados), dados}).ok);
        QVERIFY(roda(u"unzip"_s, {u"-q"_s, backup, u"-d"_s, pacote}).ok);
        for (const QString& banco : kBancos) {
            // Removing the updated folder first means every file of the database comes from the
            // backup. Otherwise a table missing from the archive would be hidden by the copy left
            // there.
            QVERIFY(QDir(dados + u'/' + banco).removeRecursively());
            const Saida s = roda(u"unzip"_s, {u"-q"_s, pacote + u'/' + banco + u".zip"_s, u"-d"_s,
                                              dados + u'/' + banco});
            QVERIFY2(s.ok, qPrintable(s.texto));
        }

        const QString sock = exercicio.path() + u"/restaurado.sock"_s;
        QProcess servidorRestaurado;
        // Error output is merged into standard output so that readAll below can show why the
        // server did not start.
        servidorRestaurado.setProcessChannelMode(QProcess::MergedChannels);
        // Without networking the server takes no TCP port and is reached only through its own
        // socket. Without grant tables it asks for no password, hence the false passed to
        // somasDasTabelas. Table names are treated as lower case, as on Windows.
        servidorRestaurado.start(
            u"mariadbd"_s,
            {u"--no-defaults"_s, u"--datadir="_s + dados, u"--socket="_s + sock,
             u"--pid-file="_s + exercicio.path() + u"/restaurado.pid"_s, u"--skip-networking"_s,
             u"--skip-grant-tables"_s, u"--user=root"_s, u"--lower-case-table-names=1"_s,
             u"--innodb-buffer-pool-size=16M"_s, u"--innodb-log-file-size=8M"_s});
        QVERIFY(servidorRestaurado.waitForStarted());
        bool pronto = false;
        // Polls until the server answers a ping. 120 rounds with 250 ms between them give it at
        // least 30 seconds, as recovery of the copied files may take a while.
        for (int i = 0; i < 120 && !pronto; ++i) {
            pronto = roda(u"mariadb-admin"_s, {u"--no-defaults"_s, u"--socket="_s + sock,
                                               u"--connect-timeout=2"_s, u"ping"_s})
                         .ok;
            if (!pronto) QTest::qWait(250);
        }
        QMap<QString, QString> depois;
        if (pronto) depois = somasDasTabelas(sock, false);
        // The shutdown comes before the checks because a failing QVERIFY2 or QCOMPARE returns at
        // once and would leave the server running.
        roda(u"mariadb-admin"_s, {u"--no-defaults"_s, u"--socket="_s + sock, u"shutdown"_s});
        if (!servidorRestaurado.waitForFinished(60000)) servidorRestaurado.kill();
        QVERIFY2(pronto, servidorRestaurado.readAll().constData());
        // Comparing whole maps catches a changed sum, a table missing from the backup and a table
        // that did not exist before the run.
        QCOMPARE(depois, antes);
    }

private slots:
    void initTestCase() {
        const QString chave = chaves.filePath(u"fornecedor"_s);
        const Saida k = roda(QStringLiteral(PASTA_BIN "/nortavo-assina"), {u"chave"_s, chave});
        QVERIFY2(k.ok, qPrintable(k.texto));
        chavePublica = k.texto.trimmed();
        qputenv("NORTAVO_ASSINA", PASTA_BIN "/nortavo-assina");
        const Saida s = roda(u"bash"_s, {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"),
                                         vendedor.path(), u"--chave"_s, chave});
        QVERIFY2(s.ok, qPrintable(s.texto));
        servidor =
            std::make_unique<ServidorHttp>(vendedor.path(), pedidos.filePath(u"pedidos.txt"_s));
        QVERIFY(servidor->porta() > 0);
    }

    void atualizacaoCompleta() {
        MundoDeTeste mundo({u"--url"_s, servidor->url()});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        auto a = ambiente(mundo);
        preparaInstalacao(mundo, *a);
        verifica(*a);
        const QMap<QString, QString> antes = somasDasTabelas(socket(mundo));
        QVERIFY(antes.size() >= 2 * 10);
        // As an administrator who waits for the files before pressing "Atualizar".
        a->modulos->downloadAntecipado->aguardaConclusao();

        executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));

        auto& j = a->janela;
        QVERIFY2(j.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(j.textos.value(u"memErros"_s) + u"\n"_s + log(*a)));
        QCOMPARE(j.paginas.value(u"ntbBottom"_s), u"pageAtualizado"_s);
        QVERIFY(!j.ocupada);
        // The installed module matches the new version: no summary box.
        QVERIFY(j.mensagens.empty());
        QCOMPARE(j.textos.value(u"lblAtuDownload"_s), u"5/5"_s);
        QCOMPARE(j.textos.value(u"lblAtuServicos"_s), u"1/1"_s);
        QCOMPARE(j.textos.value(u"lblAtuScript"_s), u"4/4"_s);

        // The databases: version rows, the scripts' changes, the pictures.
        const QString sock = socket(mundo);
        for (const QString& banco : kBancos) {
            const QString b = banco + u'.';
            QCOMPARE(consulta(sock, u"select VER, VERFORM, ATU from "_s + b +
                                        u"tabver where VER > 2501000 order by VER"_s),
                     (QStringList{u"3240000\t3.24.00.00\t1"_s, u"3250000\t3.25.00.00\t1"_s}));
            QCOMPARE(
                consulta(sock, u"select count(*) from "_s + b +
                                   u"tabverarquivos where BAIXADO = 'S' and EXECUTADO = 'S'"_s),
                QStringList{u"5"_s});
            QCOMPARE(consulta(sock, u"select PRECO, CUSTO from "_s + b + u"tabprecos"_s),
                     QStringList{u"13.7500\t7.5000"_s});
            QCOMPARE(consulta(sock,
                              u"select count(*) from information_schema.routines where "
                              u"routine_schema = '"_s +
                                  banco + u"' and routine_name = 'sp_reajusta_precos'"_s),
                     QStringList{u"1"_s});
            QCOMPARE(consulta(sock,
                              u"select DESCRICAO from "_s + b + u"tabfidelidade order by CODIGO"_s),
                     (QStringList{u"Cliente \"ouro\""_s, u"Cliente prata"_s}));
            QCOMPARE(consulta(sock, u"select USUARIO from "_s + b + u"tabsenha where CODIGO = 2"_s),
                     QStringList{u"SUPORTE; NORTAVO"_s});
            const auto tamanhoDaFoto = [&](const QString& sql) {
                const QStringList hex = consulta(sock, sql);
                return hex.size() == 1
                           ? QImage::fromData(QByteArray::fromHex(hex[0].toLatin1())).size()
                           : QSize();
            };
            QCOMPARE(tamanhoDaFoto(u"select hex(FOTOBLOB) from "_s + b +
                                   u"tabprodfotos where CODPRODUTO = 1"_s),
                     QSize(189, 142));
            QCOMPARE(tamanhoDaFoto(u"select hex(FOTOBLOB) from "_s + b +
                                   u"tabgruposprodfotos where CODGRUPO = 1"_s),
                     QSize(100, 80));
            QCOMPARE(tamanhoDaFoto(u"select hex(FOTOCLIBLOB) from "_s + b +
                                   u"tabfotocli where CODFOTO = 1"_s),
                     QSize(190, 170));
            QCOMPARE(consulta(sock, u"select count(*) from "_s + b +
                                        u"tabprodfotos where CODPRODUTO = 2"_s),
                     QStringList{u"0"_s});
            QCOMPARE(consulta(sock,
                              u"select count(*) from "_s + b +
                                  u"tablog where ACAO = 'Gravar' and FORMULARIO = 'Atualizador'"_s),
                     QStringList{u"3"_s});
        }

        // The files.
        QCOMPARE(a->le(u"C:\\Nortavo\\NorComanda.exe"_s),
                 leHost(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/versao_3_25_0_0.exe")));
        QCOMPARE(a->le(u"C:\\Windows\\SysWOW64\\apiMerchant.dll"_s),
                 doVendedor(u"apiMerchant.dll"_s));
        QCOMPARE(a->le(u"C:\\Windows\\System\\apiMerchant.dll"_s),
                 doVendedor(u"apiMerchant.dll"_s));
        QCOMPARE(a->le(u"C:\\Nortavo\\reports\\vendas\\pedido.fr3"_s),
                 QByteArray("layout pedido 3.24\r\n"));
        QCOMPARE(a->le(u"C:\\Nortavo\\reports\\vendas\\personalizados\\meupedido.fr3"_s),
                 QByteArray("meu pedido"));
        QCOMPARE(a->le(u"C:\\Nortavo\\reports\\orca\\personalizados\\meuorcamento.fr3"_s),
                 QByteArray("meu orçamento"));
        // A layout whose folder the new reports do not have stays, with the old
        // folder, where the customer can still find it.
        QVERIFY(!a->existe(u"C:\\Nortavo\\reports\\descontinuado"_s));
        const QStringList antigos =
            QDir(a->host(u"C:\\Nortavo"_s))
                .entryList({u"reports?*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(antigos.size(), 1);
        QCOMPARE(a->le(u"C:\\Nortavo\\"_s + antigos[0] +
                       u"\\descontinuado\\personalizados\\velho.fr3"_s),
                 QByteArray("velho"));
        QVERIFY(QDir(a->host(u"C:\\Nortavo\\dwd"_s)).isEmpty());
        QVERIFY(!a->existe(u"C:\\Nortavo\\backup\\exeanteriores"_s));
        QVERIFY(a->le(u"C:\\Nortavo\\Config.ini"_s).contains("VER=V3.25.00.00"));
        QVERIFY(!a->existe(u"C:\\Nortavo\\antecipado"_s));

        // The log tells the whole story, stage by stage.
        const QString texto = log(*a);
        for (
            const QString& linha :
            {u"Iniciando o download dos arquivos de atualização."_s,
             u"Download antecipado concluído"_s,
             u"\"NorComanda.zip\" foi baixado antecipadamente e confere"_s,
             u"Parando o serviço: MySQL57"_s, u"Iniciando o backup da atualização."_s,
             u"nortavo_matriz.zip\"."_s, u"Executando o serviço: MySQL57"_s,
             u"Atualizando o banco de dados \"nortavo_loja\" para a versão nortavo3240000.sql"_s,
             u"tabprecos_antiga"_s, u"Executando scripts e processos de conversão de fotos."_s,
             u"Atualizando o banco de dados \"nortavo_matriz\" para a versão nortavo3250000.sql"_s,
             u"Otimizando o banco de dados \"nortavo_matriz\": tabver"_s,
             u"copia diretório reports para o diretório Nortavo"_s,
             u"transferindo os arquivos personalizados para o novo diretório reports"_s,
             u"atualizando informações de versão no banco de dados nortavo_matriz na tabver"_s,
             u"atualização da versão no Config.ini"_s, u"Atualização concluída."_s,
             // Every file of the signed release, fetched while the offer was
             // shown, was checked before the run took it.
             u"O arquivo \"nortavo3240000.sql\" foi baixado antecipadamente e confere com o publicado pelo fornecedor."_s,
             u"O arquivo \"apiMerchant.dll\" foi baixado antecipadamente e confere com o publicado pelo fornecedor."_s,
             u"O arquivo \"NorComanda.zip\" foi baixado antecipadamente e confere com o publicado pelo fornecedor."_s}) {
            QVERIFY2(texto.contains(linha), qPrintable(u"missing from the log: "_s + linha));
        }
        // One error line for the one statement the server refused, per database.
        QCOMPARE(texto.count(u"tabprecos_antiga"_s), 2);

        restauraEConfere(mundo, *a, antes);
    }

    // A file changed on its way from the vendor (a module archive, a script
    // run against every company database, a library for the Windows folder):
    // the run stops at the download, before any service is stopped, with the
    // file and the reason; the file is deleted, nothing is installed and no
    // database changes. The next start, with the vendor's real file,
    // completes the update.
    void arquivoAdulteradoNaoEhInstalado_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::newRow("arquivo de módulo") << u"NorComanda.zip"_s;
        QTest::newRow("script") << u"nortavo3240000.sql"_s;
        QTest::newRow("biblioteca") << u"apiMerchant.dll"_s;
    }
    void arquivoAdulteradoNaoEhInstalado() {
        QFETCH(QString, arquivo);
        const QString modo = u"adulterar="_s + arquivo;
        MundoDeTeste mundo({u"--url"_s, servidor->url(modo)});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        const QByteArray velho =
            leHost(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/versao_1_0_0_0.exe"));
        {
            auto a = ambiente(mundo);
            preparaInstalacao(mundo, *a);
            verifica(*a);
            const QMap<QString, QString> antes = somasDasTabelas(socket(mundo));
            executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));
            auto& j = a->janela;
            const QString memo = j.textos.value(u"memErros"_s);
            QVERIFY2(
                memo.contains(
                    u"O arquivo \"%1\" baixado não é o publicado pelo fornecedor"_s.arg(arquivo)),
                qPrintable(memo));
            QCOMPARE(j.paginas.value(u"ntbClient"_s), u"pageErros"_s);
            QVERIFY(!j.ocupada);
            QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\"_s + arquivo));
            QVERIFY(!a->existe(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s));
            QCOMPARE(a->le(u"C:\\Nortavo\\NorComanda.exe"_s), velho);
            for (const QString& sistema : {u"System32"_s, u"SysWOW64"_s, u"System"_s}) {
                QVERIFY(!a->existe(u"C:\\Windows\\%1\\apiMerchant.dll"_s.arg(sistema)));
            }
            // The database service was never stopped and nothing was applied.
            QCOMPARE(a->servicosDaMaquina->state("MySQL57"), int(plat::kServiceRunning));
            QCOMPARE(somasDasTabelas(socket(mundo)), antes);
            for (const QString& banco : kBancos) {
                QCOMPARE(consulta(socket(mundo), u"select count(*) from "_s + banco +
                                                     u".tabver where VER > 2501000"_s),
                         QStringList{u"0"_s});
            }
        }
        QFile ini(mundo.raiz() + u"/drive_c/Nortavo/Atualizador.ini"_s);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray texto =
            ini.readAll().replace(servidor->url(modo).toLatin1(), servidor->url().toLatin1());
        ini.close();
        gravaArquivo(ini.fileName(), texto);
        auto b = ambiente(mundo);
        verifica(*b);
        executaAtualizacao(*b->modulos, TOperacoesAtualizacao::doModulo(*b->modulos));
        QVERIFY2(b->janela.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(b->janela.textos.value(u"memErros"_s) + u"\n"_s + log(*b)));
        QCOMPARE(b->le(u"C:\\Nortavo\\NorComanda.exe"_s),
                 leHost(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/versao_3_25_0_0.exe")));
        QCOMPARE(b->le(u"C:\\Windows\\SysWOW64\\apiMerchant.dll"_s),
                 doVendedor(u"apiMerchant.dll"_s));
        for (const QString& banco : kBancos) {
            QCOMPARE(consulta(socket(mundo), u"select max(VER) from "_s + banco + u".tabver"_s),
                     QStringList{u"3250000"_s});
        }
    }

    // The connection drops for good while the run downloads a module: the
    // run stops with the reason of always and keeps what it got. The next
    // start's verification leaves that part in dwd, and only the rest is
    // asked of the server: by the background download, which takes the part
    // over, or by the run, when the background download is off.
    void downloadCortadoContinuaNoInicioSeguinte_data() {
        QTest::addColumn<bool>("antecipado");
        // Each row's drops are its own on the server.
        QTest::addColumn<int>("porcento");
        QTest::newRow("download antecipado") << true << 60;
        QTest::newRow("DownloadAntecipado=0") << false << 40;
    }
    void downloadCortadoContinuaNoInicioSeguinte() {
        QFETCH(bool, antecipado);
        QFETCH(int, porcento);
        // The first start's request of NorComanda.zip and its five retries drop.
        const QString url = servidor->url(u"cair=NorComanda.zip,%1,6"_s.arg(porcento));
        MundoDeTeste mundo({u"--url"_s, url});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        const QByteArray zip = doVendedor(u"NorComanda.zip"_s);
        const QString parcial = u"C:\\Nortavo\\dwd\\NorComanda.zip"_s;
        // The first start downloads inside the run only, where the drops are.
        const QString ini = mundo.raiz() + u"/drive_c/Nortavo/Atualizador.ini"_s;
        const QByteArray desligado = "DownloadAntecipado=0\r\n";
        QVERIFY(gravaHost(ini, leHost(ini) + desligado));
        {
            // A clock that does not wait out the retries.
            auto primeiro = ambiente(mundo, false);
            Ambiente& a = *primeiro;
            preparaInstalacao(mundo, a);
            verifica(a);
            QString erro;
            QVERIFY(!a.modulos->dmAtualizador->baixaArquivosAtualizacaoNortavo(erro));
            QCOMPARE(
                erro,
                u"A conexão com o servidor \"127.0.0.1\" foi encerrada antes do fim do arquivo."_s);
            QCOMPARE(a.le(parcial), zip.left(zip.size() * porcento / 100));
        }
        if (antecipado) QVERIFY(gravaHost(ini, leHost(ini).replace(desligado, "")));
        QFile registro(pedidos.filePath(u"pedidos.txt"_s));
        QVERIFY(registro.open(QIODevice::ReadOnly));
        registro.seek(registro.size());
        auto b = ambiente(mundo);
        verifica(*b);
        if (antecipado) {
            b->modulos->downloadAntecipado->aguardaConclusao();
        } else {
            QVERIFY(b->existe(parcial));
        }
        executaAtualizacao(*b->modulos, TOperacoesAtualizacao::doModulo(*b->modulos));
        QVERIFY2(b->janela.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(b->janela.textos.value(u"memErros"_s) + u"\n"_s + log(*b)));
        QCOMPARE(b->le(u"C:\\Nortavo\\NorComanda.exe"_s),
                 leHost(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/versao_3_25_0_0.exe")));
        QStringList doModulo;
        for (const QByteArray& linha : registro.readAll().split('\n')) {
            if (linha.contains("/NorComanda.zip\t")) doModulo << QString::fromLatin1(linha);
        }
        QCOMPARE(doModulo.size(), 1);
        QVERIFY2(doModulo[0].contains(u"\tbytes=%1-\t\""_s.arg(zip.size() * porcento / 100)),
                 qPrintable(doModulo[0]));
        QVERIFY(log(*b).contains(u"Continuando o download de \"NorComanda.zip\" a partir de"_s));
    }

    // A company database the server refuses ends the scripts stage: the run
    // stops on the errors page, and the backup made before is whole.
    void falhaNosScripts() {
        MundoDeTeste mundo({u"--url"_s, servidor->url()});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        auto a = ambiente(mundo);
        preparaInstalacao(mundo, *a);
        verifica(*a);
        const QMap<QString, QString> antes = somasDasTabelas(socket(mundo));
        QVERIFY(
            mundo.sql(u"revoke all privileges, grant option from 'nortavo'@'%';"
                      u"grant all privileges on nortavo_loja.* to 'nortavo'@'%';"
                      u"grant reload on *.* to 'nortavo'@'%';"
                      u"flush privileges;"_s));

        executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));

        auto& j = a->janela;
        const QStringList memo = j.textos.value(u"memErros"_s).split(u"\r\n"_s);
        QCOMPARE(memo.value(0), u"Falha na execução dos scripts da atualização."_s);
        QVERIFY2(memo.value(1).contains(u"nortavo_matriz"_s), qPrintable(memo.join(u'|')));
        // The refused connection names the way back, as a cut script does.
        QVERIFY2(memo.contains(u"C:\\Nortavo\\Atualizador.exe /restaurar "_s +
                               QFileInfo(arquivoDeBackup(*a)).completeBaseName()),
                 qPrintable(memo.join(u'|')));
        QCOMPARE(j.paginas.value(u"ntbClient"_s), u"pageErros"_s);
        QCOMPARE(j.paginas.value(u"ntbBottom"_s), u"pageFechar"_s);
        QVERIFY(!j.ocupada);
        QVERIFY(!j.ampulheta);
        QVERIFY(log(*a).contains(u"Falha na execução dos scripts da atualização."_s));
        // The first database went through its scripts; nothing was installed.
        QCOMPARE(consulta(socket(mundo), u"select CUSTO from nortavo_loja.tabprecos"_s),
                 QStringList{u"7.5000"_s});
        QCOMPARE(a->le(u"C:\\Nortavo\\NorComanda.exe"_s),
                 leHost(QStringLiteral(RAIZ_PROJETO "/tests/fixtures/pe/versao_1_0_0_0.exe")));

        restauraEConfere(mundo, *a, antes);
    }

    // The server refused the second company database; the administrator
    // gives the access back and starts the updater again. The update is
    // continued, and the first database does not get its scripts twice: its
    // prices are raised by 10% once (13.75, not 15.125) and its support row
    // is not duplicated.
    void novaTentativaNaoRepeteScripts() {
        MundoDeTeste mundo({u"--url"_s, servidor->url()});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        {
            auto a = ambiente(mundo);
            preparaInstalacao(mundo, *a);
            verifica(*a);
            QVERIFY(
                mundo.sql(u"revoke all privileges, grant option from 'nortavo'@'%';"
                          u"grant all privileges on nortavo_loja.* to 'nortavo'@'%';"
                          u"grant reload on *.* to 'nortavo'@'%';"
                          u"flush privileges;"_s));
            executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));
            QCOMPARE(a->janela.textos.value(u"memErros"_s).section(u"\r\n"_s, 0, 0),
                     u"Falha na execução dos scripts da atualização."_s);
        }
        QVERIFY(mundo.sql(u"grant all privileges on *.* to 'nortavo'@'%'; flush privileges;"_s));

        // The program's next start.
        auto b = ambiente(mundo);
        QVERIFY(preparaAbertura(*b->modulos));
        b->modulos->dmAtualizador->tmrVerificando.stop();
        b->modulos->dmAtualizador->tmrVerificandoTimer();
        auto& j = b->janela;
        QCOMPARE(j.textos.value(u"lblStatus"_s), u"Continuar a atualização interrompida: "_s);
        QCOMPARE(j.textos.value(u"lblVersaoAtual"_s), u"Versão atual: 25.01.000"_s);
        executaAtualizacao(*b->modulos, TOperacoesAtualizacao::doModulo(*b->modulos));

        QVERIFY2(j.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(j.textos.value(u"memErros"_s) + u"\n"_s + log(*b)));
        const QString sock = socket(mundo);
        for (const QString& banco : kBancos) {
            const QString b1 = banco + u'.';
            QCOMPARE(consulta(sock, u"select PRECO from "_s + b1 + u"tabprecos"_s),
                     QStringList{u"13.7500"_s});
            QCOMPARE(
                consulta(sock, u"select count(*) from "_s + b1 + u"tabsenha where CODIGO = 2"_s),
                QStringList{u"1"_s});
            QCOMPARE(consulta(sock, u"select group_concat(VER order by VER) from "_s + b1 +
                                        u"tabver where VER > 2501000"_s),
                     QStringList{u"3240000,3250000"_s});
        }
        QVERIFY(log(*b).contains(
            u"O banco de dados \"nortavo_loja\" já foi atualizado para a versão nortavo3250000.sql (atualização interrompida)."_s));
        QVERIFY(!b->existe(u"C:\\Nortavo\\atualizacao_em_andamento.json"_s));
    }
    // The vendor's 3.24.00.00 script written as a dump tool writes one: it
    // sets its session up first and then relies on it. The run is cut in the
    // middle of it, on its first database: by the database server killed and
    // started again, or by a statement that outlasts the time limit. The run
    // ends on a page that names the backup made before the update and the
    // command that restores it; nothing after the cut ran (not on a new
    // session without the script's settings either); and the next start of
    // the program says the same.
    void scriptDeDumpCortadoNomeiaOBackup_data() {
        QTest::addColumn<bool>("reinicia");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("servidor reiniciado") << true << u"foi perdida na linha 6"_s;
        QTest::newRow("tempo limite") << false << u"tempo limite de 2 segundos"_s;
    }
    void scriptDeDumpCortadoNomeiaOBackup() {
        QFETCH(bool, reinicia);
        QFETCH(QString, motivo);
        QTemporaryDir pastaVendedor;
        QVERIFY(roda(u"bash"_s,
                     {QStringLiteral(RAIZ_PROJETO "/scripts/vendedor.sh"), pastaVendedor.path()})
                    .ok);
        const QString upd = pastaVendedor.path() + u"/Nortavo/upd/"_s;
        const QByteArray dump =
            "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
            "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
            "create table tabpai (ID int not null auto_increment primary key, NOME varchar(20)) "
            "engine=InnoDB;\n"
            "create table tabfilho (ID int primary key, PAI int not null, "
            "foreign key (PAI) references tabpai (ID)) engine=InnoDB;\n"
            "insert into tabfilho values (1, 0);\n"
            "select sleep(8);\n"
            "insert into tabfilho values (2, 0);\n"
            "insert into tabpai values (0, 'raiz');\n"
            "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
            "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n";
        gravaArquivo(upd + u"nortavo3240000.sql"_s, dump);
        QFile manifesto(upd + u"nvtrrupd00.xml"_s);
        QVERIFY(manifesto.open(QIODevice::ReadOnly));
        QString xml = QString::fromUtf8(manifesto.readAll());
        manifesto.close();
        xml.replace(QRegularExpression(u"(<NOME>nortavo3240000.sql</NOME><DESTINO>P</DESTINO>"
                                       u"<TAMANHO>)\\d+"_s),
                    u"\\1"_s + QString::number(dump.size()));
        gravaArquivo(upd + u"nvtrrupd00.xml"_s, xml.toUtf8());
        // The vendor signs this release too: the machine requires it.
        const Saida assinada =
            roda(QStringLiteral(PASTA_BIN "/nortavo-assina"),
                 {u"publica"_s, pastaVendedor.path(), chaves.filePath(u"fornecedor"_s)});
        QVERIFY2(assinada.ok, qPrintable(assinada.texto));
        ServidorHttp servidorDoDump(pastaVendedor.path());

        MundoDeTeste mundo({u"--url"_s, servidorDoDump.url()});
        QVERIFY2(mundo.ok(), qPrintable(mundo.erro()));
        const QString sock = socket(mundo);
        QString primeiroBackup;
        {
            auto a = ambiente(mundo);
            preparaInstalacao(mundo, *a);
            verifica(*a);
            if (!reinicia) {
                a->modulos->dmUtils->setToConfig(u"MYSQL"_s, u"TempoLimiteInstrucao"_s, u"2"_s,
                                                 u"C:\\Nortavo\\Atualizador.ini"_s);
            }
            // Once the script sleeps on the server, the server is killed and
            // started again, as Windows restarts a service that crashed.
            bool reiniciado = false;
            a->janela.aoProcessar = [&] {
                if (!reinicia || reiniciado ||
                    a->janela.textos.value(u"lblProgresso"_s) !=
                        u"Atualizando o banco de dados \"nortavo_loja\" para a versão nortavo3240000.sql"_s) {
                    return;
                }
                // The label is shown before the script starts: until the
                // server runs its pause, the window is given back its events.
                if (consulta(sock,
                             u"select count(*) from information_schema.processlist where info = "
                             u"'select sleep(8)'"_s) != QStringList{u"1"_s}) {
                    return;
                }
                reiniciado = true;
                QFile pid(mundo.raiz() + u"/run/MySQL57.pid"_s);
                QVERIFY(pid.open(QIODevice::ReadOnly));
                QCOMPARE(::kill(pid.readAll().trimmed().toInt(), SIGKILL), 0);
                auto& servicos = *a->servicosDaMaquina;
                QTRY_COMPARE_WITH_TIMEOUT(servicos.state("MySQL57"), int(plat::kServiceStopped),
                                          20000);
                QVERIFY(servicos.requestStart("MySQL57"));
                QTRY_COMPARE_WITH_TIMEOUT(servicos.state("MySQL57"), int(plat::kServiceRunning),
                                          60000);
            };
            executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));
            a->janela.aoProcessar = nullptr;
            QCOMPARE(reiniciado, reinicia);

            auto& j = a->janela;
            const QStringList memo = j.textos.value(u"memErros"_s).split(u"\r\n"_s);
            QCOMPARE(j.paginas.value(u"ntbClient"_s), u"pageErros"_s);
            QCOMPARE(memo.value(0), u"Falha na execução dos scripts da atualização."_s);
            QVERIFY2(
                memo.value(1).contains(u"nortavo3240000.sql"_s) && memo.value(1).contains(motivo),
                qPrintable(memo.join(u'|')));
            const QString backup = QFileInfo(arquivoDeBackup(*a)).completeBaseName();
            QVERIFY(!backup.isEmpty());
            QVERIFY2(memo.contains(u"C:\\Nortavo\\Atualizador.exe /restaurar "_s + backup),
                     qPrintable(memo.join(u'|')));
            QVERIFY(log(*a).contains(u"/restaurar "_s + backup));
            primeiroBackup = backup;
        }
        if (!reinicia) {
            // Past the moment the cut statement would have ended on the server.
            QTest::qWait(7000);
        }

        // The script stopped at the cut, in the first database only: the
        // orphan row it wrote with foreign keys off stays, and neither the
        // second one nor the root row (0, kept as 0 only by its SQL mode) was
        // written.
        QCOMPARE(consulta(sock, u"select group_concat(ID) from nortavo_loja.tabfilho"_s),
                 QStringList{u"1"_s});
        QCOMPARE(consulta(sock, u"select count(*) from nortavo_loja.tabpai"_s),
                 QStringList{u"0"_s});
        QCOMPARE(consulta(sock,
                          u"select count(*) from information_schema.tables where table_schema = "
                          u"'nortavo_matriz' and table_name = 'tabfilho'"_s),
                 QStringList{u"0"_s});

        // The next start: the same backup and command, nothing offered.
        auto b = ambiente(mundo);
        QVERIFY(preparaAbertura(*b->modulos));
        b->modulos->dmAtualizador->tmrVerificando.stop();
        b->modulos->dmAtualizador->tmrVerificandoTimer();
        const QStringList memo = b->janela.textos.value(u"memErros"_s).split(u"\r\n"_s);
        QVERIFY2(memo.value(0).contains(u"nortavo3240000.sql"_s) &&
                     memo.value(0).contains(u"não pode ser continuada com segurança"_s),
                 qPrintable(memo.join(u'|')));
        QVERIFY2(memo.contains(u"C:\\Nortavo\\Atualizador.exe /restaurar "_s + primeiroBackup),
                 qPrintable(memo.join(u'|')));
        QVERIFY(b->janela.paginas.value(u"ntbBottom"_s) != u"pageNovaVersao"_s);
    }
};

// Runs on a QCoreApplication, so no display is needed; QImage works without one. The .moc include
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstAtualizacaoCompleta)
#include "tst_atualizacao.moc"
