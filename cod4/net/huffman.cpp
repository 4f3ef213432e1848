/*
 * Builds the Huffman code for CoD4 messages from a fixed list of bit strings and uses it to pack
 * and unpack bytes. The builder turns the words into a code list for encoding, a tree that exposes
 * clashes between words, and a flat lookup table from which the run tables are derived. Decoding
 * goes from fast to careful: runs over the bulk of the input, runs over a padded tail, then one
 * symbol at a time up to the last bit. The decoder leans on what the builder has checked, namely
 * the minimum word length and a complete code.
 */
#include "cod4/net/huffman.h"
#include "net/bit_peek.h"

#include "base/internal_error.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace brov::cod4 {
namespace {


// One word per symbol, written first wire bit first.
constexpr std::array<std::string_view, 257> WORDS = {
    "100", "10100", "110110", "110101", "111110", "110010", "00000", "001110",
    "1010111", "0110001", "0000110", "11100101", "11000010", "11010010", "10111011", "0101101",
    "0010001", "0100100", "01100101", "01001110", "111111101", "111010111", "0001001", "01001111",
    "01010100", "111100000", "11101111", "00001110", "01101001", "00010110", "01100000", "11000110",
    "010100", "110111010", "0010111", "111111100", "110000111", "101101000", "110111101", "110001000",
    "111000110", "001101001", "001101011", "010001110", "00111101", "111000000", "110100110", "101011001",
    "0100000", "0011000", "11110101", "11110100", "11011100", "01011100", "01001100", "01001101",
    "10111100", "00001010", "111011001", "101110100", "110100111", "111100010", "01101100", "11100001",
    "0101111", "10110000", "11110011", "01001010", "0001100", "00001000", "110100000", "111101110",
    "00101011", "110011101", "111000111", "001111100", "101010100", "111111111", "0100001", "0111011",
    "00011100", "000010010", "110000010", "000010011", "011111000", "011011100", "011001101", "001011011",
    "111001111", "011101001", "000111011", "110000110", "101101010", "000100010", "001010101", "01011101",
    "11101001", "00011010", "111000101", "101101001", "00010100", "011111001", "01000100", "101110101",
    "00001011", "001111101", "1110101001", "001111000", "11000000", "110111110", "110011111", "111100100",
    "01010111", "011111011", "111111110", "111001110", "101110011", "1111110000", "110100010", "011110101",
    "00011111", "011010111", "011111111", "101100101", "111111010", "110011000", "01000110", "10101000",
    "001001", "10101001", "11000111", "10111111", "01001011", "001011000", "101100100", "101111010",
    "11101000", "011101010", "001011001", "011110110", "00101001", "010101100", "11101101", "110011010",
    "111101101", "001101101", "010101101", "010001011", "101101100", "1110101000", "000111010", "000011110",
    "101110001", "011011101", "101011000", "011010000", "110100011", "000101011", "000101010", "111001100",
    "01101101", "001010001", "010110010", "1110111010", "011110111", "1110111001", "000011111", "1110001000",
    "010101011", "1011110111", "110011110", "1111110001", "010001010", "111011000", "001101010", "001011010",
    "10110111", "110000011", "001101000", "001000000", "010101010", "101101011", "00110111", "110001001",
    "110111111", "001000001", "000100011", "011111010", "111010110", "111111011", "111100001", "00011110",
    "0011001", "01111001", "01111000", "111010101", "01011000", "011101000", "011010110", "101101101",
    "00011011", "001111111", "1111001011", "1110001001", "110111100", "011001111", "010110011", "101110000",
    "111111001", "001101100", "101011010", "001111001", "1111001010", "10111101101", "011000011", "001010000",
    "10101011", "011010001", "1110111011", "011001100", "101010101", "011001110", "111100011", "00010000",
    "11100100", "101011011", "101110010", "011111110", "101111100", "1110111000", "001010100", "101111101",
    "111001101", "011110100", "011000010", "001111110", "110011011", "010001111", "111000001", "00100001",
    "10110011", "110011001", "011101011", "110111011", "111101111", "110011100", "110100001", "00010111",
    "01101010", "111101100", "01101111", "01100100", "01111110", "10110001", "11000101", "011100",
    "10111101100",};


}  // namespace

