// One large entry inflated by several workers, piece by piece, from the entry
// points the packer recorded. Each piece is a run of deflate blocks that
// starts on a byte boundary and never looks back before its start; ended with
// an empty final block (03 00), it inflates on its own to exactly `passo`
// bytes, and goes to its offset of the temporary file with a positional
// write. Memory stays at the worker's two buffers whatever the piece's size.
//
// The system writes one file one call at a time, under the file's lock, and
// a write into new pages also takes (and zeroes) the pages: most of its
// cost. So the file gets its whole size at once, and each worker first reads
// its piece's place (holes read as zeros, through the pages they bring into
// the cache, in parallel and outside that lock): its write is then a copy.
//
// Recorded points are only a hint: whatever does not hold sends the
// entry through the serial inflate, and the CRC of the whole decides.
#include "archive/extracao_pedacos.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "archive/compressao.h"
#include "archive/extracao_entrada.h"
#include "archive/falhas_zip.h"
#include "platform/durable.h"

namespace fs = std::filesystem;

namespace zipar {

namespace {

enum class Pedaco { Certo, Desvio, Falha };

struct Faixa {
    std::uint64_t inicio, fim;       // in the entry's compressed data
    std::uint64_t destino, tamanho;  // in its uncompressed bytes
    bool ultimo;
};

Faixa faixaDe(const ItemExtracao& item, std::size_t k) {
    const PontosEntrada& p = item.posicao.pontos;
    const std::size_t n = p.deslocamentos.size();
    Faixa f;
    f.inicio = k == 0 ? 0 : p.deslocamentos[k - 1];
    f.fim = k == n ? item.posicao.comprimido : p.deslocamentos[k];
    f.destino = std::uint64_t{p.passo} * k;
    f.ultimo = k == n;
    f.tamanho = f.ultimo ? item.posicao.tamanho - f.destino : p.passo;
    return f;
}

}  // namespace

Extracao::Extracao() = default;
Extracao::~Extracao() = default;

bool Extrator::porPedacos(const ItemExtracao& item) {
    const PosicaoEntrada& p = item.posicao;
    return !item.pasta && p.metodo == 8 && !(p.flags & 1) && p.pontos.pedacos() > 1 &&
           p.tamanho == static_cast<std::uint64_t>(item.tamanho);
}

void Extrator::preparaPedacos(const ItemExtracao& item, Extracao& x) {
    x.pedacos = std::make_unique<EstadoPedacos>(item.posicao.pontos.pedacos());
}

bool Extrator::extraiPedaco(Bancada& b, const ItemExtracao& item, Extracao& x,
                            std::size_t k) const {
    EstadoPedacos& e = *x.pedacos;
    bool pronto = false;
    {
        std::lock_guard trava(e.mutex);
        if (!e.aberto) {
            e.aberto = true;
            int codigoErro = 0;
            if (b.arquivo == plat::kNoFile) {
                e.falha = naoAbriu(b.erroAbertura);
            } else if (!inicioDosDados(b.arquivo, item.posicao, e.inicio)) {
                e.desvio = true;  // the serial path names the damage
            } else if (e.arquivo = criaTemporario(x.alvo, x.temporario, codigoErro);
                       e.arquivo == plat::kNoFile) {
                x.temporario.clear();
                e.falha = naoGravou(x, motivoDoSistema(codigoErro));
            } else {
                // Both only make the writes cheaper: without them, the
                // pieces are written as they are.
                std::error_code ec;
                fs::resize_file(x.temporario, item.posicao.tamanho, ec);
                e.leitura = ec ? plat::kNoFile : plat::openForReading(x.temporario, codigoErro);
            }
        }
        if (b.arquivo == plat::kNoFile && !e.falha.ocorreu()) e.falha = naoAbriu(b.erroAbertura);
        pronto = e.arquivo != plat::kNoFile && !e.falha.ocorreu() && b.arquivo != plat::kNoFile;
    }
    if (pronto && !e.desvio.load(std::memory_order_relaxed)) {
        const Faixa f = faixaDe(item, k);
        TFalha falha;
        Pedaco r = Pedaco::Desvio;
        try {
            inflate_state& z = b.iniciaInflador();
            unsigned char fimDoFluxo[2] = {0x03, 0x00};
            bool fechou = false;
            std::uint64_t lido = f.inicio, feito = 0;
            std::uint32_t crc = 0;
            r = Pedaco::Certo;
            int erroLeitura = 0;
            for (std::uint64_t visto = 0; e.leitura != plat::kNoFile && visto < f.tamanho;) {
                const std::int64_t n =
                    plat::readAt(e.leitura, b.saida.data(),
                                 static_cast<std::size_t>(
                                     std::min<std::uint64_t>(b.tamanhoBuffer, f.tamanho - visto)),
                                 f.destino + visto, erroLeitura);
                if (n <= 0) break;
                visto += static_cast<std::uint64_t>(n);
            }
            while (r == Pedaco::Certo && z.block_state != ISAL_BLOCK_FINISH) {
                if (e.desvio.load(std::memory_order_relaxed)) {
                    r = Pedaco::Desvio;
                    break;
                }
                if (z.avail_in == 0) {
                    if (lido < f.fim) {
                        const auto n = static_cast<std::size_t>(
                            std::min<std::uint64_t>(b.tamanhoBuffer, f.fim - lido));
                        if (plat::readAll(b.arquivo, b.entrada.data(), n, e.inicio + lido) != 0) {
                            r = Pedaco::Desvio;
                            break;
                        }
                        lido += n;
                        z.next_in = b.entrada.data();
                        z.avail_in = static_cast<std::uint32_t>(n);
                    } else if (!f.ultimo && !fechou) {
                        fechou = true;
                        z.next_in = fimDoFluxo;
                        z.avail_in = sizeof fimDoFluxo;
                    } else {
                        r = Pedaco::Desvio;  // the stream goes on past the piece
                        break;
                    }
                }
                z.next_out = b.saida.data();
                z.avail_out = static_cast<std::uint32_t>(b.saida.size());
                if (isal_inflate(&z) != ISAL_DECOMP_OK) {
                    r = Pedaco::Desvio;
                    break;
                }
                const std::size_t m = b.saida.size() - z.avail_out;
                if (feito + m > f.tamanho) {
                    r = Pedaco::Desvio;
                    break;
                }
                crc = crc32De(crc, b.saida.data(), m);
                int erro = 0;
                {
                    std::lock_guard vez(e.escrita);
                    erro = plat::writeAll(e.arquivo, b.saida.data(), m, f.destino + feito);
                }
                if (erro != 0) {
                    falha = naoGravou(x, motivoDoSistema(erro));
                    r = Pedaco::Falha;
                    break;
                }
                feito += m;
                x.posicao.fetch_add(static_cast<std::int64_t>(m), std::memory_order_relaxed);
            }
            // A piece ends exactly where the next begins: by the empty block
            // added after all of it, or, the last, by the stream's own end.
            if (r == Pedaco::Certo &&
                (feito != f.tamanho || (!f.ultimo && (!fechou || z.avail_in != 0)))) {
                r = Pedaco::Desvio;
            }
            if (r == Pedaco::Certo) {
                e.crcs[k] = crc;
                // The disk takes the piece while the rest inflates.
                plat::startWriting(e.arquivo, f.destino, static_cast<std::size_t>(f.tamanho));
            }
        } catch (const std::bad_alloc&) {
            falha = {u"Não há memória suficiente para concluir a tarefa."_s, u"std::bad_alloc"_s};
            r = Pedaco::Falha;
        }
        if (r == Pedaco::Falha) {
            std::lock_guard trava(e.mutex);
            if (!e.falha.ocorreu()) e.falha = falha;
        } else if (r == Pedaco::Desvio) {
            e.desvio = true;
        }
    }
    if (e.restantes.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;

    // The last piece: every other one is done, and its writes visible here.
    std::error_code ec;
    e.fecha();
    const auto descarta = [&] {
        if (e.arquivo != plat::kNoFile) plat::closeFile(e.arquivo);
        e.arquivo = plat::kNoFile;
        if (!x.temporario.empty()) fs::remove(x.temporario, ec);
        x.temporario.clear();
    };
    if (e.falha.ocorreu()) {
        descarta();
        x.falha = e.falha;
        return true;
    }
    if (!e.desvio) {
        std::uint32_t crc = e.crcs[0];
        for (std::size_t k2 = 1; k2 < e.crcs.size(); ++k2) {
            crc = static_cast<std::uint32_t>(
                crc32_combine(crc, e.crcs[k2], static_cast<z_off_t>(faixaDe(item, k2).tamanho)));
        }
        if (crc != item.posicao.crc) e.desvio = true;
    }
    if (e.desvio) {
        descarta();
        x.posicao.store(0, std::memory_order_relaxed);
        extrai(b, item, x);
        return true;
    }
    int fechado = plat::closeFile(e.arquivo);
    e.arquivo = plat::kNoFile;
    // The times and permissions first, so that the flush takes them too.
    if (fechado == 0) {
        concluiTemporario(item, x);
        x.aDescarregar = true;  // by the team's flushers
    } else {
        fs::remove(x.temporario, ec);
        x.temporario.clear();
        x.falha = naoGravou(x, motivoDoSistema(fechado));
    }
    return true;
}

}  // namespace zipar
