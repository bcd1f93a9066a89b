// TLS on the links to the vendor's online database and to the lumber
// marketplace, against two real MariaDB servers of the test's own on
// loopback: one with a certificate of a test authority made here with
// openssl, one without TLS.
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include "common/dm_utils.h"
#include "engine/dm_atualizador.h"
#include "reporting/dm_online.h"
#include "vendedor_teste.h"

namespace {

const QString kUsuario = VendedorDeTeste::kUsuario;
const QString kSenha = VendedorDeTeste::kSenha;
const QString kBancoOnline = VendedorDeTeste::kBancoOnline;
const QString kBancoMercado = VendedorDeTeste::kBancoMercado;

bool roda(const QString& programa, const QStringList& argumentos, const QString& entrada = {},
          QByteArray* saida = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!entrada.isEmpty()) p.setStandardInputFile(entrada);
    p.start(programa, argumentos);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    const QByteArray texto = p.readAll();
    if (saida) *saida = texto;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s falhou: %s", qPrintable(programa), texto.constData());
        return false;
    }
    return true;
}

int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// A MariaDB server in a folder of its own, on a loopback port, with the
// vendor's two databases and account; stopped when it goes.
class ServidorProprio {
public:
    ServidorProprio(const QString& pasta, const QString& dadosModelo, const QStringList& tls)
        : pasta_(pasta), porta_(portaLivre()) {
        QDir().mkpath(pasta_);
        QVERIFY(roda(u"cp"_s, {u"-a"_s, dadosModelo, pasta_ + u"/data"_s}));
        inicia(tls);
        QVERIFY(
            sql(u"create database `%1`; create database `%2`; "
                u"create user '%3'@'%' identified by '%4'; "
                u"grant all privileges on `%1`.* to '%3'@'%'; "
                u"grant all privileges on `%2`.* to '%3'@'%'"_s.arg(kBancoOnline, kBancoMercado,
                                                                    kUsuario, kSenha)));
        QVERIFY(roda(u"mariadb"_s, cliente() << kBancoOnline,
                     QStringLiteral(RAIZ_PROJETO "/tests/fixtures/vendedor_online.sql")));
        QVERIFY(roda(u"mariadb"_s, cliente() << kBancoMercado,
                     QStringLiteral(RAIZ_PROJETO "/tests/fixtures/mercado_madeira.sql")));
    }
    ~ServidorProprio() { para(); }

    // Starts the server with the options `tls`, on its folder and port.
    void inicia(const QStringList& tls) {
        QStringList args{u"--no-defaults"_s, u"--datadir="_s + pasta_ + u"/data"_s,
                         u"--socket="_s + socket(), u"--pid-file="_s + pasta_ + u"/mysqld.pid"_s,
                         u"--port="_s + QString::number(porta_),
                         // The second address reaches the same server under a name its
                         // certificate does not carry.
                         u"--bind-address=127.0.0.1,127.0.0.2"_s, u"--skip-name-resolve"_s,
                         u"--user=root"_s, u"--innodb-buffer-pool-size=16M"_s,
                         u"--log-error="_s + pasta_ + u"/mysqld.err"_s, u"--tmpdir="_s + pasta_};
        processo_.start(u"mariadbd"_s, args + tls);
        QVERIFY(processo_.waitForStarted());
        bool pronto = false;
        for (int i = 0; i < 600 && !pronto; ++i) {
            QProcess ping;
            ping.start(u"mariadb-admin"_s,
                       {u"--no-defaults"_s, u"--skip-ssl"_s, u"--socket="_s + socket(), u"-uroot"_s,
                        u"--connect-timeout=2"_s, u"ping"_s});
            pronto = ping.waitForFinished() && ping.exitCode() == 0;
            if (!pronto) QTest::qWait(100);
        }
        QVERIFY2(pronto, "o servidor de teste não ficou pronto");
    }
    void para() {
        if (processo_.state() == QProcess::NotRunning) return;
        processo_.terminate();
        if (!processo_.waitForFinished(60000)) {
            processo_.kill();
            processo_.waitForFinished();
        }
    }

    int porta() const { return porta_; }
    QString socket() const { return pasta_ + u"/mysql.sock"_s; }
    QStringList cliente() const {
        return {u"--no-defaults"_s, u"--skip-ssl"_s, u"--socket="_s + socket(), u"-uroot"_s};
    }
    bool sql(const QString& texto, QByteArray* saida = nullptr) const {
        return roda(u"mariadb"_s, cliente() << u"-N"_s << u"-e"_s << texto, {}, saida);
    }
    QString valor(const QString& texto) const {
        QByteArray saida;
        if (!sql(texto, &saida)) return u"(falhou)"_s;
        return QString::fromUtf8(saida).trimmed();
    }

private:
    QString pasta_;
    int porta_;
    QProcess processo_;
};

}  // namespace

