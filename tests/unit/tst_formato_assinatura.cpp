// The signature file, the key setting and the streaming hash as the
// updater reads them, on libsodium's real Ed25519: every form that is not
// exactly the vendor's is refused, and refused for the right reason (an
// unreadable file is never taken for a bad signature of a known key, nor the
// other way round).
#include <QtTest>

#include "transfer/assinatura.h"
#include "transfer/sha256.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TResultadoAssinatura)

namespace {

const QByteArray kConteudo = "<?xml version=\"1.0\"?>\n<ATUALIZADOR><Versao>9.9</Versao>\n";

// The three fields of a signature file, to rebuild it changed.
QList<QByteArray> campos(const QByteArray& sig) {
    return sig.trimmed().split(' ');
}

}  // namespace

class TstFormatoAssinatura : public QObject {
    Q_OBJECT

    TParDeChaves fornecedor = novoParDeChaves();
    TParDeChaves outro = novoParDeChaves();

    std::vector<TChavePublica> confiaveis() const {
        return {{fornecedor.publica, idDaChave(fornecedor.publica)}};
    }

private slots:
    void assinatura_data() {
        QTest::addColumn<QByteArray>("sig");
        QTest::addColumn<TResultadoAssinatura>("esperado");
        QTest::addColumn<bool>("idLido");  // the key id was read from the file
        const QByteArray valida = arquivoDeAssinatura(kConteudo, fornecedor.secreta);
        const QList<QByteArray> c = campos(valida);
        const auto junta = [](const QList<QByteArray>& l) { return l.join(' ') + '\n'; };
        using R = TResultadoAssinatura;

        QTest::newRow("válida") << valida << R::Valida << true;
        QTest::newRow("válida com CRLF") << valida.trimmed() + "\r\n" << R::Valida << true;
        QTest::newRow("válida sem fim de linha") << valida.trimmed() << R::Valida << true;
        QTest::newRow("duas linhas") << valida + "\n" << R::Ilegivel << false;
        QTest::newRow("espaço a mais") << valida.trimmed().replace(' ', "  ") + "\n"
                                       << R::Ilegivel << false;
        QTest::newRow("espaço no fim") << valida.trimmed() + " \n" << R::Ilegivel << false;
        QTest::newRow("outro formato")
            << junta({"nortavo-ed448", c[1], c[2]}) << R::Ilegivel << false;
        QTest::newRow("id em maiúsculas")
            << junta({c[0], c[1].toUpper(), c[2]})
            << (c[1] == c[1].toUpper() ? R::Valida : R::Ilegivel) << (c[1] == c[1].toUpper());
        QTest::newRow("id curto") << junta({c[0], c[1].left(15), c[2]}) << R::Ilegivel << false;
        QTest::newRow("base64 sem preenchimento")
            << junta({c[0], c[1], QByteArray(c[2]).replace('=', "")}) << R::Ilegivel << false;
        QTest::newRow("base64 de 63 bytes")
            << junta({c[0], c[1], QByteArray::fromBase64(c[2]).left(63).toBase64()}) << R::Ilegivel
            << false;
        QTest::newRow("NUL no meio") << QByteArray(valida).insert(20, '\0') << R::Ilegivel << false;
        QTest::newRow("maior que o limite")
            << valida.trimmed() + QByteArray(kTamanhoMaximoAssinatura, ' ') << R::Ilegivel << false;
        QTest::newRow("vazia") << QByteArray() << R::Ilegivel << false;

        // Well formed, and not the vendor's signature of these bytes.
        QByteArray trocada = QByteArray::fromBase64(c[2]);
        trocada[10] = char(trocada[10] ^ 0x01);
        QTest::newRow("um bit da assinatura trocado")
            << junta({c[0], c[1], trocada.toBase64()}) << R::Invalida << true;
        QTest::newRow("assinatura de outro conteúdo")
            << arquivoDeAssinatura(kConteudo + " ", fornecedor.secreta) << R::Invalida << true;
        const QByteArray deOutro = arquivoDeAssinatura(kConteudo, outro.secreta);
        QTest::newRow("chave desconhecida") << deOutro << R::ChaveDesconhecida << true;
        // Another key's signature under the trusted key's id.
        QTest::newRow("id do fornecedor, assinatura de outra chave")
            << junta({c[0], c[1], campos(deOutro)[2]}) << R::Invalida << true;
    }
    void assinatura() {
        QFETCH(QByteArray, sig);
        QFETCH(TResultadoAssinatura, esperado);
        QFETCH(bool, idLido);
        QString id;
        QCOMPARE(verificaAssinatura(kConteudo, sig, confiaveis(), id), esperado);
        QCOMPARE(!id.isEmpty(), idLido);
        // Whatever was refused, the administrator reads the file's name.
        if (esperado != TResultadoAssinatura::Valida) {
            QVERIFY(textoDaAssinatura(esperado, u"atualizador.xml"_s, id)
                        .contains(u"\"atualizador.xml"_s));
        }
    }

    // The setting: every item must be a key, or none is used.
    void chavesPublicas_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<int>("chaves");  // -1: refused
        const QString k1 = QString::fromLatin1(fornecedor.publica.toBase64());
        const QString k2 = QString::fromLatin1(outro.publica.toBase64());
        QTest::newRow("uma") << k1 << 1;
        QTest::newRow("duas com espaços") << u"  %1 ,\t%2 "_s.arg(k1, k2) << 2;
        QTest::newRow("vazia") << QString() << -1;
        QTest::newRow("vírgula no fim") << k1 + u","_s << -1;
        QTest::newRow("ponto e vírgula") << k1 + u";"_s + k2 << -1;
        QTest::newRow("31 bytes") << QString::fromLatin1(fornecedor.publica.left(31).toBase64())
                                  << -1;
        QTest::newRow("33 bytes") << QString::fromLatin1((fornecedor.publica + 'x').toBase64())
                                  << -1;
        QTest::newRow("sem preenchimento") << QString(k1).remove(u'=') << -1;
        QTest::newRow("letra acentuada") << k1.left(43).append(u'é') << -1;
    }
    void chavesPublicas() {
        QFETCH(QString, texto);
        QFETCH(int, chaves);
        std::vector<TChavePublica> lidas{{"antiga", u"x"_s}};
        QString erro;
        const bool ok = leChavesPublicas(texto, lidas, erro);
        QCOMPARE(ok, chaves >= 0);
        QCOMPARE(int(lidas.size()), std::max(chaves, 0));
        QCOMPARE(erro.contains(u"ChavesPublicas"_s), !ok);
    }

    // A download hashed in the pieces the network gives is hashed as a whole.
    void sha256EmPedacos() {
        TSha256 abc;
        abc.acrescenta("a", 1);
        abc.acrescenta("", 0);
        abc.acrescenta("bc", 2);
        QCOMPARE(abc.resultado().toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QByteArray dados(3 << 20, '\0');
        for (qsizetype i = 0; i < dados.size(); ++i) dados[i] = char((i * 7919) >> 3);
        TSha256 h;
        for (qsizetype i = 0, passo = 1; i < dados.size(); i += passo, passo = passo * 3 % 65521) {
            h.acrescenta(dados.constData() + i, std::min(passo, dados.size() - i));
        }
        QCOMPARE(h.resultado(), sha256(dados));
        QCOMPARE(sha256(dados), QCryptographicHash::hash(dados, QCryptographicHash::Sha256));
    }
};

QTEST_GUILESS_MAIN(TstFormatoAssinatura)
#include "tst_formato_assinatura.moc"
