#pragma once
// Test helper: the CoD4 coder in its plain form, the tree followed entry by
// entry and words written bit by bit, the oracle of the table-driven coder.
// Slow on purpose; never used by the server.

#include "cod4/net/huffman.h"
#include "net/huffman_testing.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brov::cod4::testing {

// Reads the input bit by bit, least significant first; stops at the end
// word or when the input ends inside a word or before one.
inline std::vector<std::uint8_t> reference_decode_cod4(const Cod4HuffmanCode& code,
                                                       std::span<const std::uint8_t> in) {
    const auto& nodes = code.nodes();
    std::vector<std::uint8_t> out;
    const std::uint64_t total = std::uint64_t{in.size()} * 8;
    std::uint64_t pos = 0;
    while (pos < total) {
        std::uint16_t entry = 0;
        std::size_t node = 0;
        bool complete = false;
        while (pos < total) {
            const unsigned bit = (in[static_cast<std::size_t>(pos / 8)] >> (pos % 8)) & 1;
            ++pos;
            entry = nodes.at(node).child[bit];
            if (entry & HUFFMAN_LEAF) {
                complete = true;
                break;
            }
            node = entry;
        }
        if (!complete) break;
        const unsigned symbol = entry & 0x7FFF;
        if (symbol == HUFFMAN_END) break;
        out.push_back(static_cast<std::uint8_t>(symbol));
    }
    return out;
}

// Each byte's word bit by bit, first character first.
inline std::vector<std::uint8_t> reference_encode_cod4(const Cod4HuffmanCode& code,
                                                       std::span<const std::uint8_t> bytes) {
    return net::testing::reference_pack_words(bytes, [&](std::uint8_t b) { return code.code(b); });
}

}  // namespace brov::cod4::testing
