#include "mundo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QString kSenhaRoot = u"K71m58T42w93"_s;

}  // namespace

MundoDeTeste::MundoDeTeste(const QStringList& opcoes) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MAQUINA_BIN"_s, QStringLiteral(PASTA_BIN "/maquina"));
    p.setProcessEnvironment(env);
    p.start(u"bash"_s, QStringList{QStringLiteral(RAIZ_PROJETO "/scripts/world.sh"), u"create"_s,
                                   pasta_.path()} +
                           opcoes);
    ok_ = p.waitForFinished(120000) && p.exitCode() == 0;
    if (!ok_) erro_ = QString::fromUtf8(p.readAll());
}

MundoDeTeste::~MundoDeTeste() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MAQUINA_BIN"_s, QStringLiteral(PASTA_BIN "/maquina"));
    p.setProcessEnvironment(env);
    p.start(u"bash"_s,
            {QStringLiteral(RAIZ_PROJETO "/scripts/world.sh"), u"stop"_s, pasta_.path()});
    p.waitForFinished(60000);
}

bool MundoDeTeste::sql(const QString& comandos, const QString& banco) const {
    QProcess p;
    QStringList args{u"--no-defaults"_s, u"--socket="_s + raiz() + u"/run/mysql.sock"_s,
                     u"-uroot"_s};
    // root has the application password on a set-up server, none on a fresh one.
    for (const QString& senha : {kSenhaRoot, QString()}) {
        QStringList a = args;
        if (!senha.isEmpty()) a << u"-p"_s + senha;
        if (!banco.isEmpty()) a << banco;
        a << u"-e"_s << comandos;
        p.start(u"mariadb"_s, a);
        if (p.waitForFinished(30000) && p.exitCode() == 0) return true;
    }
    return false;
}

ServidorHttp::ServidorHttp(const QString& pasta, const QString& registro) {
    if (!registro.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"SERVIDOR_HTTP_REGISTRO"_s, registro);
        processo_.setProcessEnvironment(env);
    }
    processo_.start(u"python3"_s,
                    {QStringLiteral(RAIZ_PROJETO "/scripts/servidor_http.py"), pasta});
    if (processo_.waitForStarted(10000) && processo_.waitForReadyRead(10000)) {
        porta_ = processo_.readLine().trimmed().toInt();
    }
}

ServidorHttp::~ServidorHttp() {
    processo_.kill();
    processo_.waitForFinished(5000);
}

QString ServidorHttp::url(const QString& modo) const {
    return u"http://127.0.0.1:%1"_s.arg(porta_) + (modo.isEmpty() ? QString() : u'/' + modo);
}

void gravaArquivo(const QString& caminho, const QByteArray& conteudo) {
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(conteudo);
}
