#pragma once

// ZIP archives written by the test itself, with the entry points our packer
// records (extra field 0x4E56 of the central directory): each entry deflated
// by zlib with a full flush every `passo` bytes, the offsets where each
// flush ends noted down. A test may then change the field or the data to
// make them lie.
#include <zlib.h>

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zip_pontos {

struct Entrada {
    QByteArray nome;
    QByteArray dados;
    std::uint32_t passo = 0;  // 0: one stream, without the field
    // Changes the points (or the passo) written to the field.
    std::function<void(std::uint32_t& passo, std::vector<std::uint64_t>& pontos)> altera;
    // The field's raw data in place of the one made from the points.
    std::optional<QByteArray> campo;
    std::optional<std::uint32_t> crc;  // in place of the real one
    std::function<void(QByteArray& comprimido)> danifica;
};

inline void poe16(QByteArray& s, std::uint32_t v) {
    s.append(static_cast<char>(v & 0xFF));
    s.append(static_cast<char>((v >> 8) & 0xFF));
}
inline void poe32(QByteArray& s, std::uint32_t v) {
    poe16(s, v & 0xFFFF);
    poe16(s, v >> 16);
}
inline void poe64(QByteArray& s, std::uint64_t v) {
    poe32(s, static_cast<std::uint32_t>(v));
    poe32(s, static_cast<std::uint32_t>(v >> 32));
}

// Raw deflate of `dados`, flushed in full every `passo` bytes (0: never);
// `pontos` gets the offset after each flush.
inline QByteArray deflate(const QByteArray& dados, std::uint32_t passo,
                          std::vector<std::uint64_t>& pontos) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray saida;
    std::vector<unsigned char> buffer(1 << 16);
    const auto total = static_cast<std::uint64_t>(dados.size());
    const std::uint64_t bloco = passo ? passo : (total ? total : 1);
    std::uint64_t feito = 0;
    do {
        const std::uint64_t n = std::min<std::uint64_t>(bloco, total - feito);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData() + feito));
        z.avail_in = static_cast<uInt>(n);
        feito += n;
        const int modo = feito < total ? Z_FULL_FLUSH : Z_FINISH;
        int r;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            r = ::deflate(&z, modo);
            saida.append(reinterpret_cast<const char*>(buffer.data()),
                         static_cast<qsizetype>(buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || (modo == Z_FINISH && r != Z_STREAM_END));
        if (modo == Z_FULL_FLUSH) pontos.push_back(static_cast<std::uint64_t>(saida.size()));
    } while (feito < total);
    deflateEnd(&z);
    return saida;
}

inline QByteArray campoPontos(std::uint32_t passo, const std::vector<std::uint64_t>& pontos) {
    QByteArray campo;
    campo.append('\x01');
    campo.append('\x00');
    poe32(campo, passo);
    for (const auto p : pontos) poe64(campo, p);
    return campo;
}

// The whole archive (sizes below 4 GiB), deflated entries in order.
inline QByteArray arquivo(const QList<Entrada>& entradas) {
    QByteArray zip, central;
    for (const Entrada& e : entradas) {
        std::vector<std::uint64_t> pontos;
        QByteArray comprimido = deflate(e.dados, e.passo, pontos);
        const std::uint32_t crcReal =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.dados.constData()),
                                             static_cast<uInt>(e.dados.size())));
        const std::uint32_t crc = e.crc.value_or(crcReal);
        std::uint32_t passo = e.passo;
        if (e.altera) e.altera(passo, pontos);
        if (e.danifica) e.danifica(comprimido);
        QByteArray extra;
        if (e.passo || e.campo) {
            const QByteArray dadosCampo = e.campo.value_or(campoPontos(passo, pontos));
            poe16(extra, 0x4E56);
            poe16(extra, static_cast<std::uint32_t>(dadosCampo.size()));
            extra += dadosCampo;
        }
        const auto local = static_cast<std::uint32_t>(zip.size());
        const auto cabecalho = [&](QByteArray& s, bool doCentral) {
            poe32(s, doCentral ? 0x02014b50 : 0x04034b50);
            if (doCentral) poe16(s, 20);  // made by
            poe16(s, 20);                 // needed
            poe16(s, 0x0800);             // UTF-8 names
            poe16(s, 8);
            poe16(s, 0);
            poe16(s, 0x5821);  // 1 Jan 2024
            poe32(s, crc);
            poe32(s, static_cast<std::uint32_t>(comprimido.size()));
            poe32(s, static_cast<std::uint32_t>(e.dados.size()));
            poe16(s, static_cast<std::uint32_t>(e.nome.size()));
            poe16(s, doCentral ? static_cast<std::uint32_t>(extra.size()) : 0);
            if (doCentral) {
                poe16(s, 0);  // comment
                poe16(s, 0);  // disk
                poe16(s, 0);  // internal attributes
                poe32(s, 0);  // external attributes
                poe32(s, local);
            }
            s += e.nome;
            if (doCentral) s += extra;
        };
        cabecalho(zip, false);
        zip += comprimido;
        cabecalho(central, true);
    }
    const auto inicioCentral = static_cast<std::uint32_t>(zip.size());
    zip += central;
    poe32(zip, 0x06054b50);
    poe16(zip, 0);
    poe16(zip, 0);
    poe16(zip, static_cast<std::uint32_t>(entradas.size()));
    poe16(zip, static_cast<std::uint32_t>(entradas.size()));
    poe32(zip, static_cast<std::uint32_t>(central.size()));
    poe32(zip, inicioCentral);
    poe16(zip, 0);
    return zip;
}

}  // namespace zip_pontos
