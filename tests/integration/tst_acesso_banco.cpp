// The verification's stretch on the database server, on real MariaDB servers:
// the account repair with awkward passwords and on servers it cannot fully
// repair, the clean-up of unfinished version rows, the support-machine rule,
// the data folder, and a server that stops answering.
#include <QtTest>

#include "ambiente.h"
#include "common/conexao.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/erros_mysql.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "run/atualizacao.h"
#include "servidor_congelado.h"
#include "verify/pasta_data.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaPadrao = u"K71m58T42w93"_s;
const QString kIni = u"C:\\Nortavo\\Atualizador.ini"_s;
const QString kSuporte =
    u"Falha, não é possível atualizar um banco de dados quando o Handle for menor que 10.000 nesse computador."_s;

// The recorder, with a hook on the step texts: lets a test act on the server
// at a chosen point of the verification.
class JanelaComGancho final : public IJanela {
public:
    explicit JanelaComGancho(JanelaGravadora& g) : g_(g) {}
    std::function<void(const QString&)> aoMostrarEtapa;

    void setTexto(const QString& c, const QString& t) override {
        g_.setTexto(c, t);
        if (c == u"lblProgresso"_s && aoMostrarEtapa) aoMostrarEtapa(t);
    }
    QString texto(const QString& c) const override { return g_.texto(c); }
    void setVisivel(const QString& c, bool v) override { g_.setVisivel(c, v); }
    void setHabilitado(const QString& c, bool h) override { g_.setHabilitado(c, h); }
    void mostraPagina(const QString& n, const QString& p) override { g_.mostraPagina(n, p); }
    void setTitulo(const QString& t) override { g_.setTitulo(t); }
    void configuraBarra(const QString& b, qint64 mi, qint64 ma, qint64 p) override {
        g_.configuraBarra(b, mi, ma, p);
    }
    void setPosicaoBarra(const QString& b, qint64 p) override { g_.setPosicaoBarra(b, p); }
    void setImagem(const QString& c, int i) override { g_.setImagem(c, i); }
    void processaMensagens() override { g_.processaMensagens(); }
    Resposta mensagem(const QString& t, const QString& ti, TipoMensagem tipo) override {
        return g_.mensagem(t, ti, tipo);
    }
    void setCursorAmpulheta(bool a) override { g_.setCursorAmpulheta(a); }
    void setDesabilitarAcoes(bool v) override { g_.setDesabilitarAcoes(v); }
    bool desabilitarAcoes() const override { return g_.desabilitarAcoes(); }
    void finalizaAplicacao() override { g_.finalizaAplicacao(); }
    int mostraJanelaConexoes(TdmAtualizador& d) override { return g_.mostraJanelaConexoes(d); }

private:
    JanelaGravadora& g_;
};

QByteArray manifestoUmaVersao() {
    return "<NVTRRUPD><VERSAO><NUMERO>2501000</NUMERO><VERTEXT>25.01.000</VERTEXT>"
           "<RESUMO>r</RESUMO><ARQUIVOS><NOME>a.sql</NOME><DESTINO>P</DESTINO>"
           "<TAMANHO>10</TAMANHO></ARQUIVOS></VERSAO></NVTRRUPD>";
}

// Every row of a table as text, for comparing whole tables.
QStringList linhas(TFDQuery& q, const QString& sql) {
    q.close();
    q.setSql(sql);
    q.open();
    QStringList r;
    for (q.first(); !q.eof(); q.next()) {
        r << u"%1/%2/%3"_s.arg(q.field(u"A"_s).toString(), q.field(u"B"_s).toString(),
                               q.field(u"C"_s).toString());
    }
    q.close();
    return r;
}

}  // namespace

