// The stored picture conversion: real image files made here, a company
// database made from the fixture on the real MariaDB server of the test run.
#include <QtTest>

#include "ambiente.h"
#include "banco_teste.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "engine/dm_atualizador.h"
#include "platform/text.h"

using namespace Qt::StringLiterals;

namespace {

const QString kPasta = u"C:\\Nortavo\\fotos_teste\\"_s;

void executa(TDM& dm, const QString& sql, const QVariantList& valores = {}) {
    dm.qryAux.close();
    dm.qryAux.setSql(sql);
    for (int i = 0; i < valores.size(); ++i) {
        dm.qryAux.setParam(u"vp%1"_s.arg(i + 1), valores[i]);
    }
    dm.qryAux.execSql();
}

// A GIF written byte by byte, since Qt reads GIF but does not write it: a
// grey palette and an LZW stream of literal codes of 9 bits, with a clear
// code often enough that the code size never grows.
QByteArray gif(int largura, int altura) {
    QByteArray b("GIF89a");
    const auto le16 = [&b](int v) {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    };
    le16(largura);
    le16(altura);
    b.append(char(0xF7));
    b.append(char(0));
    b.append(char(0));
    for (int i = 0; i < 256; ++i) b.append(3, char(i));
    b.append(char(0x2C));
    le16(0);
    le16(0);
    le16(largura);
    le16(altura);
    b.append(char(0));
    b.append(char(8));
    QByteArray lzw;
    quint32 acumulado = 0;
    int bits = 0;
    const auto codigo = [&](int c) {
        acumulado |= quint32(c) << bits;
        bits += 9;
        while (bits >= 8) {
            lzw.append(char(acumulado & 0xFF));
            acumulado >>= 8;
            bits -= 8;
        }
    };
    for (int i = 0; i < largura * altura; ++i) {
        if (i % 200 == 0) codigo(256);
        codigo((i % largura + i / largura) % 256);
    }
    codigo(257);
    if (bits > 0) lzw.append(char(acumulado & 0xFF));
    for (qsizetype i = 0; i < lzw.size(); i += 255) {
        const QByteArray bloco = lzw.mid(i, 255);
        b.append(char(bloco.size()));
        b.append(bloco);
    }
    b.append(char(0));
    b.append(char(0x3B));
    return b;
}

// A picture file of the machine: formats Qt writes are written with QImage.
void gravaImagem(Ambiente& a, const QString& caminho, int largura, int altura,
                 bool transparente = false) {
    const QString host = a.host(caminho);
    QDir().mkpath(QFileInfo(host).path());
    const QString ext = caminho.mid(caminho.lastIndexOf(u'.') + 1).toLower();
    if (ext == u"gif"_s) {
        QFile f(host);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(gif(largura, altura));
        return;
    }
    QImage foto(largura, altura, transparente ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    foto.fill(transparente ? QColor(0, 0, 0, 0) : QColor(30, 120, 200));
    for (int x = 0; x < largura; ++x) foto.setPixelColor(x, 0, QColor(200, 40, 40));
    const QByteArray formato = ext == u"jpg"_s ? QByteArray("JPEG") : ext.toUpper().toLatin1();
    QVERIFY(foto.save(host, formato.constData()));
}

QSize tamanhoDoBitmap(const QByteArray& bytes) {
    if (!bytes.startsWith("BM")) return {};
    return QImage::fromData(bytes, "BMP").size();
}

QStringList linhasDoLog(Ambiente& a) {
    const QByteArray bytes =
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog);
    const QString texto = QString::fromStdString(
        plat::codePageToUtf8(std::string_view(bytes.constData(), bytes.size()), 1252));
    QStringList linhas;
    for (const QString& l : texto.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        linhas << l.section(u' ', 2);
    }
    return linhas;
}

struct EntradaLog {
    int numOper;
    QString acao, descricao, observacao;
};

std::vector<EntradaLog> entradasDoTablog(TDM& dm) {
    dm.qryAux.close();
    dm.qryAux.setSql(
        u"select FORMULARIO, NUMOPER, OPERACAO, ACAO, DESCRICAO_OPERACAO, OBSERVACAO "
        u"from tablog order by CODIGO"_s);
    dm.qryAux.open();
    std::vector<EntradaLog> r;
    for (dm.qryAux.first(); !dm.qryAux.eof(); dm.qryAux.next()) {
        if (dm.qryAux.field(u"FORMULARIO"_s).toString() != u"Atualizador"_s ||
            dm.qryAux.field(u"OPERACAO"_s).toString() != u"Atualizador do sistema"_s) {
            continue;
        }
        r.push_back({dm.qryAux.field(u"NUMOPER"_s).toInt(), dm.qryAux.field(u"ACAO"_s).toString(),
                     dm.qryAux.field(u"DESCRICAO_OPERACAO"_s).toString(),
                     dm.qryAux.field(u"OBSERVACAO"_s).toString()});
    }
    dm.qryAux.close();
    return r;
}

QByteArray blob(TDM& dm, const QString& sql) {
    dm.qryAux.close();
    dm.qryAux.setSql(sql);
    dm.qryAux.open();
    const QByteArray b = dm.qryAux.eof() ? QByteArray() : dm.qryAux.field(u"B"_s).toByteArray();
    dm.qryAux.close();
    return b;
}

// Removes the pictures folder of the test world with the object.
struct PastaDeFotos {
    explicit PastaDeFotos(Ambiente& a) : host(a.host(kPasta.chopped(1))) {
        QDir(host).removeRecursively();
    }
    ~PastaDeFotos() { QDir(host).removeRecursively(); }
    QStringList arquivos() const {
        QStringList r = QDir(host).entryList(QDir::Files);
        r.sort();
        return r;
    }
    QString host;
};

}  // namespace

