/*
 * Unpacks one entry on one worker. extrai refuses what it cannot read, creates a temporary file
 * beside the target, copies or inflates the data a buffer at a time while counting and
 * checksumming it, then sets permissions and time. Success leaves x.aDescarregar set for a later
 * descarrega; failure leaves x.falha set, the temporary file removed and x.temporario empty.
 * Nothing here renames the result to x.alvo.
 */
#include "archive/extracao_entrada.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "archive/compressao.h"
#include "archive/falhas_zip.h"
#include "platform/durable.h"

namespace fs = std::filesystem;

namespace zipar {

namespace {

// All of `tamanho` bytes at `posicao`, which moves past them: 0 or an errno.
int gravaTudo(plat::FileHandle fd, const unsigned char* dados, std::size_t tamanho,
              std::uint64_t& posicao) {
    if (const int e = plat::writeAll(fd, dados, tamanho, posicao)) return e;
    posicao += tamanho;
    return 0;
}

}  // namespace

plat::FileHandle criaTemporario(const fs::path& alvo, fs::path& temporario, int& codigoErro) {
    // Only a name already taken leads to another try: .atualizando, then .atualizando1 up to
    // .atualizando99. Other errors end the search at once.
    for (int n = 0; n < 100; ++n) {
        temporario = alvo;
        temporario += n == 0 ? std::string(".atualizando") : ".atualizando" + std::to_string(n);
        codigoErro = 0;
        const plat::FileHandle fd = plat::createNewFile(temporario, codigoErro);
        if (fd != plat::kNoFile) return fd;
        if (codigoErro != EEXIST) break;
    }
    return plat::kNoFile;
}

// Defined here, like the destructor, because the header only declares inflate_state and unique_ptr
// needs the complete type to delete it.
Bancada::Bancada() : inflador(std::make_unique<inflate_state>()) {}

std::size_t bufferPorTrabalhador(unsigned trabalhadores) {
    constexpr std::size_t kMaximo = 1 << 20, kMinimo = 64 << 10, kTodos = 48 << 20;
    // Half the total goes to each kind of buffer and is shared out: 48 workers get 512 KiB each,
    // while 8 would get 3 MiB and are held to 1 MiB. max keeps a count of zero from dividing by
    // zero.
    const std::size_t porBuffer = kTodos / 2 / std::max(1u, trabalhadores);
    return std::clamp(porBuffer, kMinimo, kMaximo);
}
Bancada::~Bancada() = default;

inflate_state& Bancada::iniciaInflador() {
    inflate_state& z = *inflador;
    isal_inflate_init(&z);
    // Raw deflate, as ZIP stores it, without a zlib or gzip wrapper; the CRC is left to crc32De.
    z.crc_flag = ISAL_DEFLATE;
    // Makes the caller's loop read input before its first inflate.
    z.avail_in = 0;
    entrada.resize(tamanhoBuffer);
    saida.resize(tamanhoBuffer);
    return z;
}

TFalha Extrator::corrompido(const TMotivo& motivo) const {
    return {u"O arquivo \"%1\" está corrompido: %2."_s.arg(origemWindows_, motivo.texto),
            motivo.original};
}

TFalha Extrator::naoGravou(const Extracao& x, const TMotivo& motivo) {
    return {u"Não foi possível gravar o arquivo \"%1\": %2."_s.arg(x.nomeAlvo, motivo.texto),
            motivo.original};
}

void Extrator::concluiTemporario(const ItemExtracao& item, Extracao& x) {
    // Best effort: ec is not looked at, so an entry whose mode or time cannot be set still counts
    // as extracted.
    std::error_code ec;
    // A replaced file keeps its permissions; the entry may add the run bit.
    if (fs::is_regular_file(x.existente)) {
        fs::permissions(x.temporario, x.existente.permissions(), ec);
    }
    // Comes after the copied permissions, which replace the whole mode and would wipe these bits.
    if (item.executavel) {
        fs::permissions(x.temporario,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    }
    if (item.modificado > 0) {
        fs::last_write_time(x.temporario,
                            std::chrono::file_clock::from_sys(
                                std::chrono::system_clock::from_time_t(item.modificado)),
                            ec);
    }
}

TFalha Extrator::naoAbriu(int codigoErro) const {
    const TMotivo m = motivoDoSistema(codigoErro);
    return {u"O arquivo \"%1\" não pôde ser aberto como arquivo ZIP: %2."_s.arg(origemWindows_,
                                                                                m.texto),
            m.original};
}

void Extrator::extrai(Bancada& b, const ItemExtracao& item, Extracao& x) const {
    const auto naoGravou = [&](const TMotivo& motivo) { return Extrator::naoGravou(x, motivo); };
    // A negative result is reported as an early end of the archive, a positive one as an errno.
    const auto leuErro = [&](int r) {
        return corrompido(r < 0 ? motivoZip(ZIP_ER_EOF) : motivoDoSistema(r));
    };
    const PosicaoEntrada& p = item.posicao;
    // Bit 0 marks an encrypted entry. This refusal and the next two come before the temporary file
    // exists, so they can simply return.
    if (p.flags & 1) {
        x.falha = corrompido(motivoZip(ZIP_ER_ENCRNOTSUPP));
        return;
    }
    if (p.metodo != 0 && p.metodo != 8) {
        x.falha = corrompido(motivoZip(ZIP_ER_COMPNOTSUPP));
        return;
    }
    std::uint64_t inicio = 0;
    if (!inicioDosDados(b.arquivo, p, inicio)) {
        x.falha = corrompido(motivoZip(ZIP_ER_INCONS));
        return;
    }
    int codigoErro = 0;
    const plat::FileHandle fd = criaTemporario(x.alvo, x.temporario, codigoErro);
    std::uint64_t posicao = 0;
    if (fd == plat::kNoFile) {
        // The path still names the last attempt, which this call did not create: clearing it keeps
        // later cleanup away from a file that belongs to something else.
        x.temporario.clear();
        x.falha = naoGravou(motivoDoSistema(codigoErro));
        return;
    }
    // An alias: assigning erro fills x.falha for the caller and also stops the loops below.
    TFalha& erro = x.falha;
    std::uint32_t crc = 0;
    std::int64_t produzido = 0;
    bool excedeu = false;
    // Writes no more than item.tamanho bytes, whatever the data yields. With 1000 announced, 900
    // done and 300 arriving, 100 are written, excedeu is set and the result is false. False thus
    // means either a write error, with erro set, or too much data.
    const auto grava = [&](const unsigned char* dados, std::size_t n) {
        if (produzido + static_cast<std::int64_t>(n) > item.tamanho) {
            excedeu = true;
            n = static_cast<std::size_t>(item.tamanho - produzido);
        }
        crc = crc32De(crc, dados, n);
        produzido += static_cast<std::int64_t>(n);
        if (const int e = gravaTudo(fd, dados, n, posicao)) {
            erro = naoGravou(motivoDoSistema(e));
            return false;
        }
        x.posicao.store(produzido, std::memory_order_relaxed);
        return !excedeu;
    };
    if (p.metodo == 0) {
        // This path skips iniciaInflador, so it sizes its one buffer itself.
        b.saida.resize(b.tamanhoBuffer);
        for (std::uint64_t feito = 0; feito < p.comprimido && !erro.ocorreu();) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(b.tamanhoBuffer, p.comprimido - feito));
            if (const int r = plat::readAll(b.arquivo, b.saida.data(), n, inicio + feito)) {
                erro = leuErro(r);
                break;
            }
            feito += n;
            if (!grava(b.saida.data(), n)) break;
        }
    } else {
        inflate_state& z = b.iniciaInflador();
        std::uint64_t lido = 0;
        while (z.block_state != ISAL_BLOCK_FINISH && !erro.ocorreu() && !excedeu) {
            // Input is topped up only once used up: a full output buffer can leave part of it for
            // the next round.
            if (z.avail_in == 0) {
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(b.tamanhoBuffer, p.comprimido - lido));
                // The recorded compressed size is spent but the inflater has not finished;
                // stopping here also keeps the loop from turning without input.
                if (n == 0) {
                    erro = corrompido(motivoZlib(Z_DATA_ERROR));
                    break;
                }
                if (const int e = plat::readAll(b.arquivo, b.entrada.data(), n, inicio + lido)) {
                    erro = leuErro(e);
                    break;
                }
                lido += n;
                z.next_in = b.entrada.data();
                z.avail_in = static_cast<std::uint32_t>(n);
            }
            // grava has already written the previous round, so the whole buffer is offered again;
            // its size less avail_out is the new output.
            z.next_out = b.saida.data();
            z.avail_out = static_cast<std::uint32_t>(b.saida.size());
            if (isal_inflate(&z) != ISAL_DECOMP_OK) {
                erro = corrompido(motivoZlib(Z_DATA_ERROR));
                break;
            }
            if (!grava(b.saida.data(), b.saida.size() - z.avail_out)) break;
        }
    }
    // The size is judged before the CRC because its message says more. After an overrun the real
    // size is unknown, hence "mais de".
    if (!erro.ocorreu() && (excedeu || produzido != item.tamanho)) {
        erro = u"O arquivo \"%1\" está corrompido: a entrada \"%2\" tem %3 bytes em vez de %4."_s
                   .arg(origemWindows_, item.nome)
                   .arg(excedeu ? QString(u"mais de %1"_s.arg(item.tamanho))
                                : QString::number(produzido))
                   .arg(item.tamanho);
    }
    if (!erro.ocorreu() && crc != p.crc) erro = corrompido(motivoZip(ZIP_ER_CRC));
    // Written data reaches the disk here: a full disk may show only now.
    if (const int e = plat::closeFile(fd); e != 0 && !erro.ocorreu()) {
        // Reached only when nothing failed earlier, so the first error stays the one reported; the
        // close itself runs in either case.
        erro = naoGravou(motivoDoSistema(e));
    }
    std::error_code ec;
    // The times and permissions first, so that the flush takes them too.
    if (!erro.ocorreu()) concluiTemporario(item, x);
    // Flushed by the team's flushers before the entry is ready, so before the
    // name can hold it: the caller renames and flushes the folders once at the end.
    if (!erro.ocorreu()) x.aDescarregar = true;
    // Removal waits for the close, since some systems refuse to delete an open file.
    if (erro.ocorreu()) {
        fs::remove(x.temporario, ec);
        x.temporario.clear();
    }
}

void Extrator::descarrega(Extracao& x) {
    // Cleared whatever the outcome: after a failed flush only x.falha speaks for the entry.
    x.aDescarregar = false;
    // Works from the path, as the descriptor used for writing is closed by now.
    if (const int e = plat::flushFile(x.temporario)) {
        std::error_code ec;
        fs::remove(x.temporario, ec);
        x.temporario.clear();
        x.falha = naoGravou(x, motivoDoSistema(e));
    }
}

}  // namespace zipar