class TstAcessoBanco : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    std::unique_ptr<ServidorHttp> servidor;
    std::unique_ptr<MundoDeTeste> mundo;

    std::unique_ptr<Ambiente> ambienteNoMundo(const QString& raiz, IJanela* janela = nullptr) {
        Ambiente::Opcoes o;
        o.raizExistente = raiz;
        o.servicosReais = true;
        o.relogioReal = true;
        o.janela = janela;
        return std::make_unique<Ambiente>(o);
    }

    static void verifica(Ambiente& a) {
        QDir().mkpath(a.host(u"C:\\Nortavo\\dwd"_s));
        a.modulos->dmAtualizador->logAtualizacao(u"Iniciando o atualizador."_s, 0);
        a.modulos->dmAtualizador->tmrVerificandoTimer();
    }

    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    // True when the database stretch of the verification ran to its end.
    static bool bancosVerificados(Ambiente& a) {
        return a.modulos->dmAtualizador->gDetalhes.contains(u" banco(s) encontrado(s)"_s);
    }

    // Logs in as `usuario` with `senha` on the machine's server.
    static bool entra(Ambiente& a, const QString& usuario, const QString& senha,
                      QString* erro = nullptr) {
        TFDConnection c(a.modulos->configuracao, u"teste.entrada"_s);
        c.Params[u"Server"_s] = u"LocalHost"_s;
        c.Params[u"Database"_s] = u"mysql"_s;
        c.Params[u"User_Name"_s] = usuario;
        c.Params[u"Password"_s] = senha;
        try {
            c.setConnected(true);
            c.setConnected(false);
            return true;
        } catch (const EErro& e) {
            if (erro) *erro = e.mensagem();
            return false;
        }
    }

    std::unique_ptr<MundoDeTeste> mundoRootSemSenha() {
        return std::make_unique<MundoDeTeste>(
            QStringList{u"--url"_s, servidor->url(), u"--root-sem-senha"_s});
    }

