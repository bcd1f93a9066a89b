// Downloads that go on where they stopped, against the vendor's server on
// loopback bent on purpose: dropped connections, servers that ignore ranges
// or answer the wrong one, send more than they announce, or a file that
// changed between two requests. What counts is the file on disk at the end,
// the requests the server saw, and what the next start finds.
#include <QtTest>

#include "ambiente.h"
#include "engine/dm_atualizador.h"
#include "mundo.h"
#include "relogio_falso.h"
#include "run/assinatura_manifesto.h"
#include "transfer/download.h"
#include "transfer/retomada.h"
#include "transfer/sha256.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray conteudo(qsizetype tamanho, int semente) {
    QByteArray b(tamanho, Qt::Uninitialized);
    quint32 x = 2463534242u + static_cast<quint32>(semente);
    for (qsizetype i = 0; i < b.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    return b;
}

// A ZIP archive of one file, as the vendor packs a module.
QByteArray zipDe(const QString& nome, const QByteArray& dados) {
    QTemporaryDir pasta;
    gravaArquivo(pasta.filePath(nome), dados);
    QProcess zip;
    zip.setWorkingDirectory(pasta.path());
    zip.start(u"zip"_s, {u"-q"_s, u"-X"_s, u"pacote.zip"_s, nome});
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0) return {};
    QFile f(pasta.filePath(u"pacote.zip"_s));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray le(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(ausente)");
}

// What happens to the vendor's copy between an earlier start and this one.
enum class Mudanca { Nenhuma, MesmoTamanho, OutroTamanho };

// What the folder holds before the download.
enum class Antes {
    Nada,
    QuedaAnterior,    // an earlier start whose connection dropped, with its record
    CorteDeEnergia,   // the same, and then the file grew by what never reached the disk
    RegistroDeOutro,  // a partial file whose record names another address
};

}  // namespace

Q_DECLARE_METATYPE(Mudanca)
Q_DECLARE_METATYPE(Antes)

class TstRetomada : public QObject {
    Q_OBJECT

    QTemporaryDir vendedor;
    QTemporaryDir local;
    QString registro;
    std::unique_ptr<ServidorHttp> servidor;
    static constexpr qsizetype kTamanho = 3 * 1024 * 1024 + 17;
    int linhas_ = 0;

    QString publicado(const QString& nome) const {
        return vendedor.path() + u"/Nortavo/upd/"_s + nome;
    }

    // The requests the server received for `nome` since `desde` lines, as
    // "Range|If-Range".
    QStringList pedidosVistos(const QString& nome, qsizetype desde = 0) const {
        QStringList vistos;
        const QStringList linhas = QString::fromUtf8(le(registro)).split(u'\n');
        for (qsizetype i = desde; i < linhas.size(); ++i) {
            const QStringList campos = linhas[i].split(u'\t');
            if (campos.size() == 3 && campos[0].endsWith(u'/' + nome))
                vistos << campos[1] + u'|' + campos[2];
        }
        return vistos;
    }
    qsizetype linhasDoRegistro() const {
        return QString::fromUtf8(le(registro)).split(u'\n').size() - 1;
    }

    struct Baixado {
        TResultadoDownload r;
        QStringList avisos;
        long long dormidoMs = 0;
        qint64 continuouDe = -1;  // what the window was told the file held
    };
    Baixado baixa(const QUrl& url, const QString& destino, int tentativas, int segundos = 5,
                  const std::function<bool(const Baixado&)>& cancelado = {}) {
        Baixado b;
        RelogioFalso relogio;
        TClienteHttp cliente;
        TOpcoesDownload opcoes;
        opcoes.retomar = true;
        opcoes.tentativas = tentativas;
        opcoes.relogio = &relogio;
        opcoes.aviso = [&](const QString& l) { b.avisos << l; };
        if (cancelado) opcoes.cancelado = [&] { return cancelado(b); };
        TAndamentoDownload andamento;
        andamento.continuacao = [&](qint64 n) { b.continuouDe = n; };
        b.r =
            baixaParaArquivo(cliente, url, destino.toStdString(), segundos, andamento, -1, opcoes);
        b.dormidoMs = relogio.dormidoMs();
        return b;
    }

private slots:
    void initTestCase() {
        registro = local.filePath(u"pedidos.txt"_s);
        servidor = std::make_unique<ServidorHttp>(vendedor.path(), registro);
        QVERIFY(servidor->porta() > 0);
    }

