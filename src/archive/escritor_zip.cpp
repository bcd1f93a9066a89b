/*
 * Turns calls for one entry after another into archive bytes. Data goes through grava, which
 * buffers it or writes it at its offset, while registros_ collects what the central directory must
 * repeat. The order is fixed: iniciaEntrada, escreveDados as often as needed and concluiEntrada
 * for each entry in turn, then conclui once. As long as calls succeed, posicao_ equals
 * inicioBuffer_ plus the size of buffer_, and the offsets kept in registros_ depend on that.
 */
#include "archive/escritor_zip.h"

#include <cerrno>
#include <cstring>

namespace zipar {

namespace {

constexpr std::size_t kBuffer = 1 << 20;
// As a field value this is the ZIP64 marker itself, so a size of exactly 0xFFFFFFFF must move to
// ZIP64 too: hence the >= in the comparisons below.
constexpr std::uint32_t kLimite32 = 0xFFFFFFFFu;
// Above this a stored or deflated entry may outgrow 32 bits: its local
// header carries ZIP64 sizes from the start.
constexpr std::uint64_t kLimiteLocal = 0xFFFF0000ull;
constexpr std::uint16_t kFeitoEmUnix = 3 << 8;
constexpr std::uint16_t kVersaoBasica = 20;
constexpr std::uint16_t kVersaoZip64 = 45;
constexpr std::uint16_t kNomeUtf8 = 1 << 11;

// Record fields in ZIP's little-endian order, whatever the host's: u32(0x04034b50) appends 50 4b
// 03 04.
struct Bytes {
    std::vector<unsigned char> v;
    void u16(std::uint32_t x) {
        v.push_back(static_cast<unsigned char>(x));
        v.push_back(static_cast<unsigned char>(x >> 8));
    }
    void u32(std::uint32_t x) {
        u16(x & 0xFFFF);
        u16(x >> 16);
    }
    void u64(std::uint64_t x) {
        u32(static_cast<std::uint32_t>(x));
        u32(static_cast<std::uint32_t>(x >> 32));
    }
    void texto(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
};

// MS-DOS date and time in local time, as Windows' own extractor shows them.
void horaDos(std::time_t t, std::uint16_t& hora, std::uint16_t& data) {
    std::tm tm{};
    // DOS dates count from 1980 and tm_year from 1900, so a year below 80 cannot be expressed.
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        hora = 0;
        data = (1 << 5) | 1;  // 1 January 1980
        return;
    }
    // Five bits hold the seconds in steps of two: 13:45:31 gives 0x6DAF and reads back as
    // 13:45:30.
    hora = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    data =
        static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

bool soAscii(const std::string& s) {
    // unsigned char matters: where plain char is signed, bytes from 0x80 up are negative and would
    // pass as ASCII.
    for (const unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

EscritorZip::EscritorZip(plat::FileHandle fd) : fd_(fd) {
    buffer_.reserve(kBuffer);
}

int EscritorZip::despeja() {
    if (int e = plat::writeAll(fd_, buffer_.data(), buffer_.size(), inicioBuffer_)) return e;
    inicioBuffer_ += buffer_.size();
    buffer_.clear();
    return 0;
}

int EscritorZip::grava(const void* dados, std::size_t tamanho) {
    const auto* p = static_cast<const unsigned char*>(dados);
    // Counts ahead of the write, so after an error posicao_ no longer matches the file and the
    // archive has to be given up.
    posicao_ += tamanho;
    // A block that does not fit first pushes out the older bytes, which keeps the archive in order
    // and buffer_ within kBuffer.
    if (buffer_.size() + tamanho > kBuffer) {
        if (int e = despeja()) return e;
        if (tamanho >= kBuffer) {
            // Large blocks go straight to the file, without a copy.
            if (int e = plat::writeAll(fd_, p, tamanho, inicioBuffer_)) return e;
            inicioBuffer_ += tamanho;
            return 0;
        }
    }
    buffer_.insert(buffer_.end(), p, p + tamanho);
    return 0;
}

int EscritorZip::corrige(std::uint64_t deslocamento, const std::vector<unsigned char>& bytes) {
    // A local header arrives in one grava call, which buffers or writes it whole, and despeja
    // empties the buffer completely. It therefore lies entirely on one side of inicioBuffer_, and
    // a patch never straddles memory and disk.
    if (deslocamento >= inicioBuffer_) {
        std::memcpy(buffer_.data() + (deslocamento - inicioBuffer_), bytes.data(), bytes.size());
        return 0;
    }
    return plat::writeAll(fd_, bytes.data(), bytes.size(), deslocamento);
}

int EscritorZip::iniciaEntrada(const CabecalhoZip& cabecalho) {
    Registro r;
    r.cabecalho = cabecalho;
    r.deslocamento = posicao_;
    // Fixed here for good: once data follows, the header cannot grow by the 20 bytes of the ZIP64
    // field.
    r.zip64Local = cabecalho.tamanhoPrevisto >= kLimiteLocal;
    horaDos(cabecalho.modificado, r.hora, r.data);
    Bytes b;
    b.u32(0x04034b50);
    b.u16(r.zip64Local ? kVersaoZip64 : kVersaoBasica);
    b.u16(soAscii(cabecalho.nome) ? 0 : kNomeUtf8);
    b.u16(cabecalho.metodo);
    b.u16(r.hora);
    b.u16(r.data);
    b.u32(0);  // CRC-32 and sizes: completed by concluiEntrada
    b.u32(r.zip64Local ? kLimite32 : 0);
    b.u32(r.zip64Local ? kLimite32 : 0);
    b.u16(static_cast<std::uint32_t>(cabecalho.nome.size()));
    b.u16(r.zip64Local ? 20 : 0);
    b.texto(cabecalho.nome);
    if (r.zip64Local) {
        b.u16(0x0001);
        b.u16(16);
        b.u64(0);
        b.u64(0);
    }
    registros_.push_back(std::move(r));
    return grava(b.v.data(), b.v.size());
}

int EscritorZip::escreveDados(const void* dados, std::size_t tamanho) {
    return grava(dados, tamanho);
}

int EscritorZip::concluiEntrada(std::uint32_t crc, std::uint64_t comprimido, std::uint64_t tamanho,
                                std::vector<unsigned char> extraCentral) {
    Registro& r = registros_.back();
    r.extraCentral = std::move(extraCentral);
    r.crc = crc;
    r.comprimido = comprimido;
    r.tamanho = tamanho;
    // Possible when a file grew past its tamanhoPrevisto, say from 3 GiB to 5 GiB while being
    // packed.
    if (!r.zip64Local && (comprimido >= kLimite32 || tamanho >= kLimite32)) {
        return EFBIG;  // the header has no room for these sizes
    }
    Bytes b;
    b.u32(crc);
    b.u32(r.zip64Local ? kLimite32 : static_cast<std::uint32_t>(comprimido));
    b.u32(r.zip64Local ? kLimite32 : static_cast<std::uint32_t>(tamanho));
    // The CRC-32 follows the signature and five 2-byte fields: 4 + 10 = 14.
    if (int e = corrige(r.deslocamento + 14, b.v)) return e;
    if (r.zip64Local) {
        Bytes z;
        // ZIP64 puts the uncompressed size first, the reverse of the classic fields above.
        z.u64(tamanho);
        z.u64(comprimido);
        return corrige(r.deslocamento + 30 + r.cabecalho.nome.size() + 4, z.v);
    }
    return 0;
}

int EscritorZip::conclui() {
    const std::uint64_t inicioCentral = posicao_;
    for (const Registro& r : registros_) {
        Bytes extra;
        // Judged from the final values, whatever the local header did. The ZIP64 field lists only
        // the values whose classic fields hold the marker, in this order: 5 GiB packed to 1 GiB at
        // offset 6 GiB gives two values and a length of 16.
        const bool tamanho64 = r.tamanho >= kLimite32;
        const bool comprimido64 = r.comprimido >= kLimite32;
        const bool deslocamento64 = r.deslocamento >= kLimite32;
        if (tamanho64 || comprimido64 || deslocamento64) {
            extra.u16(0x0001);
            extra.u16((tamanho64 + comprimido64 + deslocamento64) * 8);
            if (tamanho64) extra.u64(r.tamanho);
            if (comprimido64) extra.u64(r.comprimido);
            if (deslocamento64) extra.u64(r.deslocamento);
        }
        // Decided before extraCentral is appended, since the caller's fields alone do not call for
        // version 45.
        const bool zip64 = !extra.v.empty() || r.zip64Local;
        extra.v.insert(extra.v.end(), r.extraCentral.begin(), r.extraCentral.end());
        if (extra.v.size() > 0xFFFF) return EOVERFLOW;
        Bytes b;
        b.u32(0x02014b50);
        b.u16(kFeitoEmUnix | (zip64 ? kVersaoZip64 : kVersaoBasica));
        b.u16(zip64 ? kVersaoZip64 : kVersaoBasica);
        b.u16(soAscii(r.cabecalho.nome) ? 0 : kNomeUtf8);
        b.u16(r.cabecalho.metodo);
        b.u16(r.hora);
        b.u16(r.data);
        b.u32(r.crc);
        b.u32(comprimido64 ? kLimite32 : static_cast<std::uint32_t>(r.comprimido));
        b.u32(tamanho64 ? kLimite32 : static_cast<std::uint32_t>(r.tamanho));
        b.u16(static_cast<std::uint32_t>(r.cabecalho.nome.size()));
        b.u16(static_cast<std::uint32_t>(extra.v.size()));
        b.u16(0);  // comment
        b.u16(0);  // disk
        b.u16(0);  // internal attributes
        // The upper half holds st_mode: 0100644 (0x81A4) becomes 0x81A40000.
        b.u32(r.cabecalho.modoUnix << 16);
        b.u32(deslocamento64 ? kLimite32 : static_cast<std::uint32_t>(r.deslocamento));
        b.texto(r.cabecalho.nome);
        b.v.insert(b.v.end(), extra.v.begin(), extra.v.end());
        if (int e = grava(b.v.data(), b.v.size())) return e;
    }
    const std::uint64_t tamanhoCentral = posicao_ - inicioCentral;
    const std::uint64_t total = registros_.size();
    Bytes fim;
    if (total >= 0xFFFF || tamanhoCentral >= kLimite32 || inicioCentral >= kLimite32) {
        const std::uint64_t inicio64 = posicao_;
        fim.u32(0x06064b50);
        // Bytes that follow this field in the record: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        fim.u64(44);
        fim.u16(kFeitoEmUnix | kVersaoZip64);
        fim.u16(kVersaoZip64);
        fim.u32(0);
        fim.u32(0);
        fim.u64(total);
        fim.u64(total);
        fim.u64(tamanhoCentral);
        fim.u64(inicioCentral);
        // The locator stands right before the classic end record, so that a reader coming from the
        // end of the file finds inicio64.
        fim.u32(0x07064b50);
        fim.u32(0);
        fim.u64(inicio64);
        fim.u32(1);
    }
    // Values too large become the marker that sends readers to the ZIP64 record: 70000 entries
    // give 0xFFFF here and 70000 there.
    const auto limita16 = [](std::uint64_t x) { return x >= 0xFFFF ? 0xFFFFu : unsigned(x); };
    const auto limita32 = [](std::uint64_t x) {
        return x >= kLimite32 ? kLimite32 : static_cast<std::uint32_t>(x);
    };
    fim.u32(0x06054b50);
    fim.u16(0);
    fim.u16(0);
    fim.u16(limita16(total));
    fim.u16(limita16(total));
    fim.u32(limita32(tamanhoCentral));
    fim.u32(limita32(inicioCentral));
    fim.u16(0);
    if (int e = grava(fim.v.data(), fim.v.size())) return e;
    // Until this call the last records may exist only in buffer_.
    return despeja();
}

}  // namespace zipar