class TstTlsBanco : public QObject {
    Q_OBJECT

    QTemporaryDir pasta_;
    std::unique_ptr<ServidorProprio> cifrado_;
    std::unique_ptr<ServidorProprio> aberto_;
    std::unique_ptr<Ambiente> a;

    TdmOnline& online() { return *a->modulos->dmOnline; }
    QString arquivo(const QString& nome) const { return pasta_.path() + u'/' + nome; }

    bool openssl(const QStringList& args) { return roda(u"openssl"_s, args); }
    QStringList opcoesTLS() const {
        return {u"--ssl-cert="_s + arquivo(u"servidor.pem"_s),
                u"--ssl-key="_s + arquivo(u"servidor.key"_s)};
    }

    // An authority and a key and certificate it signed for 127.0.0.1.
    bool criaAutoridade(const QString& nome) {
        return openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s,
                        u"-keyout"_s, arquivo(nome + u".key"_s), u"-out"_s,
                        arquivo(nome + u".pem"_s), u"-days"_s, u"2"_s, u"-subj"_s,
                        u"/CN=Autoridade de teste "_s + nome});
    }

    // The vendor's links of the machine pointed at `servidor` through the
    // address `endereco`, with the TLS settings of the row.
    void apontaPara(const ServidorProprio& servidor, const QString& endereco, bool exigir,
                    const QString& ca) {
        QFile::remove(a->host(u"C:\\Nortavo\\credix.dll"_s));
        QVERIFY(QFile::copy(QStringLiteral(PASTA_BIN "/credix.dll"),
                            a->host(u"C:\\Nortavo\\credix.dll"_s)));
        a->escreve(
            u"C:\\Nortavo\\credix.ini"_s,
            (u"[credix]\r\nnameDB=%1\r\nuserNameDB=%2\r\npassDB=%3\r\nserverDB=%4\r\n"
             u"portDB=%5\r\n"_s)
                .arg(kBancoOnline, kUsuario, kSenha, endereco, QString::number(servidor.porta()))
                .toUtf8());
        QByteArray ini =
            "[ATUALIZADOR]\r\nExigirTLSBanco=" + QByteArray(exigir ? "1" : "0") + "\r\n";
        if (!ca.isEmpty()) {
            QFile::remove(a->host(u"C:\\Nortavo\\ca.pem"_s));
            // A name of no file of the test's leaves the setting naming a missing file.
            if (QFileInfo::exists(arquivo(ca))) {
                QVERIFY(QFile::copy(arquivo(ca), a->host(u"C:\\Nortavo\\ca.pem"_s)));
            }
            ini += "ArquivoCA=C:\\Nortavo\\ca.pem\r\n";
        }
        ini += "[MERCADO]\r\nServidor=" + endereco.toUtf8() +
               "\r\nPorta=" + QByteArray::number(servidor.porta()) +
               "\r\nUsuario=" + kUsuario.toUtf8() + "\r\nBanco=" + kBancoMercado.toUtf8() +
               "\r\nSenha=" + kSenha.toUtf8() + "\r\n";
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s, ini);
    }

    static QString cifra(TFDQuery& q) {
        q.close();
        q.setSql(u"show session status like 'Ssl_cipher'"_s);
        q.open();
        const QString valor = q.field(u"Value"_s).toString();
        q.close();
        return valor;
    }

