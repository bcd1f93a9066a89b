// Packing and unpacking of ZIP archives (Deflate, ZIP64) with progress per
// entry and for the whole job. Files are streamed through libzip in chunks,
// so memory stays small whatever the size of the archive.
#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/caminhos.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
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
    std::FILE* arquivo = nullptr;
    qint64 posicao = 0;
    zip_error_t erro{};
};

zip_int64_t lerFonte(void* estado, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    auto* f = static_cast<FonteArquivo*>(estado);
    switch (comando) {
        case ZIP_SOURCE_OPEN:
            f->arquivo = std::fopen(f->caminho.c_str(), "rb");
            if (!f->arquivo) {
                zip_error_set(&f->erro, ZIP_ER_OPEN, errno);
                return -1;
            }
            f->posicao = 0;
            f->atualizador->zipProgressEvent(f->nome, f->tamanho, 0);
            return 0;
        case ZIP_SOURCE_READ: {
            const size_t lidos = std::fread(dados, 1, tamanho, f->arquivo);
            if (lidos == 0 && std::ferror(f->arquivo)) {
                zip_error_set(&f->erro, ZIP_ER_READ, errno);
                return -1;
            }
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

QString textoZip(zip_error_t* erro) {
    return QString::fromLocal8Bit(zip_error_strerror(erro));
}

QString textoZip(zip_t* z) {
    return textoZip(zip_get_error(z));
}

// The text of the error code zip_open gives back.
QString textoZip(int codigo) {
    zip_error_t erro;
    zip_error_init_with_code(&erro, codigo);
    const QString texto = textoZip(&erro);
    zip_error_fini(&erro);
    return texto;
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

void listaArvore(const fs::path& raiz, std::vector<Entrada>& saida) {
    std::vector<fs::directory_entry> itens;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(raiz, ec)) itens.push_back(e);
    std::sort(itens.begin(), itens.end(), [](auto& a, auto& b) { return a.path() < b.path(); });
    for (const auto& e : itens) {
        const std::string nome = e.path().lexically_relative(raiz).generic_string();
        const bool pasta = e.is_directory(ec);
        if (pasta && !fs::is_empty(e.path(), ec)) continue;  // implied by its files
        const auto quando = std::chrono::file_clock::to_sys(e.last_write_time(ec));
        const auto permissoes = static_cast<unsigned>(e.status(ec).permissions() & fs::perms::mask);
        saida.push_back({e.path(), pasta ? nome + "/" : nome, pasta,
                         pasta ? 0 : static_cast<qint64>(e.file_size(ec)),
                         std::chrono::system_clock::to_time_t(quando),
                         (pasta ? 0040000u : 0100000u) | permissoes});
    }
}

// An entry's path inside the target folder, or empty when it would land
// outside it (absolute path, drive letter, ".." component).
std::optional<std::vector<std::string>> componentesSeguros(const std::string& nome) {
    if (nome.empty() || nome.front() == '/' || nome.front() == '\\') return std::nullopt;
    if (nome.size() >= 2 && nome[1] == ':') return std::nullopt;
    std::vector<std::string> partes;
    std::string atual;
    for (const char c : nome + "/") {
        if (c == '/' || c == '\\') {
            if (atual == "..") return std::nullopt;
            if (!atual.empty() && atual != ".") partes.push_back(atual);
            atual.clear();
        } else {
            if (c == ':') return std::nullopt;
            atual.push_back(c);
        }
    }
    return partes;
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

    const QString falha = [&]() -> QString {
        const auto origem = m_.plataforma.machine.hostPath(paraStd(ADirOrigem));
        const auto destino = m_.plataforma.machine.hostPath(paraStd(ADirDestino));
        std::error_code ec;
        if (!origem || !fs::is_directory(*origem, ec)) {
            return u"O diretório \"%1\" não existe."_s.arg(ADirOrigem);
        }
        if (!destino) return u"O caminho \"%1\" é inválido."_s.arg(ADirDestino);
        std::vector<Entrada> entradas;
        listaArvore(*origem, entradas);
        fs::create_directories(destino->parent_path(), ec);
        int codigo = 0;
        zip_t* z = zip_open(destino->c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
        if (!z) {
            return u"Não foi possível criar o arquivo \"%1\": %2"_s.arg(ADirDestino,
                                                                        textoZip(codigo));
        }
        for (const auto& e : entradas) {
            zip_int64_t indice = -1;
            if (e.pasta) {
                indice = zip_dir_add(z, e.nome.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                auto* estado = new FonteArquivo{this, e.caminho, QString::fromStdString(e.nome),
                                                e.tamanho, e.modificado};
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
                const QString texto = textoZip(z);
                zip_discard(z);
                return texto;
            }
            zip_file_set_mtime(z, static_cast<zip_uint64_t>(indice), e.modificado, 0);
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(indice), 0, kSistemaUnix,
                                             static_cast<zip_uint32_t>(e.modo) << 16);
        }
        if (zip_close(z) != 0) {
            const QString texto =
                u"Falha ao gravar o arquivo \"%1\": %2"_s.arg(ADirDestino, textoZip(z));
            zip_discard(z);
            return texto;
        }
        // An empty folder gives an archive without entries, which libzip does not write.
        if (entradas.empty()) {
            QFile vazio(QString::fromStdString(destino->string()));
            if (!vazio.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                return u"Não foi possível criar o arquivo \"%1\"."_s.arg(ADirDestino);
            }
            static const char kFimVazio[22] = {'P', 'K', 5, 6};
            vazio.write(kFimVazio, sizeof kFimVazio);
        }
        return {};
    }();
    return concluiZip(falha, AExceptionMessage);
}

bool TdmAtualizador::descompactarPasta(const QString& ADirOrigem, const QString& ADirDestino,
                                       const QString& ADescAcao, QString& AExceptionMessage) {
    logAtualizacao(u"Descompactando arquivo de \"%1\" para \"%2\"."_s.arg(ADirOrigem, ADirDestino),
                   1);
    auto& janela = m_.frmPrincAtualizacao;
    fZipAcao = ADescAcao;
    gZipFileOldPosition = 0;
    janela.configuraBarra(u"pgbProgresso"_s, 0, 100, 0);

    const QString falha = [&]() -> QString {
        const auto origem = m_.plataforma.machine.hostPath(paraStd(ADirOrigem));
        const auto destino = m_.plataforma.machine.hostPath(paraStd(ADirDestino));
        if (!origem || !destino)
            return u"O caminho \"%1\" é inválido."_s.arg(origem ? ADirDestino : ADirOrigem);
        int codigo = 0;
        zip_t* z = zip_open(origem->c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
        if (!z) {
            return u"O arquivo \"%1\" não pôde ser aberto como arquivo ZIP: %2"_s.arg(
                ADirOrigem, textoZip(codigo));
        }
        const std::unique_ptr<zip_t, decltype(&zip_discard)> guarda(z, &zip_discard);
        const zip_int64_t total = zip_get_num_entries(z, 0);
        struct Item {
            zip_uint64_t indice;
            std::vector<std::string> partes;
            bool pasta;
            qint64 tamanho;
            time_t modificado;
            QString nome;
            bool executavel;
        };
        std::vector<Item> itens;
        gZipFolderSize = 0;
        // Every name is checked before anything is written.
        for (zip_int64_t i = 0; i < total; ++i) {
            zip_stat_t st;
            if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) return textoZip(z);
            const std::string nome = st.name ? st.name : "";
            const auto partes = componentesSeguros(nome);
            if (!partes) {
                return u"O arquivo \"%1\" contém a entrada \"%2\", que sairia do diretório \"%3\"; nada foi descompactado."_s
                    .arg(ADirOrigem, QString::fromStdString(nome), ADirDestino);
            }
            const bool pasta = !nome.empty() && (nome.back() == '/' || nome.back() == '\\');
            const qint64 tamanho = pasta ? 0 : static_cast<qint64>(st.size);
            gZipFolderSize += tamanho;
            zip_uint8_t sistema = 0;
            zip_uint32_t atributos = 0;
            zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &sistema,
                                             &atributos);
            const bool executavel = sistema == kSistemaUnix && ((atributos >> 16) & 0111) != 0;
            itens.push_back({static_cast<zip_uint64_t>(i), *partes, pasta, tamanho,
                             (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0,
                             QString::fromStdString(nome), executavel});
        }
        gZipFolderSizeUncompressed = gZipFolderSize;
        const bool painel = total >= 2;
        if (painel) janela.configuraBarra(u"pgbProcessado"_s, 0, 100, 0);
        janela.setVisivel(u"pnlProcessado"_s, painel);

        std::vector<char> bloco(kBloco);
        plat::NoCaseResolver resolvedor;
        std::error_code ec;
        fs::create_directories(*destino, ec);
        for (const auto& item : itens) {
            const fs::path alvo = resolvedor.resolve(*destino, item.partes);
            if (item.pasta || item.partes.empty()) {
                fs::create_directories(alvo, ec);
                continue;
            }
            fs::create_directories(alvo.parent_path(), ec);
            if (plat::isReadOnlyFile(alvo)) {
                return u"O arquivo \"%1\" é somente leitura e não pode ser substituído."_s.arg(
                    deStd(m_.plataforma.machine.windowsPathOf(alvo)));
            }
            zip_file_t* entrada = zip_fopen_index(z, item.indice, 0);
            if (!entrada) return textoZip(z);
            std::FILE* saida = std::fopen(alvo.c_str(), "wb");
            if (!saida) {
                zip_fclose(entrada);
                return u"Não foi possível gravar o arquivo \"%1\"."_s.arg(
                    deStd(m_.plataforma.machine.windowsPathOf(alvo)));
            }
            zipProgressEvent(item.nome, item.tamanho, 0);
            qint64 posicao = 0;
            QString erro;
            for (;;) {
                const zip_int64_t lidos = zip_fread(entrada, bloco.data(), bloco.size());
                if (lidos < 0) {
                    erro = u"O arquivo \"%1\" está corrompido: %2"_s.arg(
                        ADirOrigem, textoZip(zip_file_get_error(entrada)));
                    break;
                }
                if (lidos == 0) break;
                if (std::fwrite(bloco.data(), 1, static_cast<size_t>(lidos), saida) !=
                    static_cast<size_t>(lidos)) {
                    erro = u"Não foi possível gravar o arquivo \"%1\"."_s.arg(
                        deStd(m_.plataforma.machine.windowsPathOf(alvo)));
                    break;
                }
                posicao += lidos;
                zipProgressEvent(item.nome, item.tamanho, posicao);
            }
            zip_fclose(entrada);
            if (std::fclose(saida) != 0 && erro.isEmpty()) {
                erro = u"Não foi possível gravar o arquivo \"%1\"."_s.arg(
                    deStd(m_.plataforma.machine.windowsPathOf(alvo)));
            }
            if (!erro.isEmpty()) return erro;
            if (item.executavel) {
                fs::permissions(
                    alvo, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
            }
            if (item.modificado > 0) {
                fs::last_write_time(alvo,
                                    std::chrono::file_clock::from_sys(
                                        std::chrono::system_clock::from_time_t(item.modificado)),
                                    ec);
            }
        }
        return {};
    }();
    return concluiZip(falha, AExceptionMessage);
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
