#include "cod4/net/huffman.h"
#include "cod4/net/huffman_testing.h"

#include "base/internal_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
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
Bytes decode_by_walking(const Bytes& in) { return testing::reference_decode_cod4(cod4_code(), in); }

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

TEST(Cod4Huffman, AgreesWithTheReferenceCoderOnSeededInputs) {
    std::mt19937 rng(20261218);
    std::vector<std::size_t> sizes(72);
    std::iota(sizes.begin(), sizes.end(), 0);
    for (int i = 0; i < 150; ++i) sizes.push_back(rng() % 1401);
    sizes.push_back(1400);
    // Long enough that the later streams run on past their marked groups.
    for (const std::size_t size : {4000u, 9001u, 16384u}) sizes.push_back(size);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        Bytes plain(size);
        for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
        const Bytes coded = huffman_encode_cod4(cod4_code(), plain);
        ASSERT_EQ(coded, testing::reference_encode_cod4(cod4_code(), plain));
        ASSERT_EQ(huffman_decode_cod4(cod4_code(), coded), decode_by_walking(coded));
        // The end word somewhere among the words, and more words after it.
        BitWriter ended;
        const std::size_t end_at = rng() % (size + 1);
        for (std::size_t i = 0; i <= size; ++i) ended.bits(word_text(i == end_at ? HUFFMAN_END : plain[i % std::max<std::size_t>(size, 1)]));
        EXPECT_EQ(huffman_decode_cod4(cod4_code(), ended.bytes), decode_by_walking(ended.bytes));
        EXPECT_EQ(huffman_decode_cod4(cod4_code(), ended.bytes).size(), end_at);
        // Arbitrary input, cut-off and damaged messages, each an exact-size
        // copy, so a read past its end is one past the allocation.
        Bytes arbitrary(size);
        const unsigned ones = 1 + rng() % 15;
        for (std::uint8_t& b : arbitrary) {
            for (int bit = 0; bit < 8; ++bit) b = static_cast<std::uint8_t>(b | ((rng() % 16 < ones ? 1u : 0u) << bit));
        }
        EXPECT_EQ(huffman_decode_cod4(cod4_code(), arbitrary), decode_by_walking(arbitrary));
        const Bytes cut(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(coded.empty() ? 0 : rng() % coded.size()));
        EXPECT_EQ(huffman_decode_cod4(cod4_code(), cut), decode_by_walking(cut));
        Bytes damaged = coded;
        for (int flip = 0; !damaged.empty() && flip < 3; ++flip) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        EXPECT_EQ(huffman_decode_cod4(cod4_code(), damaged), decode_by_walking(damaged));
    }
}

TEST(Cod4Huffman, EndWordAtEveryWordStopsThere) {
    // The decoder looks for the end word once per group of lookups and takes
    // a group that met it again word by word: the end word at each word of a
    // message falls at every lookup of a group, in the true stream and in
    // each later one (three streams below 1 KB, four above).
    std::mt19937 rng(20270101);
    for (const std::size_t size : {160u, 1100u}) {
        SCOPED_TRACE(size);
        Bytes plain(size);
        for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
        for (std::size_t end_at = 0; end_at <= size; ++end_at) {
            BitWriter ended;
            for (std::size_t i = 0; i < size; ++i) ended.bits(word_text(i == end_at ? HUFFMAN_END : plain[i]));
            if (end_at == size) ended.bits(word_text(HUFFMAN_END));
            const Bytes got = huffman_decode_cod4(cod4_code(), ended.bytes);
            ASSERT_EQ(got.size(), end_at) << end_at;
            ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin())) << end_at;
        }
    }
}

TEST(Cod4Huffman, RepeatedBytesDecodeAsTheWalkDoes) {
    // A byte repeated makes a periodic bit string, on which a decoding
    // started at a byte boundary inside the input may stay out of step with
    // the true word boundaries to the end.
    for (const std::uint8_t fill : {0x00, 0xFF, 0x55, 0xAA, 0x01}) {
        SCOPED_TRACE(int{fill});
        for (std::size_t size = 0; size <= 320; ++size) {
            const Bytes in(size, fill);
            ASSERT_EQ(huffman_decode_cod4(cod4_code(), in), decode_by_walking(in)) << size;
        }
        // Past the groups a later stream marks.
        for (const std::size_t size : {4000u, 16384u}) {
            const Bytes in(size, fill);
            ASSERT_EQ(huffman_decode_cod4(cod4_code(), in), decode_by_walking(in)) << size;
        }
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
