#include <QElapsedTimer>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/caminhos.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "transfer/cliente_http.h"
#include "engine/dm_atualizador.h"
#include "engine/registro_falha.h"
#include "common/falhas_arquivo.h"
#include "platform/files.h"
#include "platform/in_use.h"

namespace {

// Texts an administrator can act on, for the failures a download meets.
QString textoDoErro(const TClienteHttp::Resultado& r, const QUrl& url) {
    using D = TClienteHttp::Desfecho;
    switch (r.desfecho) {
        case D::Concluido:
            return u"O servidor respondeu \"%1 %2 %3\" ao pedido de \"%4\"."_s.arg(
                QString::fromLatin1(r.cabecalho.versao), QString::number(r.cabecalho.status),
                QString::fromLatin1(r.cabecalho.razao), url.toString());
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
        default:
            return u"Falha de rede ao acessar \"%1\": %2."_s.arg(url.toString(), r.detalhe);
    }
}

// Why the local file could not be created: what the file system shows, or
// else what the C library said.
TMotivo motivoDaCriacao(const std::filesystem::path& arquivo, int codigoErrno) {
    std::error_code ec;
    if (!std::filesystem::is_directory(arquivo.parent_path(), ec)) {
        return motivoDoSistema(std::make_error_code(std::errc::not_a_directory));
    }
    if (plat::isReadOnlyFile(arquivo)) return motivoSomenteLeitura();
    if (plat::fileInUse(arquivo)) return motivoEmUso();
    return motivoDoSistema(codigoErrno);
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

    // Creating the file is outside the guarded transfer: its failure reaches
    // the caller. A stale read-only copy that the deletion above refused is
    // such a failure too, also for an account that could write over it.
    const auto host = m_.plataforma.machine.hostPath(paraStd(local));
    if (!host) throw EErro(u"O caminho \"%1\" é inválido."_s.arg(local));
    std::FILE* aberto =
        plat::isReadOnlyFile(*host) ? nullptr : std::fopen(host->string().c_str(), "wb");
    if (!aberto) {
        const TMotivo m = motivoDaCriacao(*host, errno);
        const TFalha falha{u"Não foi possível criar o arquivo \"%1\": %2."_s.arg(local, m.texto),
                           m.original};
        logAtualizacao(linhaDeLog(falha), 1);
        throw EErro(falha.texto);
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(aberto, &std::fclose);
    // Unbuffered: a full disk shows at the write that meets it, with its cause.
    std::setvbuf(arquivo.get(), nullptr, _IONBF, 0);

    const QUrl url(endereco);
    const int limite = m_.configuracao.tempoLimiteDownload();
    bool iniciado = false;
    std::optional<TMotivo> falhaGravacao;
    qint64 recebidos = 0;
    // The window is told of the progress at most every 50 ms: repainting for
    // every network packet would cost more than the transfer itself.
    QElapsedTimer desdeAviso;
    desdeAviso.start();
    const auto resultado = IdHTTP1.get(
        url, limite,
        [&](const TClienteHttp::Cabecalho& c) {
            iniciado = true;
            IdHTTP1WorkBegin(std::max<qint64>(c.tamanho, 0));
        },
        [&](const char* dados, qint64 tamanho) {
            if (std::fwrite(dados, 1, static_cast<size_t>(tamanho), arquivo.get()) !=
                static_cast<size_t>(tamanho)) {
                falhaGravacao = motivoDoSistema(errno);
                return false;
            }
            recebidos += tamanho;
            if (desdeAviso.elapsed() >= 50) {
                desdeAviso.restart();
                IdHTTP1Work(recebidos);
            }
            return true;
        });
    if (iniciado) {
        IdHTTP1Work(recebidos);
        IdHTTP1WorkEnd();
    }
    // The data is on disk only once the file is flushed and closed without error.
    if (std::fflush(arquivo.get()) != 0 && !falhaGravacao) falhaGravacao = motivoDoSistema(errno);
    if (std::fclose(arquivo.release()) != 0 && !falhaGravacao) {
        falhaGravacao = motivoDoSistema(errno);
    }

    using D = TClienteHttp::Desfecho;
    const auto& cabecalho = resultado.cabecalho;
    TFalha erro;
    if (falhaGravacao) {
        erro = {u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(local, falhaGravacao->texto),
                falhaGravacao->original};
    } else if (resultado.desfecho == D::Parado) {
        erro =
            u"O servidor parou de enviar o arquivo \"%1\" por %2 segundos; o download foi interrompido."_s
                .arg(AArquivo)
                .arg(limite);
    } else if (resultado.desfecho != D::Concluido || !cabecalho.sucesso()) {
        erro = {textoDoErro(resultado, url), resultado.original};
    } else if (cabecalho.tamanho >= 0 && recebidos != cabecalho.tamanho) {
        erro = u"A conexão com o servidor \"%1\" foi encerrada antes do fim do arquivo."_s.arg(
            url.host());
    }
    if (erro.ocorreu()) return registraFalha(*this, erro, AExceptionMessage);
    return true;
}
