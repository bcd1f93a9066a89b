// Packing of ZIP archives (Deflate, ZIP64) with progress per entry and for
// the whole job, and the progress handler shared with the unpacking. Files
// are streamed through libzip in chunks, so memory stays small whatever the
// size of the archive.
#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/caminhos.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "engine/registro_falha.h"
#include "common/falhas_arquivo.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBloco = 256 * 1024;

// One file being packed: libzip reads it through these callbacks when the
// archive is written, and every read reports the position reached.
struct FonteArquivo {
    TdmAtualizador* atualizador;
    fs::path caminho;
    QString nome;
    qint64 tamanho;
    time_t modificado;
    // Where a file that cannot be read is named: libzip's own text does not.
    TFalha* falha;
    QString caminhoWindows;
    std::FILE* arquivo = nullptr;
    qint64 posicao = 0;
    zip_error_t erro{};

    int falhou(int codigoZip) {
        const int codigoSistema = errno;
        zip_error_set(&erro, codigoZip, codigoSistema);
        if (!falha->ocorreu()) {
            const TMotivo m = motivoDoSistema(codigoSistema);
            *falha = {u"Não foi possível ler o arquivo \"%1\": %2."_s.arg(caminhoWindows, m.texto),
                      m.original};
        }
        return -1;
    }
};

zip_int64_t lerFonte(void* estado, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    auto* f = static_cast<FonteArquivo*>(estado);
    switch (comando) {
        case ZIP_SOURCE_OPEN:
            f->arquivo = std::fopen(f->caminho.c_str(), "rb");
            if (!f->arquivo) return f->falhou(ZIP_ER_OPEN);
            f->posicao = 0;
            f->atualizador->zipProgressEvent(f->nome, f->tamanho, 0);
            return 0;
        case ZIP_SOURCE_READ: {
            const size_t lidos = std::fread(dados, 1, tamanho, f->arquivo);
            if (lidos == 0 && std::ferror(f->arquivo)) return f->falhou(ZIP_ER_READ);
            f->posicao += static_cast<qint64>(lidos);
            if (lidos > 0) f->atualizador->zipProgressEvent(f->nome, f->tamanho, f->posicao);
            return static_cast<zip_int64_t>(lidos);
        }
        case ZIP_SOURCE_CLOSE:
            if (f->arquivo) std::fclose(f->arquivo);
            f->arquivo = nullptr;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(dados);
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(f->tamanho);
            st->mtime = f->modificado;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&f->erro, dados, tamanho);
        case ZIP_SOURCE_FREE:
            if (f->arquivo) std::fclose(f->arquivo);
            delete f;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&f->erro, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

struct Entrada {
    fs::path caminho;
    std::string nome;  // relative, with '/'
    bool pasta;
    qint64 tamanho;
    time_t modificado;
    unsigned modo;
};

// Unix permission bits travel in the entry's external attributes, so that a
// program packed here (or by Info-ZIP) can still be started once unpacked.
constexpr zip_uint8_t kSistemaUnix = ZIP_OPSYS_UNIX;

// Every file and empty folder below `raiz`, in path order. A folder that
// cannot be listed or an entry that vanishes meanwhile ends the walk with the
// text of the failure: an archive missing part of the folder is no backup.
TFalha listaArvore(const plat::Machine& maquina, const fs::path& raiz,
                   std::vector<Entrada>& saida) {
    const auto falha = [&](const fs::path& onde, const std::error_code& ec, bool pasta) -> TFalha {
        const TMotivo m = motivoDoSistema(ec);
        return {(pasta ? u"Não foi possível ler o diretório \"%1\": %2."_s
                       : u"Não foi possível ler o arquivo \"%1\": %2."_s)
                    .arg(deStd(maquina.windowsPathOf(onde)), m.texto),
                m.original};
    };
    std::vector<fs::directory_entry> itens;
    std::error_code ec;
    fs::recursive_directory_iterator it(raiz, ec);
    if (ec) return falha(raiz, ec, true);
    for (const fs::recursive_directory_iterator fim; it != fim;) {
        itens.push_back(*it);
        // Stepping enters the entry when it is a folder: a failure names it.
        const bool entra = it->is_directory(ec) && !ec;
        it.increment(ec);
        if (ec) return falha(itens.back().path(), ec, entra);
    }
    std::sort(itens.begin(), itens.end(), [](auto& a, auto& b) { return a.path() < b.path(); });
    for (const auto& e : itens) {
        const std::string nome = e.path().lexically_relative(raiz).generic_string();
        const auto estado = fs::status(e.path(), ec);
        if (ec) return falha(e.path(), ec, false);
        const bool pasta = fs::is_directory(estado);
        if (pasta) {
            const bool vazia = fs::is_empty(e.path(), ec);
            if (ec) return falha(e.path(), ec, true);
            if (!vazia) continue;  // implied by its files
        }
        const auto escrito = fs::last_write_time(e.path(), ec);
        if (ec) return falha(e.path(), ec, pasta);
        const qint64 tamanho = pasta ? 0 : static_cast<qint64>(fs::file_size(e.path(), ec));
        if (ec) return falha(e.path(), ec, false);
        const auto permissoes = static_cast<unsigned>(estado.permissions() & fs::perms::mask);
        saida.push_back(
            {e.path(), pasta ? nome + "/" : nome, pasta, tamanho,
             std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(escrito)),
             (pasta ? 0040000u : 0100000u) | permissoes});
    }
    return {};
}

}  // namespace

