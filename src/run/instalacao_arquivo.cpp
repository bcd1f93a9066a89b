// One file of the deployment put in place without ever leaving the
// installation with a half-written file or without its previous copy.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/caminhos.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/unicode_path.h"
#include "run/copia_arquivos.h"
#include "run/troca_arquivo.h"

namespace fs = std::filesystem;

namespace {

// Names beside the target for the new file while it is copied, once it is
// whole, and for the installed file while the new one takes its place
// (run/troca_arquivo.h).
fs::path aoLado(const fs::path& alvo, const char* sufixo) {
    fs::path p = alvo;
    p += sufixo;
    return p;
}

// A cause told by looking at the files, not by an error the system gave.
TMotivo motivo(std::errc codigo) {
    TMotivo m = motivoDoSistema(std::make_error_code(codigo));
    m.original.clear();
    return m;
}

using TArquivoC = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The whole file copied, with the system's error when it could not be: the
// library's copy_file reports a full disk as a mere input/output error.
std::error_code copiaConteudo(const fs::path& de, const fs::path& para) {
    const auto erro = [] { return std::error_code(errno, std::generic_category()); };
    TArquivoC origem(plat::openFile(de, "rb"), &std::fclose);
    if (!origem) return erro();
    TArquivoC destino(plat::openFile(para, "wb"), &std::fclose);
    if (!destino) return erro();
    std::vector<char> bloco(256 * 1024);
    for (;;) {
        const size_t lidos = std::fread(bloco.data(), 1, bloco.size(), origem.get());
        if (lidos == 0) {
            if (std::ferror(origem.get())) return erro();
            break;
        }
        if (std::fwrite(bloco.data(), 1, lidos, destino.get()) != lidos) return erro();
    }
    // Buffered data reaches the disk here: a full disk may show only now.
    if (std::fflush(destino.get()) != 0) return erro();
    if (std::fclose(destino.release()) != 0) return erro();
    std::error_code ec;
    fs::permissions(para, fs::status(de, ec).permissions(), ec);
    return {};
}

}  // namespace

TResultadoInstalacao instalaArquivo(TdmAtualizador& AAtu, TModulos& AModulos,
                                    const QString& AOrigem, const QString& ADestino,
                                    bool ASubstitui, const TAoPassoTroca& AAoPasso) {
    const auto& maquina = AModulos.plataforma.machine;
    TResultadoInstalacao r;
    const auto origem = maquina.hostPath(paraStd(AOrigem));
    const auto destino = maquina.hostPath(paraStd(ADestino));
    if (!origem || !destino) {
        r.motivo = motivo(std::errc::invalid_argument);
        return r;
    }
    std::error_code ec;
    const auto estado = fs::symlink_status(*destino, ec);
    const bool existe = fs::exists(estado);
    if (existe && !ASubstitui) {
        r.instalado = true;
        return r;
    }
    if (!fs::is_regular_file(*origem, ec)) {
        r.motivo = motivo(std::errc::no_such_file_or_directory);
        r.motivo.texto = u"o arquivo novo não foi encontrado em \"%1\""_s.arg(AOrigem);
        return r;
    }
    if (fs::is_directory(estado)) {
        r.motivo = motivo(std::errc::is_a_directory);
        return r;
    }
    // Windows refuses to write over a read-only file: the administrator
    // set it so, and is told.
    if (existe && plat::isReadOnlyFile(*destino)) {
        r.motivo = motivoSomenteLeitura();
        return r;
    }
    if (!fs::is_directory(destino->parent_path(), ec)) {
        r.motivo = motivo(std::errc::not_a_directory);
        return r;
    }

    const auto passo = [&](TPassoTroca p) {
        if (AAoPasso) AAoPasso(p);
    };
    const fs::path copiando = aoLado(*destino, kSufixoCopiando);
    const fs::path novo = aoLado(*destino, kSufixoCompleto);
    fs::remove(copiando, ec);
    ec = copiaConteudo(*origem, copiando);
    if (!ec) {
        passo(TPassoTroca::CopiaGravada);
        // A copy left by an earlier cut swap that could not be finished.
        fs::remove(novo, ec);
        if (const int e = plat::moveDurably(copiando, novo)) {
            ec = std::error_code(e, std::generic_category());
        }
    }
    if (ec) {
        r.motivo = motivoDoSistema(ec);
        std::error_code ignorado;
        fs::remove(copiando, ignorado);
        return r;
    }
    // From here on a cut leaves a whole copy under a name that says so, and
    // the next start finishes the swap (run/troca_arquivo.h).
    passo(TPassoTroca::NovoCompleto);

    // The new file is whole: only now the installed one steps aside.
    bool guardado = false;
    fs::path substituido;
    if (existe) {
        guardado = AAtu.moveExecutavelAnterior(ADestino);
        if (!guardado) {
            std::error_code ignorado;
            if (plat::fileInUse(*destino)) {
                fs::remove(novo, ignorado);
                r.motivo = motivoEmUso();
                return r;
            }
            substituido = aoLado(*destino, kSufixoSubstituido);
            fs::remove(substituido, ignorado);
            if (plat::moveDurably(*destino, substituido) != 0) {
                fs::remove(novo, ignorado);
                r.motivo = motivo(std::errc::permission_denied);
                return r;
            }
        }
        passo(TPassoTroca::AnteriorFora);
    }
    if (plat::moveDurably(novo, *destino) == 0) {
        passo(TPassoTroca::NovoNoLugar);
        if (!substituido.empty()) fs::remove(substituido, ec);
        r.instalado = true;
        return r;
    }

    // Something took the name meanwhile: the previous copy goes back.
    fs::remove(novo, ec);
    r.motivo = motivo(std::errc::file_exists);
    const bool devolvido =
        guardado ? devolveExecutavelAnterior(AModulos, ADestino)
                 : substituido.empty() || plat::moveDurably(substituido, *destino) == 0;
    if (!devolvido) {
        r.anteriorFora = guardado ? executavelAnteriorGuardado(AModulos, ADestino)
                                  : deStd(maquina.windowsPathOf(substituido));
        AAtu.logAtualizacao(u"O arquivo anterior \"%1\" não pôde voltar para \"%2\"."_s.arg(
                                r.anteriorFora, ADestino),
                            1);
    }
    return r;
}

TMotivo motivoDaPasta(TModulos& AModulos, const QString& ADe, const QString& APara) {
    auto& arquivos = AModulos.plataforma.files;
    if (!arquivos.directoryExists(paraStd(ADe)) && !arquivos.fileExists(paraStd(ADe))) {
        TMotivo m = motivo(std::errc::no_such_file_or_directory);
        m.texto = u"o diretório novo não foi encontrado em \"%1\""_s.arg(ADe);
        return m;
    }
    if (arquivos.directoryExists(paraStd(APara)) || arquivos.fileExists(paraStd(APara))) {
        TMotivo m = motivo(std::errc::file_exists);
        m.texto = u"já existe \"%1\""_s.arg(APara);
        return m;
    }
    // Windows refuses to move a folder while a program holds one of its files.
    TMotivo m = motivo(std::errc::permission_denied);
    m.texto += u" (um arquivo do diretório pode estar aberto em outro programa)"_s;
    m.causa = TCausa::EmUso;
    return m;
}
