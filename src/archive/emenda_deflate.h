#pragma once

// Joins complete deflate streams into one. libdeflate has no flush: each call
// gives a whole stream whose last block is marked final and whose end is
// padded with zero bits. To let the next piece follow, the walker finds that
// block's header and the bit where its end-of-block code ends (decoding the
// Huffman codes without producing any output), the final bit is cleared and
// an empty stored block brings the stream to a byte boundary. Each piece then
// starts a block on a byte boundary and refers to nothing before it: an entry
// point a reader may inflate on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/bytes.h"

namespace zipar {

class EmendaDeflate {
public:
    // Bit offsets in a complete stream: the final block's BFINAL bit, and the
    // first bit after that block. False when `dados` is not a well-formed
    // stream that ends within it.
    bool localizaFinal(const unsigned char* dados, std::size_t tamanho, std::size_t& bitFinal,
                       std::size_t& bitFim);

    // Turns the complete stream in `fluxo` into a non-final piece that ends on
    // a byte boundary. False (and `fluxo` unchanged) when it is not well formed.
    bool tornaContinuavel(Bytes& fluxo);

private:
    bool cabecalhoDinamico(const unsigned char* dados, std::size_t tamanho, std::size_t& pos);
    void fixos();
    // The codes of one Huffman block up to its end-of-block code.
    bool percorreCodigos(const unsigned char* dados, std::size_t tamanho, std::size_t& pos);

    // Entry of a decoding table, indexed by the next `bits` input bits: the
    // bits to consume (code and extra bits) and what the symbol is; 0 marks a
    // code the block does not define.
    std::vector<std::uint32_t> literais_, distancias_;
    unsigned bitsLiterais_ = 0, bitsDistancias_ = 0;
};

}  // namespace zipar
