#include "common/falhas_arquivo.h"

#include <cerrno>

#include "platform/system_error.h"

namespace {

TCausa causaDoCodigo(std::uint32_t codigo) {
    switch (codigo) {
        case plat::kErrorDiskFull:
            return TCausa::DiscoCheio;
        case plat::kErrorSharingViolation:
            return TCausa::EmUso;
        case plat::kErrorAccessDenied:
        case plat::kErrorWriteProtect:
            return TCausa::AcessoNegado;
        case plat::kErrorAlreadyExists:
        case plat::kErrorFileExists:
            return TCausa::JaExiste;
        case plat::kErrorFileNotFound:
        case plat::kErrorPathNotFound:
            return TCausa::NaoEncontrado;
        default:
            return TCausa::Outra;
    }
}

// "Não há espaço suficiente no disco." as it reads after a colon.
QString aposDoisPontos(const QString& mensagem) {
    QString t = mensagem;
    if (t.endsWith(u'.')) t.chop(1);
    if (!t.isEmpty()) t[0] = t[0].toLower();
    return t;
}

QString originalDoSistema(const std::error_code& ec) {
    return u"errno %1: %2"_s.arg(ec.value()).arg(QString::fromLocal8Bit(ec.message()));
}

}  // namespace

QString mensagemDoWindows(std::uint32_t codigoWindows) {
    return QString::fromStdString(plat::systemMessage(codigoWindows));
}

TMotivo motivoDoSistema(const std::error_code& ec) {
    const std::uint32_t codigo = plat::systemCodeOf(ec);
    // No Windows message says these as plainly.
    if (ec == std::errc::is_a_directory) {
        return {u"já existe um diretório com esse nome"_s, originalDoSistema(ec), TCausa::JaExiste};
    }
    if (ec == std::errc::file_too_large) {
        return {u"o arquivo é grande demais para o disco"_s, originalDoSistema(ec),
                TCausa::DiscoCheio};
    }
    if (codigo != 0) {
        return {aposDoisPontos(mensagemDoWindows(codigo)), originalDoSistema(ec),
                causaDoCodigo(codigo)};
    }
    return {u"erro %1 do sistema"_s.arg(ec.value()), originalDoSistema(ec), TCausa::Outra};
}

TMotivo motivoDoSistema(int codigoErrno) {
    return motivoDoSistema(std::error_code(codigoErrno, std::generic_category()));
}

TMotivo motivoSomenteLeitura() {
    return {u"o arquivo é somente leitura"_s, {}, TCausa::SomenteLeitura};
}

TMotivo motivoEmUso() {
    return {aposDoisPontos(mensagemDoWindows(plat::kErrorSharingViolation)), {}, TCausa::EmUso};
}

TMotivo motivoDiscoCheio() {
    return {aposDoisPontos(mensagemDoWindows(plat::kErrorDiskFull)), {}, TCausa::DiscoCheio};
}

QString oQueFazer(TCausa causa) {
    switch (causa) {
        case TCausa::DiscoCheio:
            return u"Libere espaço no disco C: e inicie o atualizador novamente."_s;
        case TCausa::EmUso:
            return u"Feche os programas do sistema abertos neste computador e inicie o atualizador novamente."_s;
        case TCausa::SomenteLeitura:
            return u"Retire o atributo somente leitura do arquivo e inicie o atualizador novamente."_s;
        case TCausa::AcessoNegado:
            return u"Dê ao administrador permissão de alteração no arquivo e no diretório e inicie o atualizador novamente."_s;
        case TCausa::JaExiste:
            return u"Remova ou renomeie o que ocupa esse nome e inicie o atualizador novamente."_s;
        case TCausa::NaoEncontrado:
            return u"Execute a atualização novamente para baixar os arquivos outra vez."_s;
        case TCausa::Outra:
            break;
    }
    return u"Verifique o disco e inicie o atualizador novamente."_s;
}

QString linhaDeLog(const TFalha& falha) {
    if (falha.original.isEmpty()) return falha.texto;
    return falha.texto + u" (mensagem original: "_s + falha.original + u')';
}