void TdmAtualizador::zipProgressEvent(const QString& AEntrada, qint64 ATamanhoEntrada,
                                      qint64 APosicao) {
    auto& janela = m_.frmPrincAtualizacao;
    const QString soNome = AEntrada.mid(AEntrada.lastIndexOf(u'/', AEntrada.size() - 2) + 1);
    setLabelSituacao(fZipAcao + u": "_s + soNome);
    janela.setPosicaoBarra(u"pgbProgresso"_s,
                           ATamanhoEntrada == 0 ? 0 : APosicao * 100 / ATamanhoEntrada);
    gZipFolderSizeUncompressed -= APosicao - gZipFileOldPosition;
    gZipFileOldPosition = APosicao == ATamanhoEntrada ? 0 : APosicao;
    janela.setPosicaoBarra(u"pgbProcessado"_s, gZipFolderSize == 0
                                                   ? 0
                                                   : (gZipFolderSize - gZipFolderSizeUncompressed) *
                                                         100 / gZipFolderSize);
    janela.processaMensagens();
}

bool TdmAtualizador::compactarPasta(const QString& ADirOrigem, const QString& ADirDestino,
                                    const QString& ADescAcao, QString& AExceptionMessage) {
    logAtualizacao(u"Compactando o diretório \"%1\" e salvando dentro do diretório \"%2\"."_s.arg(
                       ADirOrigem, ADirDestino),
                   1);
    auto& janela = m_.frmPrincAtualizacao;
    fZipAcao = ADescAcao;
    gZipFolderSize = retornaTamanhoPastaBytes(ADirOrigem);
    gZipFolderSizeUncompressed = gZipFolderSize;
    gZipFileOldPosition = 0;
    janela.configuraBarra(u"pgbProgresso"_s, 0, 100, 0);
    const bool painel = contaArquivosDiretorio(ADirOrigem) >= 2;
    if (painel) janela.configuraBarra(u"pgbProcessado"_s, 0, 100, 0);
    janela.setVisivel(u"pnlProcessado"_s, painel);

    const auto& maquina = m_.plataforma.machine;
    const TFalha falha = comFalhasDeArquivo(maquina, [&]() -> TFalha {
        const auto origem = maquina.hostPath(paraStd(ADirOrigem));
        const auto destino = maquina.hostPath(paraStd(ADirDestino));
        std::error_code ec;
        if (!origem || !fs::is_directory(*origem, ec)) {
            return u"O diretório \"%1\" não existe."_s.arg(ADirOrigem);
        }
        if (!destino) return u"O caminho \"%1\" é inválido."_s.arg(ADirDestino);
        std::vector<Entrada> entradas;
        if (TFalha f = listaArvore(maquina, *origem, entradas); f.ocorreu()) return f;
        fs::create_directories(destino->parent_path(), ec);
        int codigo = 0;
        zip_t* z = zip_open(destino->c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
        if (!z) {
            const TMotivo m = motivoZip(codigo);
            return {u"Não foi possível criar o arquivo \"%1\": %2."_s.arg(ADirDestino, m.texto),
                    m.original};
        }
        TFalha falhaLeitura;
        for (const auto& e : entradas) {
            zip_int64_t indice = -1;
            if (e.pasta) {
                indice = zip_dir_add(z, e.nome.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                auto* estado = new FonteArquivo{
                    this,         e.caminho,     QString::fromStdString(e.nome),         e.tamanho,
                    e.modificado, &falhaLeitura, deStd(maquina.windowsPathOf(e.caminho))};
                zip_source_t* fonte = zip_source_function(z, lerFonte, estado);
                if (!fonte) {
                    delete estado;
                } else if ((indice = zip_file_add(z, e.nome.c_str(), fonte,
                                                  ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)) < 0) {
                    zip_source_free(fonte);
                } else {
                    zip_set_file_compression(z, static_cast<zip_uint64_t>(indice), ZIP_CM_DEFLATE,
                                             6);
                }
            }
            if (indice < 0) {
                const TMotivo m = motivoZip(z);
                zip_discard(z);
                return {u"Não foi possível incluir \"%1\" no arquivo \"%2\": %3."_s.arg(
                            QString::fromStdString(e.nome), ADirDestino, m.texto),
                        m.original};
            }
            zip_file_set_mtime(z, static_cast<zip_uint64_t>(indice), e.modificado, 0);
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(indice), 0, kSistemaUnix,
                                             static_cast<zip_uint32_t>(e.modo) << 16);
        }
        // libzip writes beside the archive and replaces it only when all went well.
        if (zip_close(z) != 0) {
            if (falhaLeitura.ocorreu()) {
                zip_discard(z);
                return falhaLeitura;
            }
            const TMotivo m = motivoZip(z);
            zip_discard(z);
            return {u"Falha ao gravar o arquivo \"%1\": %2."_s.arg(ADirDestino, m.texto),
                    m.original};
        }
        // An empty folder gives an archive without entries, which libzip does not write.
        if (entradas.empty()) {
            QFile vazio(QString::fromStdString(destino->string()));
            static const char kFimVazio[22] = {'P', 'K', 5, 6};
            const bool gravado = vazio.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                                 vazio.write(kFimVazio, sizeof kFimVazio) == sizeof kFimVazio &&
                                 vazio.flush();
            vazio.close();
            if (!gravado || vazio.error() != QFileDevice::NoError) {
                vazio.remove();
                return u"Não foi possível criar o arquivo \"%1\"."_s.arg(ADirDestino);
            }
        }
        return {};
    });
    if (falha.ocorreu()) return registraFalha(*this, falha, AExceptionMessage);
    return concluiZip({}, AExceptionMessage);
}

bool TdmAtualizador::concluiZip(const QString& AFalha, QString& AExceptionMessage) {
    if (!AFalha.isEmpty()) {
        logAtualizacao(AFalha, 1);
        AExceptionMessage = AFalha;
        return false;
    }
    m_.frmPrincAtualizacao.setVisivel(u"pnlProcessado"_s, false);
    m_.frmPrincAtualizacao.processaMensagens();
    return true;
}

qint64 TdmAtualizador::contaArquivosZip(const QString& ADiretorioZip) {
    const auto origem = m_.plataforma.machine.hostPath(paraStd(ADiretorioZip));
    int codigo = 0;
    zip_t* z = origem ? zip_open(origem->c_str(), ZIP_RDONLY, &codigo) : nullptr;
    if (!z)
        throw EErro(u"O arquivo \"%1\" não pôde ser aberto como arquivo ZIP."_s.arg(ADiretorioZip));
    const zip_int64_t total = zip_get_num_entries(z, 0);
    zip_discard(z);
    return total;
}
