// Decodes arbitrary bytes with the fixed CoD1/CoD2 code and the CoD4 code,
// checks both coders (each machine code form of the fixed one) against
// their plain bit-by-bit forms, and checks that
// coding the decoded bytes again and decoding the result gives the same
// bytes back; decodes them with the adaptive procedure and checks it
// against its plain bit-by-bit form.
#include "cod4/net/huffman.h"
#include "cod4/net/huffman_testing.h"
#include "net/huffman.h"
#include "net/huffman_testing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_huffman_decode {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const brov::net::HuffmanCode fixed = brov::net::build_huffman_code();
    static const brov::cod4::Cod4HuffmanCode cod4 = brov::cod4::build_huffman_cod4();
    // What a walk over nothing but zero bits decodes to.
    static const std::uint8_t zero_bits_byte = [] {
        const std::uint8_t zero = 0;
        return brov::net::huffman_decode_buffer(fixed, std::span<const std::uint8_t>(&zero, 1)).at(0);
    }();
    const std::span<const std::uint8_t> in(data, size);

    // The input's bits need not code back as they came: the NYT word decodes
    // to the byte 0, whose own word is another. The decoded bytes must survive
    // a second round, though. Decoding runs into the zero bits that pad the
    // last coded byte, so a round whose words do not fill it whole decodes
    // one more byte from them.
    const std::vector<std::uint8_t> plain = brov::net::huffman_decode_buffer(fixed, in);
    if (plain != brov::net::testing::reference_decode_fixed(fixed.nodes(), fixed.root(), in)) __builtin_trap();
    const std::vector<std::uint8_t> coded = brov::net::huffman_encode_buffer(fixed, plain);
    if (coded != brov::net::testing::reference_pack_words(plain, [](std::uint8_t b) { return fixed.code(b); })) {
        __builtin_trap();
    }
    // Every form of the encoder this CPU runs codes them and an end byte as
    // the plain form codes the two joined.
    std::vector<std::uint8_t> joined = plain;
    joined.push_back(7);
    const std::vector<std::uint8_t> coded_joined =
        brov::net::testing::reference_pack_words(joined, [](std::uint8_t b) { return fixed.code(b); });
    std::vector<std::uint8_t> room(brov::net::huffman_encoded_room(fixed, joined.size()));
    for (const brov::net::HuffmanEncoderForm form :
         {brov::net::HuffmanEncoderForm::Portable, brov::net::HuffmanEncoderForm::Bmi2}) {
        if (!brov::net::huffman_encoder_form_runs(form)) continue;
        const std::size_t n = brov::net::huffman_encode_ended_to(fixed, plain, 7, room.data(), form);
        if (n != coded_joined.size() || !std::equal(coded_joined.begin(), coded_joined.end(), room.begin())) {
            __builtin_trap();
        }
    }
    const std::vector<std::uint8_t> again = brov::net::huffman_decode_buffer(fixed, coded);
    std::uint64_t coded_bits = 0;
    for (const std::uint8_t b : plain) coded_bits += fixed.code(b).length;
    if (coded.size() != (coded_bits + 7) / 8) __builtin_trap();
    const std::size_t padding_bytes = coded_bits % 8 != 0 ? 1 : 0;
    if (again.size() != plain.size() + padding_bytes) __builtin_trap();
    if (!std::equal(plain.begin(), plain.end(), again.begin())) __builtin_trap();
    if (padding_bytes != 0 && again.back() != zero_bits_byte) __builtin_trap();

    // CoD4 decoding stops at the end word or a cut-off word; what it decoded
    // codes back to a prefix of the input's bits.
    const std::vector<std::uint8_t> plain4 = brov::cod4::huffman_decode_cod4(cod4, in);
    if (plain4 != brov::cod4::testing::reference_decode_cod4(cod4, in)) __builtin_trap();
    if (plain4.size() > size * 8 / 3) __builtin_trap();
    const std::vector<std::uint8_t> again4 = brov::cod4::huffman_encode_cod4(cod4, plain4);
    if (again4 != brov::cod4::testing::reference_encode_cod4(cod4, plain4)) __builtin_trap();
    std::uint64_t bits = 0;
    for (const std::uint8_t b : plain4) bits += cod4.code(b).length;
    for (std::uint64_t p = 0; p < bits; ++p) {
        if (((again4[p / 8] ^ data[p / 8]) >> (p % 8)) & 1) __builtin_trap();
    }

    // The first two bytes give the count, as in a connect packet; bounded
    // so that a run stays short.
    if (size >= 2) {
        const std::size_t count = (std::size_t{data[0]} << 8 | data[1]) % 4096;
        brov::net::AdaptiveHuffman tree;
        if (tree.decode(in, 16, count) != brov::net::testing::reference_decode_adaptive(in, 16, count)) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_huffman_decode