const Cod4HuffmanWord& Cod4HuffmanCode::code(unsigned symbol) const { return brov::at(codes_, symbol); }

// Uses the built-in word list; the overload below takes any list of 257 words and applies the same
// checks to it.
Cod4HuffmanCode build_huffman_cod4() { return build_huffman_cod4(WORDS); }

// Fails with an internal error unless the words are within the length limits, prefix-free and
// complete, so a returned code can be used without further tests.
Cod4HuffmanCode build_huffman_cod4(std::span<const std::string_view, 257> words) {
    Cod4HuffmanCode code;
    // The root takes index 0. No node ever points back to the root, so a child value of 0 can mean
    // "nothing here yet".
    code.nodes_.push_back({});
    for (unsigned symbol = 0; symbol < words.size(); ++symbol) {
        const std::string_view word = words[symbol];
        // The decoder sizes its output by this minimum: at three bits a symbol, 3 input bytes hold
        // at most 8 symbols. A shorter word would let it write past that room.
        if (word.size() < Cod4HuffmanCode::MIN_LENGTH) internal_error("a CoD4 Huffman word shorter than three bits");
        if (word.size() > Cod4HuffmanCode::MAX_LENGTH) internal_error("a CoD4 Huffman word too long");
        std::size_t node = 0;
        Cod4HuffmanWord w;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const unsigned c = word[i] == '1' ? 1 : 0;
            // The first wire bit goes into bit 0, so "110110" becomes 1 + 2 + 8 + 16 = 27 with
            // length 6. The table lookup depends on this order, since the next wire bit must be
            // the lowest bit of the index.
            w.bits = static_cast<std::uint16_t>(w.bits | (c << i));
            if (i + 1 == word.size()) {
                // The slot is taken when the same word came before or when a longer earlier word
                // runs through it; in both cases the input could be read in two ways.
                if (code.nodes_[node].child[c] != 0) internal_error("a CoD4 Huffman word that is not prefix-free");
                // The leaf mark keeps the entry nonzero even for symbol 0, which would otherwise
                // look like an empty slot.
                code.nodes_[node].child[c] = static_cast<std::uint16_t>(HUFFMAN_LEAF | symbol);
                break;
            }
            std::uint16_t next = code.nodes_[node].child[c];
            // An earlier, shorter word ends here, so it is a prefix of the current one. With the
            // check above, a clash is found whichever of the two words comes first.
            if (next & HUFFMAN_LEAF) internal_error("a CoD4 Huffman word that is not prefix-free");
            if (next == 0) {
                next = static_cast<std::uint16_t>(code.nodes_.size());
                // The link is stored before `push_back`, which may move the vector. Nodes are
                // addressed by index throughout, so such a move leaves no stale pointer.
                code.nodes_[node].child[c] = next;
                code.nodes_.push_back({});
            }
            node = next;
        }
        w.length = static_cast<std::uint8_t>(word.size());
        code.codes_[symbol] = w;
    }

    static_assert(Cod4HuffmanCode::MAX_LENGTH <= net::HUFFMAN_RUN_WIDTH);
    constexpr unsigned width = net::HUFFMAN_RUN_WIDTH;
    code.table_.assign(std::size_t{1} << width, {});
    for (unsigned symbol = 0; symbol < code.codes_.size(); ++symbol) {
        const Cod4HuffmanWord& w = code.codes_[symbol];
        // Fills each index whose low `w.length` bits are this word, whatever the bits above them.
        // "100" has bits 1 and length 3, so it owns 1, 9, 17 and so on in steps of 8. As the words
        // are prefix-free, no entry is written twice.
        for (std::uint32_t rest = 0; rest < (1u << (width - w.length)); ++rest) {
            code.table_[w.bits | (rest << w.length)] = {static_cast<std::uint16_t>(symbol), w.length};
        }
    }
    // A length still at 0 marks a bit pattern that starts no word. The decoder would not advance
    // on such an entry, so an incomplete code is refused here, before the runs are built from the
    // table.
    for (const auto& e : code.table_) {
        if (e.length == 0) internal_error("an incomplete CoD4 Huffman code");
    }
    code.runs_ = net::build_huffman_runs(code.table_, HUFFMAN_END);
    return code;
}