class TstConversaoImagens : public QObject {
    Q_OBJECT

private slots:
    void proporcao_data() {
        QTest::addColumn<int>("maximo");
        QTest::addColumn<QSize>("antes");  // width x height
        QTest::addColumn<QSize>("depois");
        QTest::newRow("paisagem 1000x333") << 190 << QSize(1000, 333) << QSize(190, 62);
        QTest::newRow("paisagem 800x600") << 190 << QSize(800, 600) << QSize(190, 142);
        QTest::newRow("retrato 300x900") << 250 << QSize(300, 900) << QSize(82, 250);
        QTest::newRow("retrato só um pouco alto") << 190 << QSize(180, 200) << QSize(171, 190);
        QTest::newRow("dentro do quadrado") << 190 << QSize(100, 120) << QSize(100, 120);
        QTest::newRow("quadrada") << 190 << QSize(500, 500) << QSize(190, 190);
    }
    void proporcao() {
        QFETCH(int, maximo);
        QFETCH(QSize, antes);
        QFETCH(QSize, depois);
        int altura = antes.height();
        int largura = antes.width();
        TdmUtils::converteProporcaoAltLarg(maximo, altura, largura);
        QCOMPARE(QSize(largura, altura), depois);
    }

    void bitmapDeSaida_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QSize>("foto");
        QTest::addColumn<int>("alturaMaxima");
        QTest::addColumn<int>("larguraMaxima");
        QTest::addColumn<QSize>("bitmap");  // empty: no bitmap
        QTest::newRow("jpeg reduzido")
            << u"prod1.jpg"_s << QSize(800, 600) << 142 << 190 << QSize(189, 142);
        QTest::newRow("png abaixo dos limites")
            << u"grupo.png"_s << QSize(100, 80) << 170 << 190 << QSize(100, 80);
        QTest::newRow("gif baixo e largo sobe à altura e corta a largura")
            << u"sub.gif"_s << QSize(400, 100) << 170 << 190 << QSize(190, 170);
        QTest::newRow("bitmap alto")
            << u"grande.bmp"_s << QSize(300, 400) << 170 << 190 << QSize(127, 170);
        QTest::newRow("no limite exato")
            << u"igual.png"_s << QSize(190, 170) << 170 << 190 << QSize(190, 170);
        QTest::newRow("logo") << u"logo.jpg"_s << QSize(400, 300) << 180 << 289 << QSize(240, 180);
        QTest::newRow("extensão em maiúsculas")
            << u"cli.JPG"_s << QSize(50, 50) << 170 << 190 << QSize();
        QTest::newRow("extensão de quatro letras")
            << u"cli.jpeg"_s << QSize(50, 50) << 170 << 190 << QSize();
    }
    void bitmapDeSaida() {
        QFETCH(QString, arquivo);
        QFETCH(QSize, foto);
        QFETCH(int, alturaMaxima);
        QFETCH(int, larguraMaxima);
        QFETCH(QSize, bitmap);
        Ambiente a;
        const QString caminho = u"C:\\Nortavo\\fotos.v2\\"_s + arquivo;
        gravaImagem(a, caminho, foto.width(), foto.height());
        // The QImage writers take the extension in any case; the file is
        // what a customer's folder holds.
        const QString carimbo =
            QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               a.relogio.now().time_since_epoch())
                                               .count())
                .toString(u"ddMMyyyyHHmmss"_s);
        const QString saida =
            a.modulos->dmUtils->converterImagemSaida(caminho, alturaMaxima, larguraMaxima);
        if (!bitmap.isValid()) {
            QCOMPARE(saida, QString());
            return;
        }
        QString semPontos = arquivo;
        semPontos.remove(u'.');
        QCOMPARE(saida, u"C:\\Nortavo\\fotos.v2\\"_s + semPontos + u'_' + carimbo + u".bmp"_s);
        QCOMPARE(tamanhoDoBitmap(a.le(saida)), bitmap);
        QVERIFY(a.existe(caminho));  // the source stays
    }

    void transparenciaViraBranco() {
        Ambiente a;
        gravaImagem(a, u"C:\\Nortavo\\fotos\\logo.png"_s, 40, 30, true);
        const QString saida =
            a.modulos->dmUtils->converterImagemSaida(u"C:\\Nortavo\\fotos\\logo.png"_s, 170, 190);
        const QImage bmp = QImage::fromData(a.le(saida), "BMP");
        QCOMPARE(bmp.size(), QSize(40, 30));
        QCOMPARE(bmp.pixelColor(20, 20), QColor(Qt::white));
    }

    void arquivoDanificadoLevantaErro() {
        Ambiente a;
        a.escreve(u"C:\\Nortavo\\fotos\\ruim.jpg"_s, "isto não é um jpeg");
        try {
            a.modulos->dmUtils->converterImagemSaida(u"C:\\Nortavo\\fotos\\ruim.jpg"_s, 170, 190);
            QFAIL("a imagem danificada deveria levantar um erro");
        } catch (const EErro& e) {
            QVERIFY2(e.mensagem().contains(u"ruim.jpg"_s), qPrintable(e.mensagem()));
        }
    }

    void converteCadaCategoria() {
        BancoDeTeste banco(u"teste_fotos"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        PastaDeFotos pasta(a);
        auto& atu = *a.modulos->dmAtualizador;
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_fotos"_s);
        atu.logAtualizacao(u"Início do teste."_s, 0);
        atu.cdsBanco.recria();
        atu.cdsBanco.append({u"teste_fotos"_s, 1, {}});

        gravaImagem(a, kPasta + u"prod1.jpg"_s, 800, 600);
        a.escreve(kPasta + u"prod3.jpg"_s, "danificada");
        gravaImagem(a, kPasta + u"prod4.png"_s, 1000, 333);
        gravaImagem(a, kPasta + u"prod5.bmp"_s, 50, 40);
        gravaImagem(a, kPasta + u"grupo1.png"_s, 100, 80, true);
        gravaImagem(a, kPasta + u"sub1.gif"_s, 400, 100);
        gravaImagem(a, kPasta + u"grande1.bmp"_s, 300, 400);
        gravaImagem(a, kPasta + u"logo.jpg"_s, 400, 300);
        gravaImagem(a, kPasta + u"assinatura.jpg"_s, 600, 200);
        gravaImagem(a, kPasta + u"cli1.JPG"_s, 60, 60);
        gravaImagem(a, kPasta + u"cli2.jpg"_s, 100, 100);
        const QStringList fontes = pasta.arquivos();

        const QString ins = u"insert into %1 values (:vp1, :vp2)"_s;
        for (const auto& [cod, arq] : std::vector<std::pair<int, QString>>{{1, u"prod1.jpg"_s},
                                                                           {2, u"nao_existe.jpg"_s},
                                                                           {3, u"prod3.jpg"_s},
                                                                           {4, u"prod4.png"_s},
                                                                           {5, u"prod5.bmp"_s}}) {
            executa(dm, u"insert into tabprodutos (CODPRODUTO, FOTO) values (:vp1, :vp2)"_s,
                    {cod, kPasta + arq});
        }
        executa(dm, u"insert into tabprodutos (CODPRODUTO, FOTO) values (6, '')"_s);
        // The second row for a product is refused by the table.
        executa(dm, u"insert into tabprodfotos values (5, 'antiga')"_s);
        executa(dm, ins.arg(u"tabgruposproduto"_s), {1, kPasta + u"grupo1.png"_s});
        executa(dm, ins.arg(u"tabgruposproduto2"_s), {1, kPasta + u"sub1.gif"_s});
        executa(dm, u"insert into tabgrandesgrupos (CODGRANDES, FOTO) values (:vp1, :vp2)"_s,
                {1, kPasta + u"grande1.bmp"_s});
        executa(dm, u"update tabdollar set LOGO_EMPRESA = :vp1"_s, {u"fotos_teste\\logo.jpg"_s});
        executa(dm, u"update tabsenha set ASSINATURA_EMAIL_IMG = :vp1"_s,
                {kPasta + u"assinatura.jpg"_s});
        executa(dm, u"insert into tabfotocli (CODFOTO, PATH) values (:vp1, :vp2)"_s,
                {1, kPasta + u"cli1.JPG"_s});
        executa(dm, u"insert into tabfotocli (CODFOTO, PATH) values (:vp1, :vp2)"_s,
                {2, kPasta + u"cli2.jpg"_s});
        executa(dm, u"delete from tablog"_s);

        atu.converteFotosParaBlob();

        QCOMPARE(tamanhoDoBitmap(blob(dm,
                                      u"select FOTOBLOB as B from tabprodfotos where "
                                      u"CODPRODUTO = 1"_s)),
                 QSize(189, 142));
        QCOMPARE(tamanhoDoBitmap(blob(dm,
                                      u"select FOTOBLOB as B from tabprodfotos where "
                                      u"CODPRODUTO = 4"_s)),
                 QSize(186, 62));
        QCOMPARE(blob(dm, u"select FOTOBLOB as B from tabprodfotos where CODPRODUTO = 5"_s),
                 QByteArray("antiga"));
        QCOMPARE(blob(dm, u"select count(*) as B from tabprodfotos"_s).toInt(), 3);
        QCOMPARE(tamanhoDoBitmap(blob(dm, u"select FOTOBLOB as B from tabgruposprodfotos"_s)),
                 QSize(100, 80));
        QCOMPARE(tamanhoDoBitmap(blob(dm, u"select FOTOBLOB as B from tabgruposprodfotos2"_s)),
                 QSize(190, 170));
        QCOMPARE(tamanhoDoBitmap(blob(dm, u"select FOTOBLOB as B from tabgrandesgrupos"_s)),
                 QSize(127, 170));
        QCOMPARE(tamanhoDoBitmap(blob(dm, u"select LOGOBLOB as B from tabdollar"_s)),
                 QSize(240, 180));
        QCOMPARE(tamanhoDoBitmap(blob(dm, u"select ASSINATURA_EMAIL_BLOB as B from tabsenha"_s)),
                 QSize(246, 82));
        QCOMPARE(blob(dm, u"select FOTOCLIBLOB as B from tabfotocli where CODFOTO = 1"_s),
                 QByteArray());
        QCOMPARE(tamanhoDoBitmap(
                     blob(dm, u"select FOTOCLIBLOB as B from tabfotocli where CODFOTO = 2"_s)),
                 QSize(100, 100));
        // The paths stay, and no bitmap is left beside the sources.
        QCOMPARE(blob(dm, u"select FOTO as B from tabprodutos where CODPRODUTO = 1"_s),
                 (kPasta + u"prod1.jpg"_s).toUtf8());
        QCOMPARE(pasta.arquivos(), fontes);

        const auto entradas = entradasDoTablog(dm);
        QStringList resumo;
        for (const auto& e : entradas) {
            resumo << u"%1 %2 %3"_s.arg(e.numOper).arg(e.acao, e.observacao);
        }
        QCOMPARE(
            resumo,
            (QStringList{
                u"1 Gravar Conversão de foto do produto pelo atualizador de sistema"_s,
                u"3 Cancelar Falha na conversão de foto do produto pelo atualizador de sistema"_s,
                u"4 Gravar Conversão de foto do produto pelo atualizador de sistema"_s,
                u"5 Cancelar Falha na conversão de foto do produto pelo atualizador de sistema"_s,
                u"1 Gravar Conversão de foto do grupo de produto pelo atualizador de sistema"_s,
                u"1 Gravar Conversão de foto do subgrupo do produto pelo atualizador de sistema"_s,
                u"1 Gravar Conversão de foto do grande grupo do produto pelo atualizador de sistema"_s,
                u"1 Gravar Conversão do logo da empresa pelo atualizador de sistema"_s,
                u"1 Gravar Conversão de foto de assinatura do e-mail pelo atualizador de sistema"_s,
                u"2 Gravar Conversão de foto do cliente pelo atualizador de sistema"_s}));
        QCOMPARE(entradas[0].descricao, QString());
        QVERIFY2(entradas[1].descricao.startsWith(u"Motivo: Não foi possível ler a imagem"_s),
                 qPrintable(entradas[1].descricao));
        QVERIFY2(entradas[3].descricao.startsWith(u"Motivo: Entrada '5' duplicada"_s),
                 qPrintable(entradas[3].descricao));

        const QStringList log = linhasDoLog(a);
        for (const QString& linha :
             {u"executando scripts e processos de conversão de fotos do cadastro de produtos no "
              u"banco teste_fotos"_s,
              u"executado script e processo de conversão de 5 fotos de produtos no banco "
              u"teste_fotos"_s,
              u"executado script e processo de conversão de 1 logos de empresas no banco "
              u"teste_fotos"_s,
              u"executado script e processo de conversão de 2 fotos de clientes no banco "
              u"teste_fotos"_s}) {
            QVERIFY2(log.contains(linha), qPrintable(linha));
        }
        // A category without rows says nothing.
        QVERIFY(log.filter(u"combos"_s).isEmpty());
        const QStringList situacoes = a.janela.historicoTextos.value(u"lblProgresso"_s);
        QVERIFY(situacoes.contains(
            u"Executando scripts e processos de conversão de fotos do cadastro de grupos..."_s));
        QVERIFY(situacoes.filter(u"combos"_s).isEmpty());
        QCOMPARE(atu.qryAux.active(), false);
    }

    void conversaoAntesDeCadaScriptDaVersao() {
        BancoDeTeste banco(u"teste_fotos"_s);
        QVERIFY(banco.ok());
        Ambiente a(mundoDoTeste());
        PastaDeFotos pasta(a);
        auto& atu = *a.modulos->dmAtualizador;
        auto& dm = *a.modulos->DM;
        conecta(dm, u"teste_fotos"_s);
        gravaImagem(a, kPasta + u"prod1.jpg"_s, 80, 60);
        executa(dm, u"insert into tabprodutos (CODPRODUTO, FOTO) values (1, :vp1)"_s,
                {kPasta + u"prod1.jpg"_s});
        executa(dm, u"delete from tablog"_s);
        const QStringList scripts{u"v324.sql"_s, u"a325.sql"_s, u"b325.sql"_s};
        for (const QString& s : scripts) {
            a.escreve(u"C:\\Nortavo\\dwd\\"_s + s,
                      (u"update tabprodutos set DESCRICAO = '"_s + s + u"';"_s).toUtf8());
        }
        atu.logAtualizacao(u"Início do teste."_s, 0);
        atu.cdsBanco.recria();
        atu.cdsBanco.append({u"teste_fotos"_s, 1, {}});
        atu.cdsVerArquivos.recria();
        atu.cdsVerArquivos.append({3250000, u"a325.sql"_s, 10, u"P"_s});
        atu.cdsVerArquivos.append({3240000, u"v324.sql"_s, 10, u"P"_s});
        atu.cdsVerArquivos.append({3250000, u"b325.sql"_s, 10, u"P"_s});
        atu.gTotalScriptsAtualizacao = 3;
        QString erro;
        const bool ok = atu.atualizaScriptsSQLNortavo(erro);
        for (const QString& s : scripts) QFile::remove(a.host(u"C:\\Nortavo\\dwd\\"_s + s));
        QVERIFY2(ok, qPrintable(erro));

        QStringList passos;
        for (const QString& l : linhasDoLog(a)) {
            if (l.startsWith(u"Atualizando o banco"_s) || l.startsWith(u"Executando scripts"_s) ||
                l.startsWith(u"executado script"_s)) {
                passos << l;
            }
        }
        const QString fotos = u"Executando scripts e processos de conversão de fotos."_s;
        const QString fim =
            u"executado script e processo de conversão de 1 fotos de produtos no banco teste_fotos"_s;
        QCOMPARE(
            passos,
            (QStringList{u"Atualizando o banco de dados \"teste_fotos\" para a versão v324.sql"_s,
                         u"Atualizando o banco de dados \"teste_fotos\" para a versão a325.sql"_s,
                         fotos, fim,
                         u"Atualizando o banco de dados \"teste_fotos\" para a versão b325.sql"_s,
                         fotos, fim}));
        // The second pass stores the picture again, which the table refuses.
        const auto entradas = entradasDoTablog(dm);
        QCOMPARE(entradas.size(), size_t(2));
        QCOMPARE(entradas[0].acao, u"Gravar"_s);
        QCOMPARE(entradas[1].acao, u"Cancelar"_s);
        QCOMPARE(blob(dm, u"select DESCRICAO as B from tabprodutos"_s), QByteArray("b325.sql"));
    }
};

QTEST_MAIN(TstConversaoImagens)
#include "tst_conversao_imagens.moc"