private slots:
    void initTestCase() {
        QVERIFY(pasta_.isValid());
        QVERIFY(criaAutoridade(u"ca"_s));
        QVERIFY(criaAutoridade(u"outra"_s));
        QVERIFY(openssl({u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                         arquivo(u"servidor.key"_s), u"-out"_s, arquivo(u"servidor.csr"_s),
                         u"-subj"_s, u"/CN=127.0.0.1"_s}));
        QFile ext(arquivo(u"ext.cnf"_s));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        QVERIFY(openssl({u"x509"_s, u"-req"_s, u"-in"_s, arquivo(u"servidor.csr"_s), u"-CA"_s,
                         arquivo(u"ca.pem"_s), u"-CAkey"_s, arquivo(u"ca.key"_s),
                         u"-CAcreateserial"_s, u"-out"_s, arquivo(u"servidor.pem"_s), u"-days"_s,
                         u"2"_s, u"-extfile"_s, arquivo(u"ext.cnf"_s)}));

        const QString modelo = arquivo(u"modelo"_s);
        QVERIFY(roda(u"mariadb-install-db"_s,
                     {u"--no-defaults"_s, u"--datadir="_s + modelo, u"--user=root"_s,
                      u"--auth-root-authentication-method=normal"_s, u"--skip-test-db"_s,
                      u"--tmpdir="_s + pasta_.path()}));
        cifrado_ = std::make_unique<ServidorProprio>(arquivo(u"cifrado"_s), modelo, opcoesTLS());
        aberto_ = std::make_unique<ServidorProprio>(arquivo(u"aberto"_s), modelo,
                                                    QStringList{u"--skip-ssl"_s});
        QCOMPARE(aberto_->valor(u"select @@have_ssl"_s), u"DISABLED"_s);
        QCOMPARE(cifrado_->valor(u"select @@have_ssl"_s), u"YES"_s);
    }
    void cleanupTestCase() {
        cifrado_.reset();
        aberto_.reset();
    }
    void init() { a = std::make_unique<Ambiente>(); }
    void cleanup() {
        online().desconectarBancoOnline();
        online().desconectarBancoOnlineMercMad();
        a.reset();
        if (cifrado_->valor(u"select @@have_ssl"_s) != u"YES"_s) {
            cifrado_->para();
            cifrado_->inicia(opcoesTLS());
        }
    }

    // Both links, to each server and under each setting: over TLS whenever
    // the server offers it, plain only where it does not and TLS is not
    // required, and otherwise a closed link with a reason that says why.
    void vinculos_data() {
        QTest::addColumn<bool>("comTLS");  // the server offers TLS
        QTest::addColumn<QString>("endereco");
        QTest::addColumn<bool>("exigir");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("esperado");  // "cifrado", "aberto" or a part of the reason
        const QString ip = u"127.0.0.1"_s;
        const QString certificado = u"O certificado do servidor de banco de dados"_s;
        QTest::newRow("oferece TLS, não exigido")
            << true << ip << false << QString() << u"cifrado"_s;
        QTest::newRow("não oferece, não exigido")
            << false << ip << false << QString() << u"aberto"_s;
        QTest::newRow("exigido com a autoridade do arquivo")
            << true << ip << true << u"ca.pem"_s << u"cifrado"_s;
        QTest::newRow("exigido de um servidor sem TLS")
            << false << ip << true << u"ca.pem"_s << u"não oferece conexão criptografada (TLS)"_s;
        QTest::newRow("exigido, autoridade fora do sistema")
            << true << ip << true << QString() << certificado;
        QTest::newRow("exigido, autoridade de outro")
            << true << ip << true << u"outra.pem"_s << certificado;
        QTest::newRow("exigido, certificado de outro nome")
            << true << u"127.0.0.2"_s << true << u"ca.pem"_s << certificado;
        QTest::newRow("exigido, ArquivoCA que não existe")
            << true << ip << true << u"nenhum.pem"_s
            << u"O arquivo de autoridades certificadoras \"C:\\Nortavo\\ca.pem\" (ArquivoCA no "
               u"Atualizador.ini) não foi encontrado"_s;
        QTest::newRow("valor ilegível exige")
            << false << ip << true << QString() << u"não oferece conexão criptografada (TLS)"_s;
    }
    void vinculos() {
        QFETCH(bool, comTLS);
        QFETCH(QString, endereco);
        QFETCH(bool, exigir);
        QFETCH(QString, ca);
        QFETCH(QString, esperado);
        const ServidorProprio& servidor = comTLS ? *cifrado_ : *aberto_;
        apontaPara(servidor, endereco, exigir, ca);
        if (QByteArray(QTest::currentDataTag()) == "valor ilegível exige") {
            a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                       a->le(u"C:\\Nortavo\\Atualizador.ini"_s)
                           .replace("ExigirTLSBanco=1", "ExigirTLSBanco=sim"));
        }

        struct Vinculo {
            const char* nome;
            std::function<QString()> conecta;
            TFDConnection& conexao;
            TFDQuery& consulta;
        };
        const Vinculo vinculos[] = {
            {"banco online", [&] { return online().conectarBancoOnline(); }, online().conOnLine,
             online().qryOneLine},
            {"mercado", [&] { return online().conectarBancoOnlineMercMad(); },
             online().conMercadoMad, online().qryMercadoMad},
        };
        for (const Vinculo& v : vinculos) {
            const QString erro = v.conecta();
            if (esperado == u"cifrado"_s || esperado == u"aberto"_s) {
                QVERIFY2(erro.isEmpty(), qPrintable(QString::fromLatin1(v.nome) + u": "_s + erro));
                QCOMPARE(cifra(v.consulta).isEmpty(), esperado == u"aberto"_s);
            } else {
                QVERIFY2(erro.contains(esperado),
                         qPrintable(QString::fromLatin1(v.nome) + u": "_s + erro));
                QVERIFY(erro.contains(endereco));
                QVERIFY(!erro.contains(kSenha));
                QVERIFY(!v.conexao.connected());
            }
        }
    }

    // A required link whose server comes back without TLS (restarted with
    // another configuration, or another server in its place) does not go on
    // in plain text when the client library reconnects by itself: the next
    // statement fails and never reaches the server, and the next connect
    // says why.
    void reconexaoSemTLS() {
        apontaPara(*cifrado_, u"127.0.0.1"_s, true, u"ca.pem"_s);
        QCOMPARE(online().conectarBancoOnline(), QString());
        auto& q = online().qryOneLine;
        QVERIFY(!cifra(q).isEmpty());
        cifrado_->para();
        cifrado_->inicia({u"--skip-ssl"_s});
        QCOMPARE(cifrado_->valor(u"select @@have_ssl"_s), u"DISABLED"_s);

        q.close();
        q.setSql(u"insert into tabclientes (HANDLE, NOME) values (901, 'sem TLS')"_s);
        QVERIFY_THROWS_EXCEPTION(EErroBanco, q.execSql());
        QCOMPARE(cifrado_->valor(u"select count(*) from `%1`.tabclientes where HANDLE = 901"_s.arg(
                     kBancoOnline)),
                 u"0"_s);
        online().desconectarBancoOnline();
        const QString erro = online().conectarBancoOnline();
        QVERIFY2(erro.contains(u"não oferece conexão criptografada (TLS)"_s), qPrintable(erro));
    }

    // A server whose TLS this client cannot complete (only TLS 1.0, which
    // OpenSSL no longer speaks) keeps its plain link while TLS is not
    // required, and a long statement on it is not taken for a frozen server:
    // the watch's second login goes plain too.
    void tlsQueNaoCompletaFicaAberto() {
        ServidorProprio antigo(arquivo(u"antigo"_s), arquivo(u"modelo"_s),
                               opcoesTLS() << u"--tls-version=TLSv1.0"_s);
        apontaPara(antigo, u"127.0.0.1"_s, false, {});
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   a->le(u"C:\\Nortavo\\Atualizador.ini"_s) + "[MYSQL]\r\nTempoLimiteBanco=2\r\n");
        QCOMPARE(online().conectarBancoOnline(), QString());
        auto& q = online().qryOneLine;
        QCOMPARE(cifra(q), QString());
        q.close();
        q.setSql(u"select sleep(5) as L"_s);
        q.open();
        QCOMPARE(q.field(u"L"_s).toInt(), 0);
        q.close();
        online().desconectarBancoOnline();

        // Required, the same server is refused.
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   a->le(u"C:\\Nortavo\\Atualizador.ini"_s)
                       .replace("ExigirTLSBanco=0", "ExigirTLSBanco=1"));
        const QString erro = online().conectarBancoOnline();
        QVERIFY2(erro.contains(u"não têm versão ou cifra do TLS"_s), qPrintable(erro));
        QVERIFY(!online().conOnLine.connected());
    }

    // The update's history under required TLS: over TLS it reaches the
    // vendor; to a server without TLS nothing is sent, the log says why and
    // the update ends as with any unreachable vendor.
    void historicoComTLSExigido_data() {
        QTest::addColumn<bool>("comTLS");
        QTest::newRow("servidor com TLS") << true;
        QTest::newRow("servidor sem TLS") << false;
    }
    void historicoComTLSExigido() {
        QFETCH(bool, comTLS);
        const ServidorProprio& servidor = comTLS ? *cifrado_ : *aberto_;
        QVERIFY(servidor.sql(u"delete from `%1`.tabscohistatualizacao"_s.arg(kBancoOnline)));
        apontaPara(servidor, u"127.0.0.1"_s, true, u"ca.pem"_s);
        auto& atu = *a->modulos->dmAtualizador;
        atu.logAtualizacao(u"início da atualização"_s, 0);
        atu.cdsVer.recria();
        atu.cdsVer.append({2503000, QString(), u"25.03.000"_s});
        atu.cdsXmlUpd.recria();
        atu.cdsXmlUpd.append({501, u"25.01.000"_s, QString(), u"SERVIDOR"_s,
                              QDateTime(QDate(2024, 12, 12), QTime()), QTime(10, 0, 5), QTime(),
                              QString()});
        atu.finalizaEstUpd();

        QCOMPARE(
            servidor.valor(u"select count(*) from `%1`.tabscohistatualizacao"_s.arg(kBancoOnline)),
            comTLS ? u"1"_s : u"0"_s);
        const QStringList log = linhasDoLog(*a, atu.gArqLog);
        const QString falha =
            u"não foi possível o envio das informações de atualização ao banco online. Motivo: "
            u"O servidor de banco de dados 127.0.0.1 não oferece conexão criptografada (TLS)"_s;
        const bool registrou = std::any_of(log.cbegin(), log.cend(),
                                           [&](const QString& l) { return l.startsWith(falha); });
        QVERIFY2(registrou != comTLS, qPrintable(log.join(u'\n')));
        QVERIFY(!log.join(u'\n').contains(kSenha));
    }
};

QTEST_GUILESS_MAIN(TstTlsBanco)
#include "tst_tls_banco.moc"