// The callback looks words up by byte value, so it can ask for symbols 0 to 255 but not for the
// last one, 256. `MAX_LENGTH` tells the packer the longest word to expect.
std::vector<std::uint8_t> huffman_encode_cod4(const Cod4HuffmanCode& code, std::span<const std::uint8_t> bytes) {
    return net::pack_code_words(bytes, Cod4HuffmanCode::MAX_LENGTH,
                                [&](std::uint8_t b) -> const Cod4HuffmanWord& { return code.code(b); });
}

// The returned span points into `room`, so the caller must keep the room alive and its memory
// unchanged for as long as the bytes are in use.
std::span<const std::uint8_t> huffman_decode_cod4_into(const Cod4HuffmanCode& code, std::span<const std::uint8_t> bytes,
                                                       net::HuffmanRoom& room) {
    // Widened to 64 bits before multiplying, so the bit count cannot wrap where `size_t` has 32
    // bits.
    const std::uint64_t total = std::uint64_t{bytes.size()} * 8;
    // Every word has at least MIN_LENGTH bits (the builder checks it), and
    // the room is sized by that, so the writes below need no check.
    std::uint8_t* const start = room.room(net::huffman_runs_room(bytes.size(), Cod4HuffmanCode::MIN_LENGTH));
    const net::HuffmanRunEnd bulk = net::decode_huffman_runs<true>(code.runs_, code.table_, Cod4HuffmanCode::MIN_LENGTH,
                                                                   bytes, start);
    // Output and bit position carry on exactly where the bulk pass stopped; the stages below
    // extend the same buffer.
    std::uint8_t* o = start + bulk.size;
    std::uint64_t pos = bulk.pos;
    // The end symbol was met in the bulk pass, so whatever bits follow it are not decoded.
    if (bulk.ended) return {start, static_cast<std::size_t>(o - start)};
    const net::PaddedTail tail(bytes, pos);
    if (net::decode_huffman_tail_runs<true>(code.runs_, tail, total, pos, o)) {
        return {start, static_cast<std::size_t>(o - start)};
    }
    while (pos < total) {
        // The code is complete, so the padded lookup finds the word the input
        // starts with, or one longer than what is left when the input ends
        // inside a word.
        const auto& e = code.table_[tail.peek(pos, net::HUFFMAN_RUN_WIDTH)];
        // The match may rest partly on padding. With 3 bits left and a word of 5, the symbol was
        // never fully sent, so decoding stops instead of adding a byte that was not in the
        // message.
        if (pos + e.length > total) break;
        pos += e.length;
        // The end symbol stops the output and is not stored as a byte. Input without one is
        // accepted too and ends when its bits run out.
        if (e.symbol == HUFFMAN_END) break;
        *o++ = static_cast<std::uint8_t>(e.symbol);
    }
    return {start, static_cast<std::size_t>(o - start)};
}

// Copies the result because the room is local and the span into it would dangle after the return.
// Callers that decode often can keep a room and use `huffman_decode_cod4_into` to avoid the copy.
std::vector<std::uint8_t> huffman_decode_cod4(const Cod4HuffmanCode& code, std::span<const std::uint8_t> bytes) {
    net::HuffmanRoom room;
    const std::span<const std::uint8_t> plain = huffman_decode_cod4_into(code, bytes, room);
    return std::vector<std::uint8_t>(plain.begin(), plain.end());
}

}  // namespace brov::cod4