    // Each row a file of its own, so that the server's count of dropped
    // requests is the row's.
    void retoma_data() {
        QTest::addColumn<QString>("modos");
        QTest::addColumn<Antes>("antes");
        QTest::addColumn<Mudanca>("mudanca");
        // The requests of this start: "R" a continuation from where the
        // file stopped, "0" a request of the whole file.
        QTest::addColumn<QString>("pedidos");
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<bool>("juntado");

        QTest::newRow("queda a 90% e uma continuação")
            << u"cair=%1,90,1"_s << Antes::Nada << Mudanca::Nenhuma << u"0R"_s
            << u"A conexão caiu; retomando o download de \"%1\" a partir de 2 MB em 1 segundos (tentativa 1 de 5)."_s
            << true;
        QTest::newRow("início do programa depois de uma queda")
            << u"cair=%1,50,1"_s << Antes::QuedaAnterior << Mudanca::Nenhuma << u"R"_s
            << u"Continuando o download de \"%1\" a partir de 1 MB, onde o download anterior parou."_s
            << true;
        QTest::newRow("corte de energia depois de uma queda")
            << u"cair=%1,50,1"_s << Antes::CorteDeEnergia << Mudanca::Nenhuma << u"R"_s
            << u"a partir de 1 MB"_s << true;
        QTest::newRow("servidor ignora o pedido de parte")
            << u"cair=%1,90,1/ignorafaixa"_s << Antes::Nada << Mudanca::Nenhuma << u"0R"_s
            << u"O servidor enviou o arquivo \"%1\" inteiro em vez da parte que faltava; o download recomeça do início."_s
            << false;
        QTest::newRow("parte errada")
            << u"cair=%1,90,1/faixaerrada"_s << Antes::Nada << Mudanca::Nenhuma << u"0R0"_s
            << u"com outra parte do arquivo (\"bytes %2-3145744/3145745\"); o arquivo parcial foi descartado e o download recomeça do início."_s
            << false;
        QTest::newRow("mais que o anunciado, até fechar")
            << u"cair=%1,90,1/mais"_s << Antes::Nada << Mudanca::Nenhuma << u"0R0"_s
            << u"O servidor enviou mais dados de \"%1\" do que anunciou; o arquivo parcial foi descartado e o download recomeça do início."_s
            << false;
        QTest::newRow("mais que o anunciado, no tamanho")
            << u"cair=%1,90,1/maistamanho"_s << Antes::Nada << Mudanca::Nenhuma << u"0R0"_s
            << u"O servidor enviou mais dados de \"%1\" do que anunciou"_s << false;
        QTest::newRow("arquivo mudou, If-Range o diz")
            << u"cair=%1,50,1"_s << Antes::QuedaAnterior << Mudanca::MesmoTamanho << u"R"_s
            << u"O servidor enviou o arquivo \"%1\" inteiro em vez da parte que faltava"_s << false;
        QTest::newRow("arquivo mudou, servidor sem If-Range")
            << u"cair=%1,50,1/semifrange"_s << Antes::QuedaAnterior << Mudanca::MesmoTamanho
            << u"R0"_s
            << u"O arquivo \"%1\" mudou no servidor desde o início do download; o arquivo parcial foi descartado e o download recomeça do início."_s
            << false;
        QTest::newRow("arquivo mudou de tamanho, validador igual")
            << u"cair=%1,50,1/etagfixo"_s << Antes::QuedaAnterior << Mudanca::OutroTamanho
            << u"R0"_s << u"O arquivo \"%1\" mudou no servidor desde o início do download"_s
            << false;
        // Days later, only the length would tell another version of it.
        QTest::newRow("início depois de uma queda, sem validador")
            << u"cair=%1,50,1/semvalidador"_s << Antes::QuedaAnterior << Mudanca::Nenhuma << u"0"_s
            << QString() << false;
        QTest::newRow("registro de outro endereço")
            << QString() << Antes::RegistroDeOutro << Mudanca::Nenhuma << u"0"_s << QString()
            << false;
    }
    void retoma() {
        QFETCH(QString, modos);
        QFETCH(Antes, antes);
        QFETCH(Mudanca, mudanca);
        QFETCH(QString, pedidos);
        QFETCH(QString, aviso);
        QFETCH(bool, juntado);
        const QString nome = u"arquivo%1.bin"_s.arg(++linhas_);
        QByteArray original = conteudo(kTamanho, 1);
        gravaArquivo(publicado(nome), original);
        const QUrl url(servidor->url(QString(modos).replace(u"%1"_s, nome)) + u"/Nortavo/upd/"_s +
                       nome);
        const QString destino = local.filePath(nome);

        const bool quedaAnterior = antes == Antes::QuedaAnterior || antes == Antes::CorteDeEnergia;
        if (quedaAnterior) {
            const Baixado anterior = baixa(url, destino, 0);
            QCOMPARE(anterior.r.falha, TResultadoDownload::Falha::Transferencia);
            QCOMPARE(anterior.r.gravados, kTamanho / 2);
            QCOMPARE(QFile::exists(destino + u".retomada"_s), !modos.contains(u"semvalidador"_s));
            if (antes == Antes::CorteDeEnergia) {
                // Zeros where the system had promised data that never reached the disk.
                QFile f(destino);
                QVERIFY(f.open(QIODevice::Append));
                f.write(QByteArray(100000, '\0'));
            }
        } else if (antes == Antes::RegistroDeOutro) {
            gravaArquivo(destino, original.left(1000));
            QCOMPARE(gravaRetomada(destino.toStdString(),
                                   {u"http://127.0.0.1:1/outro/"_s + nome, "\"x\"", {}, kTamanho}),
                     0);
        }
        QByteArray esperado = original;
        if (mudanca != Mudanca::Nenhuma) {
            // Published an hour later, as a real new version is.
            esperado = conteudo(mudanca == Mudanca::MesmoTamanho ? kTamanho : kTamanho + 5000, 2);
            gravaArquivo(publicado(nome), esperado);
            QFile f(publicado(nome));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                  QFileDevice::FileModificationTime));
        }

        const qsizetype desde = linhasDoRegistro();
        const Baixado b = baixa(url, destino, 5);
        QVERIFY2(b.r.ok(), qPrintable(b.avisos.join(u"\n"_s)));
        QVERIFY(le(destino) == esperado);
        QCOMPARE(b.r.gravados, esperado.size());
        QCOMPARE(b.r.sha256, sha256(esperado));
        QVERIFY(!QFile::exists(destino + u".retomada"_s));
        QCOMPARE(b.r.retomadoDe > 0, juntado);
        if (juntado) QCOMPARE(b.continuouDe, b.r.retomadoDe);

        // The continuation asks from where the file stopped, naming the
        // version it holds; a request of the whole file asks no part.
        const QStringList vistos = pedidosVistos(nome, desde);
        QCOMPARE(vistos.size(), pedidos.size());
        for (qsizetype i = 0; i < pedidos.size(); ++i) {
            if (pedidos[i] == u'0') {
                QCOMPARE(vistos[i], u"-|-"_s);
            } else {
                QVERIFY2(vistos[i].startsWith(u"bytes="_s) && vistos[i].contains(u"-|"_s),
                         qPrintable(vistos[i]));
                const qint64 de = vistos[i].mid(6, vistos[i].indexOf(u'-') - 6).toLongLong();
                QCOMPARE(de, quedaAnterior ? kTamanho / 2 : kTamanho * 90 / 100);
                QVERIFY2(!vistos[i].endsWith(u"|-"_s), qPrintable(vistos[i]));
                if (juntado) QCOMPARE(b.r.retomadoDe, de);
            }
        }
        if (!aviso.isEmpty()) {
            const QString texto = QString(aviso)
                                      .replace(u"%1"_s, nome)
                                      .replace(u"%2"_s, QString::number(kTamanho * 90 / 100 - 100));
            QVERIFY2(b.avisos.join(u'\n').contains(texto), qPrintable(b.avisos.join(u'\n')));
        }
        // A wait only before the retry of the connection that dropped.
        QCOMPARE(b.dormidoMs, pedidos.startsWith(u"0R"_s) ? 1000 : 0);
    }

    // While a long file arrives, the record beside it keeps up with what
    // reached the disk, so that a power cut costs at most the last step.
    void registroAcompanhaODisco() {
        const QString nome = u"longo.bin"_s;
        const qsizetype tamanho = 40 * 1024 * 1024;
        gravaArquivo(publicado(nome), conteudo(tamanho, 5));
        const QString destino = local.filePath(nome);
        qint64 seguroVisto = -1, quando = 0;
        TAndamentoDownload andamento;
        andamento.andamento = [&](qint64 gravados) {
            if (seguroVisto >= 0 || gravados < 34 * 1024 * 1024) return;
            const auto r = leRetomada(destino.toStdString());
            seguroVisto = r ? r->seguro : -2;
            quando = gravados;
        };
        TClienteHttp cliente;
        TOpcoesDownload opcoes;
        opcoes.retomar = true;
        const auto r = baixaParaArquivo(cliente, QUrl(servidor->url() + u"/Nortavo/upd/"_s + nome),
                                        destino.toStdString(), 5, andamento, -1, opcoes);
        QVERIFY(r.ok());
        QVERIFY2(seguroVisto >= 32 * 1024 * 1024 && seguroVisto <= quando,
                 qPrintable(QString::number(seguroVisto)));
        QVERIFY(!QFile::exists(destino + u".retomada"_s));
    }

    // When every retry failed, the text is the one the failure always had;
    // what resuming can still mend stays on disk for the next start.
    void falhaDepoisDasTentativas_data() {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<int>("tentativas");
        QTest::addColumn<int>("segundos");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<long long>("dormidoMs");
        QTest::addColumn<bool>("guardado");
        QTest::newRow("a conexão cai sempre")
            << u"cortar"_s << 5 << 5
            << u"A conexão com o servidor \"127.0.0.1\" foi encerrada antes do fim do arquivo."_s
            << 31000LL << true;
        QTest::newRow("o servidor para de enviar")
            << u"parar"_s << 2 << 1
            << u"O servidor parou de enviar o arquivo \"%1\" por 1 segundos; o download foi interrompido."_s
            << 3000LL << true;
        QTest::newRow("arquivo ausente")
            << QString() << 5 << 5 << u"O servidor respondeu \"HTTP/1.1 404 Not Found\""_s << 0LL
            << false;
    }
    void falhaDepoisDasTentativas() {
        QFETCH(QString, modo);
        QFETCH(int, tentativas);
        QFETCH(int, segundos);
        QFETCH(QString, texto);
        QFETCH(long long, dormidoMs);
        QFETCH(bool, guardado);
        const QString nome = u"falha%1.bin"_s.arg(++linhas_);
        if (guardado) gravaArquivo(publicado(nome), conteudo(kTamanho, 3));
        const QUrl url(servidor->url(modo) + u"/Nortavo/upd/"_s + nome);
        const QString destino = local.filePath(nome);
        const qsizetype desde = linhasDoRegistro();
        const Baixado b = baixa(url, destino, tentativas, segundos);

        QCOMPARE(b.r.falha, TResultadoDownload::Falha::Transferencia);
        const QString obtido = textoDaTransferencia(b.r, url, nome, segundos);
        QVERIFY2(obtido.startsWith(QString(texto).replace(u"%1"_s, nome)), qPrintable(obtido));
        QCOMPARE(b.dormidoMs, dormidoMs);
        QCOMPARE(QFile::exists(destino + u".retomada"_s), guardado);
        const QStringList vistos = pedidosVistos(nome, desde);
        QCOMPARE(vistos.size(), guardado ? tentativas + 1 : 1);
        if (!guardado) return;
        QCOMPARE(b.r.gravados, kTamanho / 2);
        QCOMPARE(b.avisos.size(), tentativas);
        QVERIFY2(b.avisos.last().endsWith(u"a partir de 1 MB em %1 segundos (tentativa %2 de %2)."_s
                                              .arg(1 << (tentativas - 1))
                                              .arg(tentativas)),
                 qPrintable(b.avisos.last()));
        // Every retry asks for the rest from the middle, where the file stops.
        for (qsizetype i = 1; i < vistos.size(); ++i) {
            QVERIFY2(vistos[i].startsWith(u"bytes=%1-|\""_s.arg(kTamanho / 2)),
                     qPrintable(vistos[i]));
        }
    }

    // Stopped by its caller, as closing the window stops a download in the
    // background: the part stays, and the next download continues it.
    void paradoPeloChamador_data() {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<int>("tentativas");
        QTest::newRow("durante o corpo") << QString() << 0;
        QTest::newRow("durante a espera") << u"cair=%1,50,1"_s << 5;
    }
    void paradoPeloChamador() {
        QFETCH(QString, modo);
        QFETCH(int, tentativas);
        const QString nome = u"parado%1.bin"_s.arg(++linhas_);
        const QByteArray dados = conteudo(kTamanho, 4);
        gravaArquivo(publicado(nome), dados);
        const QString destino = local.filePath(nome);
        // The body's blocks, then the wait after the drop.
        int chamadas = 0;
        const QUrl url(servidor->url(QString(modo).replace(u"%1"_s, nome)) + u"/Nortavo/upd/"_s +
                       nome);
        const Baixado b = baixa(url, destino, tentativas, 5, [&](const Baixado& atual) {
            return modo.isEmpty() ? ++chamadas > 3 : !atual.avisos.isEmpty();
        });
        QCOMPARE(b.r.http.desfecho, TClienteHttp::Desfecho::Interrompido);
        QCOMPARE(textoDaTransferencia(b.r, QUrl(), nome, 5),
                 u"O download do arquivo \"%1\" foi interrompido."_s.arg(nome));
        QCOMPARE(b.dormidoMs, 0);
        QVERIFY(b.r.gravados > 0 && b.r.gravados < kTamanho);
        QVERIFY(QFile::exists(destino + u".retomada"_s));

        const Baixado depois = baixa(url, destino, 0);
        QVERIFY(depois.r.ok());
        QCOMPARE(depois.r.retomadoDe, b.r.gravados);
        QVERIFY(le(destino) == dados);
    }

    // A machine whose vendor is the test's server with `modos` in front of
    // its paths; `raiz`: the same machine again, as the next start finds it.
    std::unique_ptr<Ambiente> maquina(const QString& modos, const QString& raiz = {}) {
        Ambiente::Opcoes o;
        o.raizExistente = raiz;
        auto a = std::make_unique<Ambiente>(o);
        a->escreve(u"C:\\Nortavo\\Atualizador.ini"_s,
                   (u"[ATUALIZADOR]\r\nUrlDownload="_s + servidor->url(modos) +
                    u"\r\nTempoLimiteDownload=5\r\n"_s)
                       .toUtf8());
        a->escreve(u"C:\\Nortavo\\Config.ini"_s, "[CONEXAO]\r\nCaminho dos dados=localhost\r\n");
        QDir().mkpath(a->host(u"C:\\Nortavo\\dwd"_s));
        auto& dm = *a->modulos->dmAtualizador;
        dm.logAtualizacao(u"início"_s, 0);
        dm.cdsBanco.recria();
        dm.cdsBanco.append({u"nortavo_loja"_s, 1, u"Comercio"_s});
        dm.cdsVerArquivos.recria();
        dm.cdsVerArquivos.append({2502000, u"NorComanda.zip"_s, 100, u"P"_s});
        dm.gTotalArquivosDownload = 1;
        return a;
    }
    static QString log(Ambiente& a) {
        return QString::fromLatin1(
            a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    }

    // The download stage of a run whose connection dropped for good keeps
    // the part it got; the next start, past the verification's emptying of
    // dwd, asks only for the rest and installs the module.
    void etapaContinuaNoInicioSeguinte() {
        const QByteArray programa = conteudo(1500000, 7);
        const QByteArray zip = zipDe(u"NorComanda.exe"_s, programa);
        QVERIFY(!zip.isEmpty());
        gravaArquivo(publicado(u"NorComanda.zip"_s), zip);
        // Every request of the first start drops at 60 %: the first and its five retries.
        const QString modos = u"cair=NorComanda.zip,60,6"_s;
        const QString parcial = u"C:\\Nortavo\\dwd\\NorComanda.zip"_s;

        auto primeiro = maquina(modos);
        QString erro;
        QVERIFY(!primeiro->modulos->dmAtualizador->baixaArquivosAtualizacaoNortavo(erro));
        QCOMPARE(
            erro,
            u"A conexão com o servidor \"127.0.0.1\" foi encerrada antes do fim do arquivo."_s);
        const QString log1 = log(*primeiro);
        QVERIFY2(log1.contains(u"(tentativa 5 de 5)."_s), qPrintable(log1));
        QVERIFY(log1.contains(
            u"O arquivo incompleto \"c:\\nortavo\\dwd\\NorComanda.zip\" fica em dwd para que o próximo download continue de onde este parou."_s));
        QCOMPARE(primeiro->le(parcial), zip.left(zip.size() * 60 / 100));
        QCOMPARE(primeiro->relogio.dormidoMs(), 31000);
        primeiro->modulos.reset();

        auto segundo = maquina(modos, primeiro->raiz());
        auto& dm = *segundo->modulos->dmAtualizador;
        // As the verification empties it before it offers the update.
        QVERIFY(dm.deletaArquivosPasta(u"c:\\nortavo\\dwd"_s, erro, true));
        QVERIFY(segundo->existe(parcial));
        const qsizetype desde = linhasDoRegistro();
        QVERIFY2(dm.baixaArquivosAtualizacaoNortavo(erro), qPrintable(erro + log(*segundo)));
        QCOMPARE(pedidosVistos(u"NorComanda.zip"_s, desde).size(), 1);
        QVERIFY(pedidosVistos(u"NorComanda.zip"_s, desde)
                    .first()
                    .startsWith(u"bytes=%1-|\""_s.arg(zip.size() * 60 / 100)));
        QVERIFY(
            log(*segundo).contains(u"Continuando o download de \"NorComanda.zip\" a partir de"_s));
        QCOMPARE(segundo->le(parcial), zip);
        QCOMPARE(segundo->le(u"C:\\Nortavo\\dwd\\NorComanda.exe"_s), programa);
        QVERIFY(!segundo->existe(parcial + u".retomada"_s));
        QCOMPARE(dm.cdsACopiar.recordCount(), size_t(1));
        QCOMPARE(segundo->janela.textos[u"lblAtuDownload"_s], u"1/1"_s);
        // The end of a run empties dwd of everything, a record included.
        QVERIFY(dm.deletaArquivosPasta(u"c:\\nortavo\\dwd"_s, erro));
        QVERIFY(QDir(segundo->host(u"C:\\Nortavo\\dwd"_s)).isEmpty());
    }

    // A server that gives every version the same validator cannot tell two
    // versions of the same length apart: the published digest does, and the
    // file is fetched whole.
    void juntadoQueNaoConfereEhBaixadoInteiro() {
        const QString nome = u"tabela.dat"_s;
        const QByteArray antiga = conteudo(kTamanho, 8), nova = conteudo(kTamanho, 9);
        gravaArquivo(publicado(nome), antiga);
        const QString modos = u"cair=tabela.dat,50,6/etagfixo"_s;
        auto primeiro = maquina(modos);
        QString erro;
        QVERIFY(!primeiro->modulos->dmAtualizador->baixarArquivo(nome, erro, 0));
        primeiro->modulos.reset();
        gravaArquivo(publicado(nome), nova);

        auto segundo = maquina(modos, primeiro->raiz());
        const TArquivoEsperado esperado{sha256(nova), nova.size()};
        const qsizetype desde = linhasDoRegistro();
        erro.clear();
        QVERIFY2(segundo->modulos->dmAtualizador->baixarArquivo(nome, erro, 0, &esperado),
                 qPrintable(erro));
        QVERIFY(segundo->le(u"C:\\Nortavo\\dwd\\"_s + nome) == nova);
        QCOMPARE(pedidosVistos(nome, desde),
                 QStringList({u"bytes=%1-|\"fixo\""_s.arg(kTamanho / 2), u"-|-"_s}));
        QVERIFY(log(*segundo).contains(
            u"O arquivo \"tabela.dat\" continuado a partir de %1 bytes não confere com o publicado pelo fornecedor; o download recomeça do início."_s
                .arg(kTamanho / 2)));
        QVERIFY(log(*segundo).contains(u"O arquivo \"tabela.dat\" confere com o publicado"_s));
    }
};

QTEST_GUILESS_MAIN(TstRetomada)
#include "tst_retomada.moc"
