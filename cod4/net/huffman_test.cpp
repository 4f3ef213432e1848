#include "cod4/net/huffman.h"

#include "base/internal_error.h"

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brov::cod4 {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Cod4HuffmanCode& cod4_code() {
    static const Cod4HuffmanCode code = build_huffman_cod4();
    return code;
}

// Writes words least significant bit first, as the wire has them.
struct BitWriter {
    Bytes bytes;
    std::uint64_t pos = 0;
    void bits(const std::string& word) {
        for (char c : word) {
            if (pos % 8 == 0) bytes.push_back(0);
            if (c == '1') bytes.back() = static_cast<std::uint8_t>(bytes.back() | (1u << (pos % 8)));
            ++pos;
        }
    }
};

std::string word_text(unsigned symbol) {
    const Cod4HuffmanWord& w = cod4_code().code(symbol);
    std::string s;
    for (unsigned i = 0; i < w.length; ++i) s += ((w.bits >> i) & 1) ? '1' : '0';
    return s;
}

// Follows the tree entry by entry: the reference for the table decoder.
Bytes decode_by_walking(const Bytes& in) {
    const auto& nodes = cod4_code().nodes();
    Bytes out;
    const std::uint64_t total = in.size() * 8;
    std::uint64_t pos = 0;
    while (pos < total) {
        std::uint16_t entry = 0;
        std::size_t node = 0;
        bool complete = false;
        while (pos < total) {
            const unsigned bit = (in[pos / 8] >> (pos % 8)) & 1;
            ++pos;
            entry = nodes[node].child[bit];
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

TEST(Cod4Huffman, WordTable) {
    EXPECT_EQ(word_text(0), "100");
    EXPECT_EQ(word_text(1), "10100");
    EXPECT_EQ(word_text(255), "011100");
    EXPECT_EQ(word_text(HUFFMAN_END), "10111101100");
    double kraft = 0;
    for (unsigned s = 0; s <= 256; ++s) {
        SCOPED_TRACE(s);
        EXPECT_GE(cod4_code().code(s).length, 3);
        EXPECT_LE(cod4_code().code(s).length, 11);
        kraft += std::ldexp(1.0, -cod4_code().code(s).length);
    }
    EXPECT_EQ(kraft, 1.0);
    // A complete binary tree of 257 leaves has 256 internal nodes.
    EXPECT_EQ(cod4_code().nodes().size(), 256u);
}

TEST(Cod4Huffman, EncodeVectors) {
    EXPECT_EQ(huffman_encode_cod4(cod4_code(), Bytes{}), Bytes{});
    EXPECT_EQ(huffman_encode_cod4(cod4_code(), Bytes{0x00}), Bytes{0x01});
}

TEST(Cod4Huffman, DecodeStopsAtTheEndWord) {
    BitWriter w;
    w.bits(word_text('h'));
    w.bits(word_text('i'));
    w.bits("10111101100");
    w.bits(word_text('x'));
    w.bits(word_text('y'));
    EXPECT_EQ(huffman_decode_cod4(cod4_code(), w.bytes), (Bytes{'h', 'i'}));
}

TEST(Cod4Huffman, DecodeEdgeCases) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        // "100" (byte 0), then "00100", which only begins a longer word.
        {"input ends inside a word", {0x21}, {0x00}},
        // The end word 10111101100, then ones that are ignored.
        {"end word first", {0xBD, 0xF9, 0xFF}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(huffman_decode_cod4(cod4_code(), c.in), c.out);
    }
}

TEST(Cod4Huffman, RoundTripAndAgreementWithTreeWalk) {
    std::mt19937 rng(99);
    for (std::size_t size : {1u, 5u, 8u, 300u, 1400u, 16384u}) {
        SCOPED_TRACE(size);
        Bytes in(size);
        for (auto& b : in) b = static_cast<std::uint8_t>(rng());
        const Bytes enc = huffman_encode_cod4(cod4_code(), in);
        const Bytes dec = huffman_decode_cod4(cod4_code(), enc);
        // Zero padding never completes a word longer than what it pads.
        ASSERT_GE(dec.size(), in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), dec.begin()));
        EXPECT_EQ(dec, decode_by_walking(enc));
        EXPECT_EQ(huffman_decode_cod4(cod4_code(), in), decode_by_walking(in));
    }
}

// 257 words of a complete prefix code: symbol 0 is `first`, then every
// extension of each prefix by `bits` more bits, in order.
std::vector<std::string> code_words(const std::string& first,
                                    std::initializer_list<std::pair<std::string, unsigned>> groups) {
    std::vector<std::string> words = {first};
    for (const auto& [prefix, bits] : groups) {
        for (unsigned v = 0; v < (1u << bits); ++v) {
            std::string w = prefix;
            for (unsigned i = bits; i-- > 0;) w += ((v >> i) & 1) ? '1' : '0';
            words.push_back(w);
        }
    }
    return words;
}

TEST(Cod4Huffman, BuilderRejectsAWordShorterThanThreeBits) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        bool builds;
    };
    const Case cases[] = {
        {"shortest word three bits", code_words("000", {{"001", 6}, {"01", 7}, {"1", 6}}), true},
        {"a two-bit word", code_words("00", {{"01", 7}, {"1", 7}}), false},
        {"an empty word", code_words("", {{"01", 7}, {"1", 7}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.words.size(), 257u);
        std::array<std::string_view, 257> words;
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = c.words[i];
        if (c.builds) {
            const Cod4HuffmanCode code = build_huffman_cod4(words);
            EXPECT_EQ(code.code(0).length, 3);
            // The padding of the last byte may decode into more words.
            const Bytes some = {1, 127, 128, 255};
            const Bytes back = huffman_decode_cod4(code, huffman_encode_cod4(code, some));
            ASSERT_GE(back.size(), some.size());
            EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), some);
        } else {
            EXPECT_THROW(build_huffman_cod4(words), InternalError);
        }
    }
}

}  // namespace
}  // namespace brov::cod4
