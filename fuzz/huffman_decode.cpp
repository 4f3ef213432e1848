// Decodes arbitrary bytes with the fixed CoD1/CoD2 code and the CoD4 code, and
// checks that coding the decoded bytes again gives back the input's bits.
#include "cod4/net/huffman.h"
#include "net/huffman.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const brov::net::HuffmanCode fixed = brov::net::build_huffman_code();
    static const brov::cod4::Cod4HuffmanCode cod4 = brov::cod4::build_huffman_cod4();
    const std::span<const std::uint8_t> in(data, size);

    // Every input bit is consumed; the last word may run into the zero padding.
    const std::vector<std::uint8_t> plain = brov::net::huffman_decode_buffer(fixed, in);
    const std::vector<std::uint8_t> again = brov::net::huffman_encode_buffer(fixed, plain);
    if (again.size() < size) __builtin_trap();
    for (std::size_t i = 0; i < size; ++i) {
        if (again[i] != data[i]) __builtin_trap();
    }

    // CoD4 decoding stops at the end word or a cut-off word; what it decoded
    // codes back to a prefix of the input's bits.
    const std::vector<std::uint8_t> plain4 = brov::cod4::huffman_decode_cod4(cod4, in);
    if (plain4.size() > size * 8 / 3) __builtin_trap();
    const std::vector<std::uint8_t> again4 = brov::cod4::huffman_encode_cod4(cod4, plain4);
    std::uint64_t bits = 0;
    for (const std::uint8_t b : plain4) bits += cod4.code(b).length;
    for (std::uint64_t p = 0; p < bits; ++p) {
        if (((again4[p / 8] ^ data[p / 8]) >> (p % 8)) & 1) __builtin_trap();
    }
    return 0;
}
