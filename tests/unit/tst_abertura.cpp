// What the window does when it is shown: the name check, the leftovers of a
// self-replacement, the working folders, the first log lines and the timer.
#include <QtTest>

#include "ambiente.h"
#include "engine/abertura.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

namespace {

QStringList linhasDoLog(const Ambiente& a) {
    const QString texto = QString::fromLatin1(
        a.le(u"C:\\Nortavo\\logs\\atualizador\\"_s + a.modulos->dmAtualizador->gArqLog));
    QStringList linhas;
    for (const auto& l : texto.split(u"\r\n"_s, Qt::SkipEmptyParts)) linhas << l.mid(20);
    return linhas;
}

const QStringList kSobras{u"Renovix.exe"_s, u"Atualizador_deletar.exe"_s, u"Renovix_deletar.exe"_s,
                          u"Renovix.zip"_s, u"credix_invalida.dll"_s};

}  // namespace

class TstAbertura : public QObject {
    Q_OBJECT

private slots:
    void caminhoErradoTerminaSemVerificar_data() {
        QTest::addColumn<QString>("caminho");
        QTest::newRow("outro nome") << u"C:\\Nortavo\\Atualizador2.exe"_s;
        QTest::newRow("outra pasta") << u"C:\\Nortavo\\bin\\Atualizador.exe"_s;
        QTest::newRow("fora da máquina") << u"Z:\\home\\usuario\\Atualizador.exe"_s;
    }
    void caminhoErradoTerminaSemVerificar() {
        QFETCH(QString, caminho);
        Ambiente::Opcoes o;
        o.caminhoPrograma = caminho;
        Ambiente a(o);
        QVERIFY(!preparaAbertura(*a.modulos));
        QCOMPARE(a.janela.mensagens.size(), size_t(1));
        QCOMPARE(
            a.janela.mensagens[0].texto,
            u"O nome do executável não pode ser diferente de \"Atualizador\" e só pode ser executado dentro do diretório \"c:\\nortavo\"."_s);
        QCOMPARE(a.janela.mensagens[0].titulo, u"Atenção"_s);
        QCOMPARE(linhasDoLog(a).size(), 2);
        for (const char16_t* pasta : {u"backup", u"consultas", u"dwd"}) {
            QVERIFY(!a.existe(u"C:\\Nortavo\\"_s + QString::fromUtf16(pasta)));
        }
        QVERIFY(!a.modulos->dmAtualizador->tmrVerificando.isActive());
    }

    void caminhoEmMaiusculasPassa() {
        Ambiente::Opcoes o;
        o.caminhoPrograma = u"C:\\NORTAVO\\ATUALIZADOR.EXE"_s;
        Ambiente a(o);
        QVERIFY(preparaAbertura(*a.modulos));
        QVERIFY(a.janela.mensagens.empty());
    }

    void preparacaoCompleta() {
        Ambiente a;
        for (const auto& sobra : kSobras.mid(1)) a.escreve(u"C:\\Nortavo\\"_s + sobra, "x");
        a.modulos->dmAtualizador->gDetalhes = u"anterior"_s;
        a.modulos->dmAtualizador->gTotalArquivosDownload = 7;
        QVERIFY(preparaAbertura(*a.modulos));

        for (const auto& sobra : kSobras) QVERIFY(!a.existe(u"C:\\Nortavo\\"_s + sobra));
        for (const char16_t* pasta : {u"backup", u"consultas", u"dwd"}) {
            QVERIFY(QFileInfo(a.host(u"C:\\Nortavo\\"_s + QString::fromUtf16(pasta))).isDir());
        }
        const QStringList log = linhasDoLog(a);
        QCOMPARE(log.size(), 12);
        QCOMPARE(log[0], u"Iniciando o atualizador."_s);
        QCOMPARE(log[2], u"Parametrizando abertura do atualizador."_s);
        QCOMPARE(
            log[4],
            u"Verificando se existe o executável \"c:\\nortavo\\Atualizador_deletar.exe\", se existir tenta excluir."_s);
        QCOMPARE(
            log[10],
            u"Verificando se não existe o diretório \"c:\\nortavo\\dwd\", se não existir tenta criar."_s);
        QCOMPARE(log[11], u"Iniciando as verificações dos requisitos para a atualização."_s);

        auto& j = a.janela;
        QVERIFY(j.titulo.startsWith(u"Atualização de Sistema - v"_s));
        QCOMPARE(j.visiveis[u"lblNovaVersao"_s], false);
        QCOMPARE(j.visiveis[u"lblVersaoAtual"_s], false);
        QCOMPARE(j.visiveis[u"pnlProcessado"_s], false);
        QCOMPARE(j.textos[u"lblAtuScript"_s], QString());
        for (const char16_t* n : {u"ntbClient", u"ntbStatus", u"ntbBottom"}) {
            QCOMPARE(j.paginas[QString::fromUtf16(n)], u"pageVazia"_s);
        }
        QCOMPARE(a.modulos->dmAtualizador->gDetalhes, QString());
        QCOMPARE(a.modulos->dmAtualizador->gTotalArquivosDownload, 0);

        // The verification runs once, from the timer.
        QVERIFY(a.modulos->dmAtualizador->tmrVerificando.isActive());
        QTRY_VERIFY(!a.modulos->dmAtualizador->tmrVerificando.isActive());
        QVERIFY(!j.ocupada);
    }

    void sobraQueNaoSePodeExcluirNaoImpede() {
        Ambiente a;
        a.escreve(u"C:\\Nortavo\\Renovix.zip"_s, "x");
        QFile::setPermissions(a.host(u"C:\\Nortavo\\Renovix.zip"_s), QFileDevice::ReadOwner);
        QVERIFY(preparaAbertura(*a.modulos));
        QVERIFY(a.existe(u"C:\\Nortavo\\Renovix.zip"_s));
        QVERIFY(a.existe(u"C:\\Nortavo\\dwd"_s));
    }
};

QTEST_GUILESS_MAIN(TstAbertura)
#include "tst_abertura.moc"
