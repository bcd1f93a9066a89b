// credix.dll: five C functions that read credix.ini beside the library.
#include <QLibrary>
#include <QtTest>

#include "mundo.h"

using namespace Qt::StringLiterals;

// A private copy of the library and an ini written by the test share one temporary directory, so
// the values checked come from that ini and not from one lying in the build directory.
class TstCredix : public QObject {
    Q_OBJECT

private slots:
    void entregaOsValoresDoIniAoLado() {
        QTemporaryDir d;
        QVERIFY(QFile::copy(QStringLiteral(PASTA_BIN "/credix.dll"), d.path() + u"/credix.dll"_s));
        gravaArquivo(d.path() + u"/credix.ini"_s,
                     "[credix]\r\nnameDB=online\r\nuserNameDB=cliente\r\npassDB="
                     "s3gr3d0\r\nserverDB=127.0.0.1\r\nportDB=3307\r\n");
        QLibrary biblioteca(d.path() + u"/credix.dll"_s);
        QVERIFY2(biblioteca.load(), qPrintable(biblioteca.errorString()));
        using Funcao = int (*)(char*, int);
        const std::pair<const char*, const char*> esperados[] = {{"nameDB", "online"},
                                                                 {"userNameDB", "cliente"},
                                                                 {"passDB", "s3gr3d0"},
                                                                 {"serverDB", "127.0.0.1"},
                                                                 {"portDB", "3307"}};
        for (const auto& [nome, valor] : esperados) {
            // resolve gives null for a name the library does not export, so the check below must
            // come before the call.
            auto f = reinterpret_cast<Funcao>(biblioteca.resolve(nome));
            QVERIFY2(f, nome);
            char texto[64] = {};
            QCOMPARE(f(texto, sizeof texto), int(qstrlen(valor)));
            QCOMPARE(QByteArray(texto), QByteArray(valor));
        }
        // A buffer too small gets the start of the value and the full length.
        char curto[4] = {};
        QCOMPARE(reinterpret_cast<Funcao>(biblioteca.resolve("serverDB"))(curto, sizeof curto), 9);
        QCOMPARE(QByteArray(curto), QByteArray("127"));
        // Windows does not delete a loaded library, so it must be released before the temporary
        // directory is removed at the end of scope.
        biblioteca.unload();
    }
};

QTEST_GUILESS_MAIN(TstCredix)
#include "tst_credix.moc"
