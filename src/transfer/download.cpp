#include "transfer/download.h"

#include <QElapsedTimer>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/unicode_path.h"
#include "transfer/sha256.h"

using namespace Qt::StringLiterals;

TResultadoDownload baixaParaArquivo(TClienteHttp& cliente, const QUrl& url,
                                    const std::filesystem::path& destino, int segundosSemDados,
                                    const TAndamentoDownload& andamento, qint64 limiteBytes) {
    TResultadoDownload r;
    errno = 0;
    std::FILE* aberto = plat::isReadOnlyFile(destino) ? nullptr : plat::openFile(destino, "wb");
    if (!aberto) {
        r.falha = TResultadoDownload::Falha::Criacao;
        r.codigoErrno = errno ? errno : EACCES;
        return r;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(aberto, &std::fclose);
    // Unbuffered: each block the client hands over is one write of the
    // system, and a full disk shows at the write that meets it, with its cause.
    std::setvbuf(arquivo.get(), nullptr, _IONBF, 0);

    bool iniciado = false;
    TSha256 hash;
    bool excedida = false;
    int falhaGravacao = 0;
    QElapsedTimer desdeAviso;
    desdeAviso.start();
    r.http = cliente.get(
        url, segundosSemDados,
        [&](const TClienteHttp::Cabecalho& c) {
            iniciado = true;
            if (andamento.inicio) andamento.inicio(std::max<qint64>(c.tamanho, 0));
        },
        [&](const char* dados, qint64 tamanho) {
            if (limiteBytes >= 0 && r.gravados + tamanho > limiteBytes) {
                excedida = true;
                return false;
            }
            if (std::fwrite(dados, 1, static_cast<size_t>(tamanho), arquivo.get()) !=
                static_cast<size_t>(tamanho)) {
                falhaGravacao = errno;
                return false;
            }
            hash.acrescenta(dados, tamanho);
            r.gravados += tamanho;
            if (desdeAviso.elapsed() >= kIntervaloAndamentoMs) {
                desdeAviso.restart();
                if (andamento.andamento) andamento.andamento(r.gravados);
            }
            return true;
        });
    if (iniciado) {
        if (andamento.andamento) andamento.andamento(r.gravados);
        if (andamento.fim) andamento.fim();
    }
    // The data is on disk only once the file is flushed and closed without error.
    if (std::fflush(arquivo.get()) != 0 && !falhaGravacao) falhaGravacao = errno;
    if (std::fclose(arquivo.release()) != 0 && !falhaGravacao) falhaGravacao = errno;

    r.sha256 = hash.resultado();
    using D = TClienteHttp::Desfecho;
    const auto& cabecalho = r.http.cabecalho;
    if (falhaGravacao) {
        r.falha = TResultadoDownload::Falha::Gravacao;
        r.codigoErrno = falhaGravacao;
    } else if (excedida) {
        r.falha = TResultadoDownload::Falha::Excedida;
    } else if (r.http.desfecho != D::Concluido || !cabecalho.sucesso()) {
        r.falha = TResultadoDownload::Falha::Transferencia;
    } else if (cabecalho.tamanho >= 0 && r.gravados != cabecalho.tamanho) {
        r.falha = TResultadoDownload::Falha::Incompleta;
    }
    return r;
}

QString textoDaTransferencia(const TResultadoDownload& r, const QUrl& url, const QString& arquivo,
                             int segundosSemDados) {
    using D = TClienteHttp::Desfecho;
    const auto& h = r.http;
    if (r.falha == TResultadoDownload::Falha::Incompleta) {
        return u"A conexão com o servidor \"%1\" foi encerrada antes do fim do arquivo."_s.arg(
            url.host());
    }
    switch (h.desfecho) {
        case D::Concluido:
            return u"O servidor respondeu \"%1 %2 %3\" ao pedido de \"%4\"."_s.arg(
                QString::fromLatin1(h.cabecalho.versao), QString::number(h.cabecalho.status),
                QString::fromLatin1(h.cabecalho.razao), url.toString());
        case D::Parado:
            return u"O servidor parou de enviar o arquivo \"%1\" por %2 segundos; o download foi interrompido."_s
                .arg(arquivo)
                .arg(segundosSemDados);
        case D::ConexaoRecusada:
            return u"O servidor \"%1\" recusou a conexão."_s.arg(url.host());
        case D::HostNaoEncontrado:
            return u"O servidor \"%1\" não foi encontrado."_s.arg(url.host());
        case D::ConexaoEncerrada:
            return u"A conexão com o servidor \"%1\" foi encerrada antes do fim do arquivo."_s.arg(
                url.host());
        case D::RespostaInvalida:
            return u"O servidor \"%1\" enviou uma resposta que não é HTTP ao pedido de \"%2\"."_s
                .arg(url.host(), url.toString());
        case D::CertificadoRecusado:
            return u"O certificado do servidor \"%1\" não é confiável: %2. O arquivo \"%3\" não foi pedido a ele."_s
                .arg(url.host(), h.detalhe, arquivo);
        case D::ConfiancaIndisponivel:
            return h.detalhe;
        default:
            return u"Falha de rede ao acessar \"%1\": %2."_s.arg(url.toString(), h.detalhe);
    }
}
