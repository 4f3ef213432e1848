#pragma once
// The CoD4 packet code: a fixed prefix code of 257 words, one per byte value
// and a last one (symbol 256) that ends a message. Bits are packed least
// significant first within each byte; bit 0 of a stored word is its first
// wire bit. The coding operations never fail on any input.

#include "net/huffman_runs.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brov::cod4 {

// The symbol of the word that ends a message.
inline constexpr std::uint16_t HUFFMAN_END = 256;
// A child entry with this bit set is a leaf; its low 15 bits are the symbol.
inline constexpr std::uint16_t HUFFMAN_LEAF = 0x8000;

struct Cod4HuffmanNode {
    // Child for bit 0 and bit 1: 0 = none (node 0 is the root), else a node
    // index or HUFFMAN_LEAF | symbol.
    std::array<std::uint16_t, 2> child{};
};

struct Cod4HuffmanWord {
    std::uint16_t bits = 0;  // first wire bit in bit 0
    std::uint8_t length = 0;
};

// Read-only after `build_huffman_cod4`.
class Cod4HuffmanCode {
public:
    const std::vector<Cod4HuffmanNode>& nodes() const { return nodes_; }
    // `symbol` is 0 to 256; anything else is an internal error.
    const Cod4HuffmanWord& code(unsigned symbol) const;

    static constexpr unsigned MAX_LENGTH = 11;
    // Shortest word: the decoder sizes its output by it before decoding.
    static constexpr unsigned MIN_LENGTH = 3;

private:
    friend Cod4HuffmanCode build_huffman_cod4(std::span<const std::string_view, 257>);
    friend std::span<const std::uint8_t> huffman_decode_cod4_into(const Cod4HuffmanCode&, std::span<const std::uint8_t>,
                                                                  net::HuffmanRoom&);

    std::vector<Cod4HuffmanNode> nodes_;
    std::array<Cod4HuffmanWord, 257> codes_{};
    // By the next HUFFMAN_RUN_WIDTH input bits: the one word they start
    // with, and the whole words they hold up to the end word.
    std::vector<net::HuffmanSingle> table_;
    std::vector<net::HuffmanRun> runs_;
};

// Builds the tree and the code table from the word table.
Cod4HuffmanCode build_huffman_cod4();
// The same from other words, one per symbol, each a text of '0' and '1'
// giving its wire bits first to last. Words that are not a complete prefix
// code, or one shorter than MIN_LENGTH or longer than MAX_LENGTH, are an
// internal error.
Cod4HuffmanCode build_huffman_cod4(std::span<const std::string_view, 257> words);

// Codes every byte; the end word is never written here, and the unused high
// bits of the last byte are 0.
std::vector<std::uint8_t> huffman_encode_cod4(const Cod4HuffmanCode& code, std::span<const std::uint8_t> bytes);

// Decodes up to the end word (ignoring what follows it) or until the input
// runs out; a word cut off by the end of the input is dropped.
std::vector<std::uint8_t> huffman_decode_cod4(const Cod4HuffmanCode& code, std::span<const std::uint8_t> bytes);
// The same into `room`: the decoded bytes, which view the room and last until
// its next decode, so that a client datagram decodes without an allocation.
std::span<const std::uint8_t> huffman_decode_cod4_into(const Cod4HuffmanCode& code, std::span<const std::uint8_t> bytes,
                                                       net::HuffmanRoom& room);

}  // namespace brov::cod4
