#include "run/identificacao_instalacao.h"

#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include "common/caminhos.h"

namespace {

// An id is a UUID; anything else in the file is damage, not an id.
constexpr qint64 kTamanhoMaximo = 1024;

}  // namespace

QString arquivoIdentificacaoInstalacao() {
    return pastaBase() + u"\\instalacao.id"_s;
}

QString leIdentificacaoInstalacao(const plat::Machine& AMaquina, QString& AErro) {
    const QString host = caminhoHost(AMaquina, arquivoIdentificacaoInstalacao());
    QFile f(host);
    if (host.isEmpty() || !f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly)) {
        AErro = u"o arquivo \"%1\" não pode ser lido: %2"_s.arg(arquivoIdentificacaoInstalacao(),
                                                                f.errorString());
        return {};
    }
    const QString texto = QString::fromLatin1(f.read(kTamanhoMaximo)).trimmed();
    const QUuid id = QUuid::fromString(texto);
    if (id.isNull()) {
        AErro = u"o arquivo \"%1\" não contém uma identificação de instalação"_s.arg(
            arquivoIdentificacaoInstalacao());
        return {};
    }
    return id.toString(QUuid::WithoutBraces);
}

QString identificacaoInstalacao(const plat::Machine& AMaquina, QString& AAviso, QString& AErro) {
    QString defeito;
    if (QString id = leIdentificacaoInstalacao(AMaquina, defeito); !id.isEmpty()) return id;
    if (!defeito.isEmpty()) {
        AAviso =
            u"A identificação da instalação foi refeita porque %1; os backups feitos antes dela só são restaurados com a opção /outra-instalacao."_s
                .arg(defeito);
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString host = caminhoHost(AMaquina, arquivoIdentificacaoInstalacao());
    QSaveFile f(host);
    const QByteArray conteudo = id.toLatin1() + "\r\n";
    // Unbuffered, so a refused write shows here; commit() flushes the new
    // file before it takes the place of the old one.
    if (host.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        f.write(conteudo) != conteudo.size() || !f.commit()) {
        AErro = u"Não foi possível gravar a identificação da instalação em \"%1\": %2."_s.arg(
            arquivoIdentificacaoInstalacao(), f.errorString());
        return {};
    }
    return id;
}
