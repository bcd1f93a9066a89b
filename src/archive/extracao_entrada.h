#pragma once

// One entry of an archive inflated by a worker of the unpacking into a new
// file beside its target, its size and CRC-32 checked; the placing in order
// is the caller's.
#include <QString>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/diretorio_zip.h"
#include "common/falhas_arquivo.h"
#include "platform/positional_file.h"

struct inflate_state;

namespace zipar {

struct EstadoPedacos;

// An entry as the central directory gives it, its path already checked.
struct ItemExtracao {
    std::vector<std::string> partes;
    bool pasta;
    std::int64_t tamanho;
    time_t modificado;
    QString nome;
    bool executavel;
    PosicaoEntrada posicao;
};

// What the calling thread hands a worker, and what it gets back.
struct Extracao {
    std::filesystem::path alvo;
    QString nomeAlvo;
    std::filesystem::file_status existente;
    std::filesystem::path temporario;
    TFalha falha;
    std::atomic<std::int64_t> posicao{0};
    bool pronta = false;
    // Written whole and checked, its flush left to the team's flushers, so
    // that the worker goes on with the next entry while the disk takes it.
    bool aDescarregar = false;
    // Set when the entry's recorded pieces go to several workers.
    std::unique_ptr<EstadoPedacos> pedacos;

    Extracao();
    ~Extracao();
};

// One worker's tools, kept from entry to entry.
struct Bancada {
    plat::FileHandle arquivo = plat::kNoFile;  // the archive, read at offsets
    int erroAbertura = 0;
    // ISA-L's inflater: a stream in pieces of its buffers, whatever the entry's size,
    // at more than twice zlib's speed (and faster than inflating a large
    // entry whole, which touches every page of its buffer first).
    std::unique_ptr<inflate_state> inflador;
    std::vector<unsigned char> entrada, saida;
    // Each of the two buffers: 1 MiB, less with many workers (bufferPorTrabalhador).
    std::size_t tamanhoBuffer = 1 << 20;

    Bancada();
    ~Bancada();
    // The inflater ready for a new raw deflate stream, and both buffers at
    // their size.
    inflate_state& iniciaInflador();
};

// The size of each of a worker's two buffers when `trabalhadores` unpack
// together: all of them hold at most 48 MiB, whatever the core count (the
// inflaters add 85 KiB a worker).
std::size_t bufferPorTrabalhador(unsigned trabalhadores);

class Extrator {
public:
    explicit Extrator(const QString& origemWindows) : origemWindows_(origemWindows) {}

    TFalha naoAbriu(int codigoErro) const;
    // The entry's data into `x.temporario`; `x.falha` says why not.
    void extrai(Bancada& b, const ItemExtracao& item, Extracao& x) const;

    // Whether the entry's recorded pieces can go to several workers.
    static bool porPedacos(const ItemExtracao& item);
    // Prepares `x` for its pieces, before they are handed over.
    static void preparaPedacos(const ItemExtracao& item, Extracao& x);
    // Piece `k` of the entry into its place in `x.temporario`. True when it
    // was the last one to end, and the entry is then whole (or `x.falha`
    // says why not): pieces that did not inflate as recorded, or a CRC of the
    // whole that does not match, send the entry through `extrai` again.
    bool extraiPedaco(Bancada& b, const ItemExtracao& item, Extracao& x, std::size_t k) const;
    // The flush of an entry left `aDescarregar`: its data and times reach the
    // disk, or the entry fails and its temporary file is removed.
    static void descarrega(Extracao& x);

private:
    TFalha corrompido(const TMotivo& motivo) const;
    static TFalha naoGravou(const Extracao& x, const TMotivo& motivo);
    // The permissions and time of a temporary file just completed.
    static void concluiTemporario(const ItemExtracao& item, Extracao& x);

    const QString& origemWindows_;
};

// A new file beside `alvo`, created exclusively so that nothing already there
// is ever truncated.
plat::FileHandle criaTemporario(const std::filesystem::path& alvo,
                                std::filesystem::path& temporario, int& codigoErro);

}  // namespace zipar