private slots:
    void initTestCase() {
        servidor = std::make_unique<ServidorHttp>(vendedor.path());
        QVERIFY(servidor->porta() > 0);
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/atualizador.xml"_s,
                     "<?xml version=\"1.0\"?><ATUALIZADOR><Versao>1.0.0.1</Versao></ATUALIZADOR>");
        gravaArquivo(vendedor.path() + u"/Nortavo/upd/nvtrrupd00.xml"_s, manifestoUmaVersao());
        mundo = std::make_unique<MundoDeTeste>(QStringList{u"--url"_s, servidor->url()});
        QVERIFY2(mundo->ok(), qPrintable(mundo->erro()));
    }

    // A text written into SQL comes back from the server as it was, also when
    // the server does not read backslashes as escapes.
    void literalDeTextoVoltaComoEra_data() {
        QTest::addColumn<QString>("modoSql");
        QTest::newRow("modo padrão") << QString();
        QTest::newRow("NO_BACKSLASH_ESCAPES") << u"NO_BACKSLASH_ESCAPES"_s;
    }
    void literalDeTextoVoltaComoEra() {
        QFETCH(QString, modoSql);
        Ambiente::Opcoes o;
        o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
        Ambiente a(o);
        auto& c = a.modulos->DM->FDConnection;
        c.Params[u"Server"_s] = u"LocalHost"_s;
        c.Params[u"Database"_s] = u"mysql"_s;
        c.setConnected(true);
        auto& q = a.modulos->DM->qryAux;
        q.setSql(u"set session sql_mode = "_s + c.literalTexto(modoSql));
        q.execSql();
        const QStringList textos{u"Segr3do\\"_s,  u"linha\\nova"_s,
                                 u"a'b\"c%d_e"_s, u"\\'; drop database nortavo_loja; -- "_s,
                                 u"Ação©çé´"_s,   u"%1%2"_s,
                                 QString(),       u"\\\\\\"_s};
        for (const QString& t : textos) {
            q.setSql(u"select "_s + c.literalTexto(t) + u" as T"_s);
            q.open();
            QCOMPARE(q.field(u"T"_s).toString(), t);
        }
    }

    // A statement that outlasts the connection's time limit fails with the
    // client's error; a connection made without a limit waits for it.
    void tempoLimiteDaConexao() {
        Ambiente::Opcoes o;
        o.raizExistente = QStringLiteral(PASTA_MUNDO_TESTE);
        Ambiente a(o);
        auto& c = a.modulos->DM->FDConnection;
        auto& q = a.modulos->DM->qryAux;
        c.Params[u"Server"_s] = u"LocalHost"_s;
        c.Params[u"Database"_s] = u"mysql"_s;
        c.setTempoLimite(1);
        c.setConnected(true);
        q.setSql(u"select sleep(3) as S"_s);
        try {
            q.open();
            QFAIL("a consulta deveria passar do tempo limite");
        } catch (const EErroBanco& e) {
            QVERIFY2(e.codigo() >= 2000 && e.codigo() < 3000, qPrintable(e.mensagem()));
        }
        c.setConnected(false);
        c.setTempoLimite(0);
        c.setConnected(true);
        q.open();
        QCOMPARE(q.field(u"S"_s).toInt(), 0);
    }

    // A statement that outlasts TempoLimiteBanco on a server that answers
    // pings on a second connection runs to its end; on a frozen server it is
    // cut once the limit passes. The window gets its events all along, and
    // once the server runs again a new connection works.
    void servidorOcupadoNaoEhServidorParado() {
        ambienteNoMundo(mundo->raiz())
            ->modulos->dmUtils->setToConfig(u"MYSQL"_s, u"TempoLimiteBanco"_s, u"2"_s, kIni);
        auto a = ambienteNoMundo(mundo->raiz());
        auto& c = a->modulos->DM->FDConnection;
        auto& q = a->modulos->DM->qryAux;
        c.Params[u"Server"_s] = u"LocalHost"_s;
        c.Params[u"Database"_s] = u"mysql"_s;
        c.setConnected(true);
        int antes = a->janela.processamentos;
        q.setSql(u"select sleep(5) as S"_s);
        q.open();
        QCOMPARE(q.field(u"S"_s).toInt(), 0);
        QVERIFY2(a->janela.processamentos - antes > 20,
                 qPrintable(QString::number(a->janela.processamentos - antes)));
        {
            ServidorCongelado congelado(mundo->raiz());
            QVERIFY(congelado.congela());
            QElapsedTimer cronometro;
            cronometro.start();
            antes = a->janela.processamentos;
            q.setSql(u"select 1 as S"_s);
            try {
                q.open();
                QFAIL("a consulta deveria ser interrompida");
            } catch (const EErroBanco& e) {
                QCOMPARE(e.codigo(), kErroServidorSemResposta);
                QVERIFY2(e.mensagem().contains(u"parou de responder"_s), qPrintable(e.mensagem()));
            }
            qInfo("desistiu %lld ms depois do congelamento", cronometro.elapsed());
            QVERIFY(a->janela.processamentos - antes > 20);
            QVERIFY(!c.connected());
        }
        c.setConnected(true);
        q.setSql(u"select 2 as S"_s);
        q.open();
        QCOMPARE(q.field(u"S"_s).toInt(), 2);
        a->modulos->dmUtils->deleteFromConfig(u"MYSQL"_s, u"TempoLimiteBanco"_s, kIni);
    }

    // A freshly installed server: its administrator has no password, so the
    // first start repairs the accounts; the update made from that same start
    // logs in again after the server restarts for the scripts, sends the
    // figures and concludes.
    void primeiraPartidaComAdministradorSemSenhaAtualiza() {
        QTemporaryDir pasta;
        gravaArquivo(pasta.path() + u"/Nortavo/upd/atualizador.xml"_s,
                     "<?xml version=\"1.0\"?><ATUALIZADOR><Versao>1.0.0.1</Versao></ATUALIZADOR>");
        const QByteArray script = "insert into tabsenha (CODIGO, USUARIO) values (8, 'NOVA');\n";
        gravaArquivo(pasta.path() + u"/Nortavo/upd/nova.sql"_s, script);
        gravaArquivo(pasta.path() + u"/Nortavo/upd/nvtrrupd00.xml"_s,
                     "<NVTRRUPD><VERSAO><NUMERO>2502000</NUMERO><VERTEXT>25.02.000</VERTEXT>"
                     "<RESUMO>r</RESUMO><ARQUIVOS><NOME>nova.sql</NOME><DESTINO>P</DESTINO>"
                     "<TAMANHO>" +
                         QByteArray::number(script.size()) +
                         "</TAMANHO></ARQUIVOS></VERSAO></NVTRRUPD>");
        ServidorHttp http(pasta.path());
        MundoDeTeste semSenha({u"--url"_s, http.url(), u"--root-sem-senha"_s});
        QVERIFY2(semSenha.ok(), qPrintable(semSenha.erro()));
        auto a = ambienteNoMundo(semSenha.raiz());
        verifica(*a);
        QCOMPARE(a->janela.textos.value(u"lblStatus"_s), u"Nova versão disponível: "_s);

        executaAtualizacao(*a->modulos, TOperacoesAtualizacao::doModulo(*a->modulos));

        QVERIFY2(a->janela.paginas.value(u"ntbStatus"_s) == u"pageAtualizacaoConcluida"_s,
                 qPrintable(a->janela.textos.value(u"memErros"_s) + u"\n"_s + log(*a)));
        auto& q = a->modulos->DM->qryAux;
        for (const QString& banco : {u"nortavo_loja"_s, u"nortavo_matriz"_s}) {
            q.close();
            q.setSql(u"select USUARIO as U from !mBanco.tabsenha where CODIGO = 8"_s);
            q.setMacroIdentificador(u"mBanco"_s, banco);
            q.open();
            QCOMPARE(q.field(u"U"_s).toString(), u"NOVA"_s);
        }
    }

    // Passwords from Atualizador.ini with characters that SQL text treats
    // specially: the repair gives them to the accounts as they are, so the
    // next start logs in with them, and no log line shows them.
    void reparoComSenhasIncomuns_data() {
        QTest::addColumn<QString>("aplicacao");
        QTest::addColumn<QString>("suporte");
        QTest::newRow("barra invertida no fim") << u"Segr3do\\"_s << u"sup\\"_s;
        QTest::newRow("barra e n") << u"K71\\n58"_s << u"a\\nb\\0"_s;
        QTest::newRow("aspas e porcentagem") << u"a'b\"c%d_e"_s << u"'%\"%1"_s;
        QTest::newRow("acentos") << u"Ação©çé"_s << u"Não´ã"_s;
    }
    void reparoComSenhasIncomuns() {
        QFETCH(QString, aplicacao);
        QFETCH(QString, suporte);
        auto semSenha = mundoRootSemSenha();
        QVERIFY2(semSenha->ok(), qPrintable(semSenha->erro()));
        {
            auto a = ambienteNoMundo(semSenha->raiz());
            a->modulos->dmUtils->setToConfig(u"MYSQL"_s, u"SenhaAplicacao"_s, aplicacao, kIni);
            a->modulos->dmUtils->setToConfig(u"MYSQL"_s, u"SenhaSuporte"_s, suporte, kIni);
            QCOMPARE(a->modulos->configuracao.senhaAplicacao(), aplicacao);
            verifica(*a);
            QVERIFY2(bancosVerificados(*a), qPrintable(a->janela.textos[u"memErros"_s]));
            QCOMPARE(a->modulos->DM->FDConnection.Params[u"User_Name"_s], u"root"_s);
            const QString texto = log(*a);
            QVERIFY(!texto.contains(aplicacao) && !texto.contains(suporte));
        }
        auto b = ambienteNoMundo(semSenha->raiz());
        verifica(*b);
        QVERIFY2(bancosVerificados(*b), qPrintable(b->janela.textos[u"memErros"_s]));
        QCOMPARE(b->modulos->DM->FDConnection.Params[u"User_Name"_s], u"nortavo"_s);
        QString erro;
        QVERIFY2(entra(*b, u"root"_s, aplicacao, &erro), qPrintable(erro));
        QVERIFY2(entra(*b, u"suporte"_s, suporte, &erro), qPrintable(erro));
        QVERIFY(!entra(*b, u"root"_s, QString()));
    }

    // Servers the repair cannot fully set up never lock the updater out: a
    // statement for an account the server does not have is passed over, a
    // repair stopped halfway by an earlier start is made again, and a refused
    // statement ends on the errors page with its number and no statement text.
    void reparoNuncaTrancaOAtualizador_data() {
        QTest::addColumn<QString>("preparo");
        QTest::addColumn<QStringList>("falha");
        QTest::addColumn<QString>("noLog");
        QTest::newRow("sem administrador remoto")
            << u"drop user 'root'@'%'"_s << QStringList()
            << u"Ajuste 2 de 15 das contas do MySQL ignorado: a conta não existe no servidor (erro 1133 do servidor)."_s;
        QTest::newRow("reparo interrompido")
            << u"drop user 'root'@'%'; set password for 'root'@'localhost' = password('K71m58T42w93')"_s
            << QStringList()
            << u"Conectado ao MySQL pelo administrador com a senha da aplicação, ajustando novamente as contas de acesso."_s;
        QTest::newRow("comando recusado")
            << u"revoke grant option on *.* from 'root'@'localhost'"_s
            << QStringList{u"Falha ao ajustar as contas de acesso do MySQL:"_s,
                           u"O comando 8 de 15 foi recusado: o usuário conectado não tem permissão para essa operação (erro 1044 do servidor)."_s}
            << u"Falha no ajuste das contas do MySQL, o comando 8 de 15 foi recusado"_s;
    }
    void reparoNuncaTrancaOAtualizador() {
        QFETCH(QString, preparo);
        QFETCH(QStringList, falha);
        QFETCH(QString, noLog);
        auto semSenha = mundoRootSemSenha();
        QVERIFY2(semSenha->ok(), qPrintable(semSenha->erro()));
        QVERIFY(semSenha->sql(preparo + u"; flush privileges"_s));
        for (int inicio = 1; inicio <= 2; ++inicio) {
            auto a = ambienteNoMundo(semSenha->raiz());
            verifica(*a);
            const QString memo = a->janela.textos[u"memErros"_s];
            if (falha.isEmpty()) {
                QVERIFY2(bancosVerificados(*a), qPrintable(memo));
            } else {
                // Every start gets in and tries again; none is refused at the door.
                QCOMPARE(memo.split(u"\r\n"_s), falha);
                QCOMPARE(a->janela.paginas[u"ntbClient"_s], u"pageErros"_s);
                QVERIFY(!a->janela.ocupada);
            }
            const QString texto = log(*a);
            QVERIFY(!texto.contains(kSenhaPadrao) && !texto.contains(u"qualvenor482"_s));
            QVERIFY(!memo.contains(kSenhaPadrao) && !memo.contains(u"qualvenor482"_s));
            if (inicio == 1) QVERIFY2(texto.contains(noLog), qPrintable(texto));
        }
        if (falha.isEmpty()) {
            auto c = ambienteNoMundo(semSenha->raiz());
            QVERIFY(entra(*c, u"nortavo"_s, kSenhaPadrao));
            QVERIFY(entra(*c, u"suporte"_s, u"qualvenor482"_s));
        }
    }

    // The clean-up removes the version rows never applied (ATU = 0) and the
    // file rows of versions no longer listed, in every company database, and
    // nothing else.
    void limpezaDasVersoesInacabadas() {
        QVERIFY(mundo->sql(
            u"insert into nortavo_loja.tabver (VER, ATU, BAIXADA, VERFORM) values "
            u"(2502000, 0, 1, '25.02.000'), (2503000, 0, 0, '25.03.000'), "
            u"(2412000, 0, 1, '24.12.000'), (2600000, 1, 0, '26.00.000');"
            u"insert into nortavo_loja.tabverarquivos (VER, ARQUIVO) values "
            u"(2501000, 'atual.sql'), (2412000, 'antigo.sql'), (2502000, 'inacabado.sql'), "
            u"(2503000, 'nunca.sql'), (2700000, 'orfao.sql'), (2600000, 'baixado.sql');"
            u"insert into nortavo_matriz.tabver (VER, ATU, BAIXADA, VERFORM) values "
            u"(2502000, 0, 1, '25.02.000');"
            u"insert into nortavo_matriz.tabverarquivos (VER, ARQUIVO) values "
            u"(2501000, 'atual.sql'), (2502000, 'inacabado.sql');"
            u"create database loja_nortavo;"
            u"create table loja_nortavo.tabver like nortavo_loja.tabver;"
            u"create table loja_nortavo.tabverarquivos like nortavo_loja.tabverarquivos;"
            u"insert into loja_nortavo.tabver (VER, ATU, BAIXADA) values (2502000, 0, 1);"
            u"insert into loja_nortavo.tabverarquivos (VER, ARQUIVO) values (2700000, 'x.sql');"_s));
        auto a = ambienteNoMundo(mundo->raiz());
        verifica(*a);
        QVERIFY2(bancosVerificados(*a), qPrintable(a->janela.textos[u"memErros"_s]));
        auto& q = a->modulos->DM->qryAux;
        const QString versoes =
            u"select VER as A, ATU as B, BAIXADA as C from %1.tabver order by CODIGO"_s;
        const QString arquivos =
            u"select VER as A, ARQUIVO as B, '' as C from %1.tabverarquivos order by CODIGO"_s;
        QCOMPARE(linhas(q, versoes.arg(u"nortavo_loja"_s)),
                 (QStringList{u"2412000/1/1"_s, u"2501000/1/1"_s, u"2600000/1/0"_s}));
        QCOMPARE(linhas(q, arquivos.arg(u"nortavo_loja"_s)),
                 (QStringList{u"2501000/atual.sql/"_s, u"2412000/antigo.sql/"_s,
                              u"2600000/baixado.sql/"_s}));
        QCOMPARE(linhas(q, versoes.arg(u"nortavo_matriz"_s)),
                 (QStringList{u"2412000/1/1"_s, u"2501000/1/1"_s}));
        QCOMPARE(linhas(q, arquivos.arg(u"nortavo_matriz"_s)),
                 QStringList{u"2501000/atual.sql/"_s});
        // Not a company database: left alone.
        QCOMPARE(linhas(q, versoes.arg(u"loja_nortavo"_s)), QStringList{u"2502000/0/1"_s});
        QCOMPARE(linhas(q, arquivos.arg(u"loja_nortavo"_s)), QStringList{u"2700000/x.sql/"_s});
        QVERIFY(
            mundo->sql(u"drop database loja_nortavo;"
                       u"delete from nortavo_loja.tabver where VER = 2600000;"
                       u"delete from nortavo_loja.tabverarquivos;"
                       u"delete from nortavo_matriz.tabverarquivos;"_s));
    }

    // Company handles below 10000 are customers' databases on a vendor support
    // machine (marked by LanzorCentral.exe) and are not updated there; a
    // company table that cannot be read counts as handle 0.
    void regraDaMaquinaDeSuporte_data() {
        QTest::addColumn<QString>("preparo");
        QTest::addColumn<QString>("desfaz");
        QTest::addColumn<bool>("maquinaDeSuporte");
        QTest::addColumn<bool>("recusa");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QString>("segmento");
        const QString poe = u"update nortavo_loja.tabdollar set HANDLE = %1"_s;
        const QString volta = poe.arg(12345);
        QTest::newRow("9999") << poe.arg(9999) << volta << true << true << 0 << QString();
        QTest::newRow("1") << poe.arg(1) << volta << true << true << 0 << QString();
        QTest::newRow("10000") << poe.arg(10000) << volta << true << false << 10000 << u"Varejo"_s;
        QTest::newRow("0") << poe.arg(0) << volta << true << false << 0 << u"Varejo"_s;
        QTest::newRow("negativo") << poe.arg(-5) << volta << true << false << -5 << u"Varejo"_s;
        QTest::newRow("9999 fora da máquina de suporte")
            << poe.arg(9999) << volta << false << false << 9999 << u"Varejo"_s;
        QTest::newRow("sem tabdollar")
            << u"rename table nortavo_loja.tabdollar to nortavo_loja.tabdollar_x"_s
            << u"rename table nortavo_loja.tabdollar_x to nortavo_loja.tabdollar"_s << true << false
            << 0 << QString();
        QTest::newRow("tabdollar sem a coluna do segmento")
            << u"update nortavo_loja.tabdollar set HANDLE = 9999;"
               u"alter table nortavo_loja.tabdollar change SEGMENTO_EMPRESA SEGMENTO varchar(50)"_s
            << u"alter table nortavo_loja.tabdollar change SEGMENTO SEGMENTO_EMPRESA varchar(50);"_s +
                   volta
            << true << false << 0 << QString();
        QTest::newRow("tabdollar vazia")
            << u"rename table nortavo_loja.tabdollar to nortavo_loja.tabdollar_x;"
               u"create table nortavo_loja.tabdollar like nortavo_loja.tabdollar_x"_s
            << u"drop table nortavo_loja.tabdollar;"
               u"rename table nortavo_loja.tabdollar_x to nortavo_loja.tabdollar"_s
            << true << false << 0 << QString();
    }
    void regraDaMaquinaDeSuporte() {
        QFETCH(QString, preparo);
        QFETCH(QString, desfaz);
        QFETCH(bool, maquinaDeSuporte);
        QFETCH(bool, recusa);
        QFETCH(int, handle);
        QFETCH(QString, segmento);
        QVERIFY(mundo->sql(preparo));
        auto a = ambienteNoMundo(mundo->raiz());
        const QString marca = u"C:\\Nortavo\\LanzorCentral.exe"_s;
        if (maquinaDeSuporte) a->escreve(marca, "x");
        verifica(*a);
        QFile::remove(a->host(marca));
        QVERIFY(mundo->sql(desfaz));
        if (recusa) {
            QCOMPARE(a->janela.textos[u"memErros"_s], kSuporte);
            QCOMPARE(a->janela.paginas[u"ntbClient"_s], u"pageErros"_s);
            QVERIFY(!a->janela.ocupada);
            return;
        }
        QVERIFY2(bancosVerificados(*a), qPrintable(a->janela.textos[u"memErros"_s]));
        const auto& bancos = a->modulos->dmAtualizador->cdsBanco.linhas();
        QCOMPARE(bancos.size(), size_t(2));
        QCOMPARE(bancos[0].DATABASE, u"nortavo_loja"_s);
        QCOMPARE(bancos[0].HANDLE, handle);
        QCOMPARE(bancos[0].SEGMENTO_EMPRESA, segmento);
        QCOMPARE(bancos[1].HANDLE, 12345);
    }

    // The data folder is the folder the server names, whatever words its
    // path holds, as a Windows path of the machine ending with a separator.
    void pastaDaData_data() {
        QTest::addColumn<QString>("resposta");
        QTest::addColumn<QString>("pasta");
        const QString s57 = u"C:\\Program Files\\MySQL\\MySQL Server 5.7"_s;
        QTest::newRow("\\data\\") << s57 + u"\\data\\"_s << s57 + u"\\data\\"_s;
        QTest::newRow("\\Data\\") << s57 + u"\\Data\\"_s << s57 + u"\\Data\\"_s;
        QTest::newRow("ProgramData") << u"C:\\ProgramData\\MySQL\\MySQL Server 5.7\\Data\\"_s
                                     << u"C:\\ProgramData\\MySQL\\MySQL Server 5.7\\Data\\"_s;
        QTest::newRow("database") << u"D:\\dados\\database\\"_s << u"D:\\dados\\database\\"_s;
        QTest::newRow("sem separador no fim") << u"D:\\MySQL\\bancos"_s << u"D:\\MySQL\\bancos\\"_s;
        QTest::newRow("caminho da máquina")
            << u"@/drive_c/Program Files (x86)/MySQL/MySQL Server 5.7/data/"_s
            << u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data\\"_s;
        QTest::newRow("caminho da máquina com metadata")
            << u"@/drive_c/metadata/mysql/"_s << u"C:\\metadata\\mysql\\"_s;
        QTest::newRow("vazio") << QString() << QString();
    }
    void pastaDaData() {
        QFETCH(QString, resposta);
        QFETCH(QString, pasta);
        Ambiente a;
        // "@" stands for the machine's folder on this computer.
        resposta.replace(u"@"_s, a.raiz());
        QDir().mkpath(a.raiz() + u"/drive_c/metadata/mysql"_s);
        QDir().mkpath(a.raiz() + u"/drive_c/Program Files (x86)/MySQL/MySQL Server 5.7/data"_s);
        QCOMPARE(pastaDataDoServidor(a.maquina, resposta), pasta);
    }

    // A server that stops answering in the middle of the verification: the
    // statement gives up after the time limit of Atualizador.ini and the
    // verification ends on the errors page saying so.
    void servidorQueParaDeResponder() {
        ambienteNoMundo(mundo->raiz())
            ->modulos->dmUtils->setToConfig(u"MYSQL"_s, u"TempoLimiteBanco"_s, u"2"_s, kIni);
        {
            ServidorCongelado congelado(mundo->raiz());
            JanelaGravadora gravadora;
            JanelaComGancho janela(gravadora);
            janela.aoMostrarEtapa = [&](const QString& etapa) {
                if (etapa == u"Configurando o atualizador: Listando bancos de dados"_s) {
                    QVERIFY(congelado.congela());
                }
            };
            auto a = ambienteNoMundo(mundo->raiz(), &janela);
            QCOMPARE(a->modulos->configuracao.tempoLimiteBanco(), 2);
            verifica(*a);
            congelado.solta();
            const QString memo = gravadora.textos[u"memErros"_s];
            QVERIFY2(memo.contains(u"parou de responder"_s) && !memo.contains(u'\n'),
                     qPrintable(memo));
            QCOMPARE(gravadora.paginas[u"ntbClient"_s], u"pageErros"_s);
            QCOMPARE(gravadora.textos[u"lblStatus"_s], u"Falha na atualização"_s);
            QVERIFY(!gravadora.ocupada && !gravadora.ampulheta);
            QVERIFY(log(*a).contains(memo));
        }
        auto b = ambienteNoMundo(mundo->raiz());
        b->modulos->dmUtils->deleteFromConfig(u"MYSQL"_s, u"TempoLimiteBanco"_s, kIni);
        QCOMPARE(b->modulos->configuracao.tempoLimiteBanco(), 60);
        verifica(*b);
        QVERIFY2(bancosVerificados(*b), qPrintable(b->janela.textos[u"memErros"_s]));
    }
};

QTEST_MAIN(TstAcessoBanco)
#include "tst_acesso_banco.moc"
