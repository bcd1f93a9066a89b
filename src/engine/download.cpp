#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "common/caminhos.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

namespace {

// Texts an administrator can act on, for the failures a download meets.
QString textoDoErro(QNetworkReply& resposta, const QUrl& url) {
    const int status = resposta.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) {
        const QString razao = QString::fromLatin1(
            resposta.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        return u"O servidor respondeu \"HTTP/1.1 %1 %2\" ao pedido de \"%3\"."_s.arg(status).arg(
            razao, url.toString());
    }
    switch (resposta.error()) {
        case QNetworkReply::ConnectionRefusedError:
            return u"O servidor \"%1\" recusou a conexão."_s.arg(url.host());
        case QNetworkReply::HostNotFoundError:
            return u"O servidor \"%1\" não foi encontrado."_s.arg(url.host());
        case QNetworkReply::RemoteHostClosedError:
            return u"A conexão com o servidor \"%1\" foi encerrada antes do fim do arquivo."_s.arg(
                url.host());
        default:
            return resposta.errorString();
    }
}

}  // namespace

bool TdmAtualizador::baixarArquivo(const QString& AArquivo, QString& AExceptionMessage,
                                   int ADeOndeBaixar) {
    logAtualizacao(u"Iniciando o download do arquivo \"%1\"."_s.arg(AArquivo), 1);
    setLabelSituacao(u"Download: %1"_s.arg(AArquivo));
    // The name comes from the vendor's manifests: it must name a file of dwd.
    if (!nomeDeArquivoSimples(AArquivo)) {
        AExceptionMessage = u"O nome de arquivo \"%1\" é inválido para download."_s.arg(AArquivo);
        logAtualizacao(AExceptionMessage, 1);
        return false;
    }
    const QString local = pastaBase() + u"\\dwd\\"_s + AArquivo;
    logAtualizacao(
        u"Verificando se existe o arquivo \"%1\", se existir tenta excluir."_s.arg(AArquivo), 1);
    if (m_.plataforma.files.fileExists(paraStd(local)))
        m_.plataforma.files.deleteFile(paraStd(local));

    const QString pasta = ADeOndeBaixar == 0 ? u"/Nortavo/upd/"_s : u"/nortdownloads/"_s;
    QString base = m_.configuracao.urlDownload();
    while (base.endsWith(u'/')) base.chop(1);
    const QString endereco = base + pasta + AArquivo;
    logAtualizacao(
        u"Acessando o arquivo pelo endereço: \"%1\" para fazer o download."_s.arg(endereco), 1);

    // Creating the file is outside the guarded transfer: its failure reaches the caller.
    QFile arquivo(caminhoHost(m_.plataforma.machine, local));
    if (arquivo.fileName().isEmpty() || !arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw EErro(u"Não foi possível criar o arquivo \"%1\"."_s.arg(local));
    }

    const QUrl url(endereco);
    QNetworkRequest pedido(url);
    pedido.setRawHeader("Accept",
                        "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    pedido.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::ManualRedirectPolicy);
    pedido.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* resposta = IdHTTP1.get(pedido);
    // The body goes to the file as it arrives: memory stays small whatever the size.
    resposta->setReadBufferSize(2 << 20);

    QEventLoop espera;
    QTimer parado;
    parado.setSingleShot(true);
    const int limite = m_.configuracao.tempoLimiteDownload();
    parado.setInterval(limite * 1000);
    bool esgotado = false, iniciado = false, falhaGravacao = false;
    qint64 recebidos = 0;
    const auto comeca = [&] {
        if (iniciado) return;
        iniciado = true;
        IdHTTP1WorkBegin(resposta->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    };
    QObject::connect(resposta, &QNetworkReply::metaDataChanged, &espera, comeca);
    // The window is told of the progress at most every 50 ms: repainting for
    // every network packet would cost more than the transfer itself.
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    QElapsedTimer desdeAviso;
    desdeAviso.start();
    QObject::connect(resposta, &QNetworkReply::readyRead, &espera, [&] {
        comeca();
        qint64 lidos = 0;
        while ((lidos = resposta->read(bloco.data(), bloco.size())) > 0) {
            if (arquivo.write(bloco.constData(), lidos) != lidos) {
                falhaGravacao = true;
                resposta->abort();
                return;
            }
            recebidos += lidos;
        }
        parado.start();
        if (desdeAviso.elapsed() >= 50) {
            desdeAviso.restart();
            IdHTTP1Work(recebidos);
        }
    });
    QObject::connect(&parado, &QTimer::timeout, &espera, [&] {
        esgotado = true;
        resposta->abort();
    });
    QObject::connect(resposta, &QNetworkReply::finished, &espera, &QEventLoop::quit);
    parado.start();
    if (!resposta->isFinished()) espera.exec(QEventLoop::ExcludeUserInputEvents);
    parado.stop();
    if (resposta->error() == QNetworkReply::NoError && resposta->bytesAvailable() > 0) {
        const QByteArray resto = resposta->readAll();
        falhaGravacao = arquivo.write(resto) != resto.size();
        recebidos += resto.size();
    }
    if (iniciado) {
        IdHTTP1Work(recebidos);
        IdHTTP1WorkEnd();
    }

    const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 anunciado = resposta->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    QString erro;
    if (esgotado) {
        erro =
            u"O servidor parou de enviar o arquivo \"%1\" por %2 segundos; o download foi interrompido."_s
                .arg(AArquivo)
                .arg(limite);
    } else if (falhaGravacao) {
        erro = u"Não foi possível gravar o arquivo \"%1\"."_s.arg(local);
    } else if (resposta->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        erro = textoDoErro(*resposta, url);
    } else if (anunciado > 0 && recebidos != anunciado) {
        erro = u"A conexão com o servidor \"%1\" foi encerrada antes do fim do arquivo."_s.arg(
            url.host());
    }
    resposta->deleteLater();
    arquivo.close();
    if (!erro.isEmpty()) {
        logAtualizacao(erro, 1);
        AExceptionMessage = erro;
        return false;
    }
    return true;
}
