#include "net/huffman.h"
#include "net/huffman_testing.h"
#include "net/bit_peek.h"

#include "base/internal_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace brov::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

const HuffmanCode& fixed_code() {
    static const HuffmanCode code = build_huffman_code();
    return code;
}

std::string bits_text(const HuffmanWord& w) {
    std::string s;
    for (unsigned i = 0; i < w.length; ++i) s += ((w.bits >> i) & 1) ? '1' : '0';
    return s;
}

// Walks the finished tree bit by bit: the reference the table decoder must agree with.
Bytes decode_by_walking(const HuffmanCode& code, const Bytes& in) {
    return testing::reference_decode_fixed(code.nodes(), code.root(), in);
}

bool same_tree_node(const HuffmanTreeNode& a, const HuffmanTreeNode& b) {
    return a.left == b.left && a.right == b.right && a.symbol == b.symbol;
}

bool same_word(const HuffmanWord& a, const HuffmanWord& b) { return a.bits == b.bits && a.length == b.length; }

// The constant's text for the tree `code` gives, to paste when the
// construction changes on purpose.
std::string inner_children_text(const testing::ReferenceFixedCode& code) {
    std::string text;
    for (std::size_t k = 2; k < code.nodes.size(); k += 2) {
        const HuffmanTreeNode& n = code.nodes[k];
        text += std::to_string(n.left) + ", " + std::to_string(n.right) + (k % 16 == 0 ? ",\n" : ", ");
    }
    return text;
}

// Growing the fixed code takes a million adaptive steps: once per run.
const testing::ReferenceFixedCode& grown_fixed_code() {
    static const testing::ReferenceFixedCode code = testing::reference_fixed_code(huffman_frequencies());
    return code;
}

TEST(FixedHuffman, ConstantTreeIsTheOneTheFrequencyTableGrows) {
    const testing::ReferenceFixedCode& grown = grown_fixed_code();
    const HuffmanCode code = build_huffman_code();
    const HuffmanCode regrown = build_huffman_code(huffman_frequencies());
    bool same = code.root() == grown.root && regrown.root() == grown.root &&
                code.nodes().size() == grown.nodes.size() && regrown.nodes().size() == grown.nodes.size();
    for (std::size_t i = 0; same && i < grown.nodes.size(); ++i) {
        same = same_tree_node(code.nodes()[i], grown.nodes[i]) && same_tree_node(regrown.nodes()[i], grown.nodes[i]);
    }
    EXPECT_TRUE(same) << "the grown tree's inner children:\n" << inner_children_text(grown);
    for (unsigned s = 0; s < 256; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(same_word(code.code(static_cast<std::uint8_t>(s)), grown.codes[s]));
        EXPECT_TRUE(same_word(regrown.code(static_cast<std::uint8_t>(s)), grown.codes[s]));
    }
    EXPECT_TRUE(same_word(code.nyt_code(), grown.nyt_code));
    EXPECT_TRUE(same_word(regrown.nyt_code(), grown.nyt_code));
    EXPECT_EQ(code.longest(), 11u);
}

TEST(FixedHuffman, FrequencyTableSumsToTheAdaptiveStepCount) {
    const auto& f = huffman_frequencies();
    EXPECT_EQ(std::accumulate(f.begin(), f.end(), std::uint64_t{0}), 1053340u);
    for (unsigned s = 0; s < 256; ++s) EXPECT_NE(f[s], 0u) << s;
}

TEST(FixedHuffman, KnownCodeWords) {
    const HuffmanCode& code = fixed_code();
    EXPECT_EQ(code.nodes().size(), 513u);
    struct Case {
        std::uint8_t byte;
        const char* bits;  // first wire bit first
    };
    const Case cases[] = {{0, "01"}, {208, "000000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.byte});
        EXPECT_EQ(bits_text(code.code(c.byte)), c.bits);
    }
    const std::pair<std::uint8_t, unsigned> lengths[] = {{1, 5}, {8, 5}, {7, 6}, {32, 6}, {128, 6}, {255, 6}};
    for (const auto& [byte, length] : lengths) {
        SCOPED_TRACE(int{byte});
        EXPECT_EQ(code.code(byte).length, length);
    }
    EXPECT_EQ(bits_text(code.nyt_code()), "00000000100");
}

TEST(FixedHuffman, OnlyByte247HasAnElevenBitCode) {
    const HuffmanCode& code = fixed_code();
    for (unsigned s = 0; s < 256; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(code.code(static_cast<std::uint8_t>(s)).length == 11, s == 247);
        EXPECT_LE(code.code(static_cast<std::uint8_t>(s)).length, 11);
    }
    // Its sibling is the NYT leaf.
    EXPECT_EQ(bits_text(code.code(247)), "00000000101");
}

TEST(FixedHuffman, CodeIsACompletePrefixCode) {
    const HuffmanCode& code = fixed_code();
    double kraft = std::ldexp(1.0, -code.nyt_code().length);
    for (unsigned s = 0; s < 256; ++s) kraft += std::ldexp(1.0, -code.code(static_cast<std::uint8_t>(s)).length);
    EXPECT_EQ(kraft, 1.0);
}

TEST(FixedHuffman, BuilderRejectsAWordShorterThanTwoBits) {
    struct Case {
        const char* name;
        std::uint32_t first_byte_count;
        bool builds;
    };
    // Byte 0 weighing more than all the others together hangs beside the
    // root: a one-bit word.
    const Case cases[] = {
        {"every byte value once", 1, true},
        {"byte 0 ahead of the rest, still below the root", 50, true},
        {"byte 0 heavier than all the rest", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint32_t, 256> frequencies;
        frequencies.fill(1);
        frequencies[0] = c.first_byte_count;
        if (c.builds) {
            const HuffmanCode code = build_huffman_code(frequencies);
            Bytes all(256);
            std::iota(all.begin(), all.end(), 0);
            const Bytes back = huffman_decode_buffer(code, huffman_encode_buffer(code, all));
            ASSERT_GE(back.size(), all.size());
            EXPECT_EQ(Bytes(back.begin(), back.begin() + 256), all);
        } else {
            EXPECT_THROW(build_huffman_code(frequencies), InternalError);
        }
    }
}

TEST(FixedHuffman, EncodeAbc) {
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(huffman_encode_buffer(fixed_code(), abc), (Bytes{0x3C, 0xAB, 0x1F, 0x03}));
    unsigned bits = 0;
    for (auto b : abc) bits += fixed_code().code(b).length;
    EXPECT_EQ(bits, 26u);
}

TEST(FixedHuffman, DecodeVectors) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    };
    const Case cases[] = {
        {"abc and padding", {0x3C, 0xAB, 0x1F, 0x03}, {0x61, 0x62, 0x63, 0xD0}},
        {"zero byte", {0x00}, {0xD0}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(huffman_decode_buffer(fixed_code(), c.in), c.out);
    }
}

TEST(FixedHuffman, NytCodeDecodesToZero) {
    // 00000000100 then zero padding up to 16 bits (byte 208 needs nine bits, so the
    // five bits left decode as one more code or a run past the end).
    const Bytes in = {0x00, 0x01};
    const Bytes out = huffman_decode_buffer(fixed_code(), in);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out, decode_by_walking(fixed_code(), in));
}

TEST(FixedHuffman, RoundTripAndAgreementWithTreeWalk) {
    std::mt19937 rng(12345);
    for (std::size_t size : {1u, 2u, 7u, 8u, 9u, 100u, 1400u, 16384u}) {
        SCOPED_TRACE(size);
        Bytes in(size);
        for (auto& b : in) b = static_cast<std::uint8_t>(rng());
        const Bytes enc = huffman_encode_buffer(fixed_code(), in);
        const Bytes dec = huffman_decode_buffer(fixed_code(), enc);
        ASSERT_GE(dec.size(), in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), dec.begin()));
        EXPECT_EQ(dec, decode_by_walking(fixed_code(), enc));
        // Arbitrary bytes decode as the tree walk does.
        EXPECT_EQ(huffman_decode_buffer(fixed_code(), in), decode_by_walking(fixed_code(), in));
    }
}

// One buffer coding message after message, longer and shorter ones in
// turn, holds each message's own code: nothing of an earlier one shows.
TEST(FixedHuffman, EncodeIntoAReusedBufferCodesEachMessageAlone) {
    std::mt19937 rng(4242);
    Bytes reused;
    for (std::size_t size : {1400u, 3u, 0u, 900u, 1u, 1400u, 17u}) {
        SCOPED_TRACE(size);
        Bytes in(size);
        // Bytes of all ones code to words of ones, which would show in any
        // padding bit left from an earlier message.
        for (auto& b : in) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
        huffman_encode_into(fixed_code(), in, reused);
        EXPECT_EQ(reused, huffman_encode_buffer(fixed_code(), in));
    }
}

// One room decoding input after input, longer and shorter ones in turn (and
// one past the room in place), gives each input's own bytes and no more:
// nothing an earlier decode left in the room shows.
TEST(FixedHuffman, DecodeIntoAReusedRoomDecodesEachInputAlone) {
    std::mt19937 rng(351);
    HuffmanRoom room;
    for (std::size_t size : {1385u, 3u, 0u, 900u, 1u, 1385u, 16384u, 17u, 2u}) {
        SCOPED_TRACE(size);
        Bytes in(size);
        // Bytes of all ones decode to long runs of one word, which would show
        // past the end of a shorter input's bytes.
        for (auto& b : in) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
        const std::span<const std::uint8_t> out = huffman_decode_into(fixed_code(), in, room);
        EXPECT_EQ(Bytes(out.begin(), out.end()), decode_by_walking(fixed_code(), in));
    }
}

// A frequency table that falls off geometrically, so the rarest bytes sit
// twelve bits deep: the longest word the decode tables take.
std::array<std::uint32_t, 256> geometric_frequencies() {
    std::array<std::uint32_t, 256> f;
    std::uint64_t v = 20000000;
    for (auto& x : f) {
        x = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(v / 1000));
        v = v * 987 / 1000;
    }
    return f;
}

// Bytes with a chance of each bit being 1 of `ones` / 16: runs of zeros reach
// the longest words, runs of ones the other side of the tree.
Bytes skewed_bits(std::mt19937& rng, std::size_t size, unsigned ones) {
    Bytes out(size);
    for (std::uint8_t& b : out) {
        for (int bit = 0; bit < 8; ++bit) b = static_cast<std::uint8_t>(b | ((rng() % 16 < ones ? 1u : 0u) << bit));
    }
    return out;
}

TEST(FixedHuffman, AgreesWithTheReferenceCoderOnSeededInputs) {
    struct Case {
        const char* name;
        std::array<std::uint32_t, 256> frequencies;
        bool constant;  // the fixed code, from its constant tree
        unsigned longest;
    };
    std::array<std::uint32_t, 256> once;
    once.fill(1);
    const Case cases[] = {
        {"the fixed code", huffman_frequencies(), true, 11},
        {"every byte value once", once, false, 9},
        {"a geometric table", geometric_frequencies(), false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ReferenceFixedCode ref =
            c.constant ? grown_fixed_code() : testing::reference_fixed_code(c.frequencies);
        const HuffmanCode code = c.constant ? build_huffman_code() : build_huffman_code(c.frequencies);
        ASSERT_EQ(code.longest(), c.longest);
        std::discrete_distribution<int> like_messages(c.frequencies.begin(), c.frequencies.end());
        std::mt19937 rng(20261218);
        std::vector<std::size_t> sizes(72);
        std::iota(sizes.begin(), sizes.end(), 0);
        for (int i = 0; i < 120; ++i) sizes.push_back(rng() % 1401);
        sizes.push_back(1400);
        // Long enough that the later streams run on past their marked groups.
        for (const std::size_t size : {4000u, 9001u, 16384u}) sizes.push_back(size);
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(size);
            Bytes plain(size);
            for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : like_messages(rng));
            const Bytes coded = huffman_encode_buffer(code, plain);
            ASSERT_EQ(coded, testing::reference_pack_words(plain, [&](std::uint8_t b) { return ref.codes[b]; }));
            ASSERT_EQ(huffman_decode_buffer(code, coded), testing::reference_decode_fixed(ref.nodes, ref.root, coded));
            // Arbitrary input, cut-off and damaged messages decode as the walk
            // does; each is an exact-size copy, so a read past its end is one
            // past the allocation.
            const Bytes arbitrary = skewed_bits(rng, size, 1 + rng() % 15);
            EXPECT_EQ(huffman_decode_buffer(code, arbitrary),
                      testing::reference_decode_fixed(ref.nodes, ref.root, arbitrary));
            const Bytes cut(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(coded.empty() ? 0 : rng() % coded.size()));
            EXPECT_EQ(huffman_decode_buffer(code, cut), testing::reference_decode_fixed(ref.nodes, ref.root, cut));
            Bytes damaged = coded;
            for (int flip = 0; !damaged.empty() && flip < 3; ++flip) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            EXPECT_EQ(huffman_decode_buffer(code, damaged),
                      testing::reference_decode_fixed(ref.nodes, ref.root, damaged));
        }
    }
}

// Inputs shorter than the short-input limit decode a word a lookup, through
// a first level of ten bits and, for longer words, a second: every length
// up to a little past the limit, for codes whose longest words have 9, 11
// and 12 bits, with the messages' own bytes, with only words longer than
// the first level (or only the longest, where none is), and with arbitrary
// bits, decodes as the walk does. Each input
// is an exact-size copy, so a read past its end is one past the allocation.
TEST(FixedHuffman, ShortInputsDecodeAsTheWalkDoesAtEveryLength) {
    struct Case {
        const char* name;
        std::array<std::uint32_t, 256> frequencies;
        bool constant;
    };
    std::array<std::uint32_t, 256> once;
    once.fill(1);
    const Case cases[] = {
        {"the fixed code", huffman_frequencies(), true},
        {"every byte value once", once, false},
        {"a geometric table", geometric_frequencies(), false},
    };
    std::mt19937 rng(20270102);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ReferenceFixedCode ref =
            c.constant ? grown_fixed_code() : testing::reference_fixed_code(c.frequencies);
        const HuffmanCode code = c.constant ? build_huffman_code() : build_huffman_code(c.frequencies);
        const unsigned long_from = std::min(code.longest(), HuffmanCode::SHORT_FIRST_BITS + 1);
        Bytes long_words;
        for (unsigned b = 0; b < 256; ++b) {
            if (code.code(static_cast<std::uint8_t>(b)).length >= long_from) {
                long_words.push_back(static_cast<std::uint8_t>(b));
            }
        }
        ASSERT_FALSE(long_words.empty());
        std::discrete_distribution<int> like_messages(c.frequencies.begin(), c.frequencies.end());
        HuffmanRoom room;
        for (std::size_t size = 0; size <= HuffmanCode::SHORT_INPUT_BYTES + 8; ++size) {
            SCOPED_TRACE(size);
            Bytes like(size);
            for (std::uint8_t& b : like) b = static_cast<std::uint8_t>(like_messages(rng));
            Bytes longer(size);
            for (std::uint8_t& b : longer) b = long_words[rng() % long_words.size()];
            for (const Bytes& plain : {like, longer}) {
                const Bytes coded = huffman_encode_buffer(code, plain);
                const Bytes expected = testing::reference_decode_fixed(ref.nodes, ref.root, coded);
                ASSERT_EQ(huffman_decode_buffer(code, coded), expected);
                const std::span<const std::uint8_t> into = huffman_decode_into(code, coded, room);
                ASSERT_TRUE(std::equal(into.begin(), into.end(), expected.begin(), expected.end()));
            }
            for (const unsigned ones : {1u, 8u, 15u}) {
                const Bytes arbitrary = skewed_bits(rng, size, ones);
                ASSERT_EQ(huffman_decode_buffer(code, arbitrary),
                          testing::reference_decode_fixed(ref.nodes, ref.root, arbitrary));
            }
        }
    }
}

// Words go out several between stores: runs of the longest word (byte 247,
// eleven bits) and of ten-bit words, after a front part that leaves the run
// at each bit offset within a byte, and at each place within a group, code
// as one word after another does.
TEST(FixedHuffman, RunsOfTheLongestWordsAtEveryBitOffsetCodeAsTheReference) {
    const HuffmanCode code = build_huffman_code();
    std::vector<std::uint8_t> ten_bit;
    for (unsigned b = 0; b < 256; ++b)
        if (code.code(static_cast<std::uint8_t>(b)).length == 10) ten_bit.push_back(static_cast<std::uint8_t>(b));
    ASSERT_FALSE(ten_bit.empty());
    std::mt19937 rng(3141);
    std::array<bool, 8> offsets{};
    for (std::size_t front = 0; front < 12; ++front) {
        for (std::size_t run = 0; run <= 16; ++run) {
            Bytes plain(front);
            for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(rng());
            unsigned bits = 0;
            for (const std::uint8_t b : plain) bits += code.code(b).length;
            offsets[bits % 8] = true;
            for (std::size_t i = 0; i < run; ++i) plain.push_back(i % 3 == 2 ? ten_bit[rng() % ten_bit.size()] : 247);
            for (std::size_t i = rng() % 7; i > 0; --i) plain.push_back(static_cast<std::uint8_t>(rng()));
            SCOPED_TRACE(::testing::Message() << "front " << front << ", run " << run);
            ASSERT_EQ(huffman_encode_buffer(code, plain),
                      testing::reference_pack_words(plain, [&](std::uint8_t b) { return code.code(b); }));
        }
    }
    // The front parts put the runs at every bit offset.
    for (const bool seen : offsets) EXPECT_TRUE(seen);
}

TEST(FixedHuffman, RepeatedBytesDecodeAsTheWalkDoes) {
    // A byte repeated makes a periodic bit string, on which a decoding
    // started at a byte boundary inside the input may stay out of step with
    // the true word boundaries to the end.
    const HuffmanCode& code = fixed_code();
    for (const std::uint8_t fill : {0x00, 0xFF, 0x55, 0xAA, 0x01}) {
        SCOPED_TRACE(int{fill});
        for (std::size_t size = 0; size <= 320; ++size) {
            const Bytes in(size, fill);
            ASSERT_EQ(huffman_decode_buffer(code, in), decode_by_walking(code, in)) << size;
        }
    }
}

TEST(AdaptiveHuffman, StartState) {
    AdaptiveHuffman tree;
    EXPECT_EQ(tree.node_count(), 1u);
    EXPECT_EQ(tree.root(), 0);
    EXPECT_EQ(tree.nyt(), 0);
    EXPECT_EQ(tree.node(0).symbol, HUFFMAN_NYT);
    EXPECT_EQ(tree.node(0).weight, 0);
    EXPECT_EQ(tree.node(0).left, HUFFMAN_NONE);
    for (unsigned s = 0; s < 256; ++s) EXPECT_EQ(tree.loc(static_cast<std::uint8_t>(s)), HUFFMAN_NONE);
}

TEST(AdaptiveHuffman, FirstSymbolHangsBesideTheNyt) {
    AdaptiveHuffman tree;
    tree.add_ref('x');
    EXPECT_EQ(tree.node_count(), 3u);
    const AdaptiveNode& root = tree.node(tree.root());
    EXPECT_EQ(root.symbol, HUFFMAN_INTERNAL);
    EXPECT_EQ(root.left, tree.nyt());
    EXPECT_EQ(root.right, tree.loc('x'));
    EXPECT_EQ(root.weight, 1);
    EXPECT_EQ(tree.node(tree.loc('x')).weight, 1);
}

// The tree stays a consistent Huffman tree: every internal node weighs the sum
// of its children, and weights never decrease along the rank list.
void expect_consistent(const AdaptiveHuffman& tree) {
    for (std::size_t i = 0; i < tree.node_count(); ++i) {
        const AdaptiveNode& n = tree.node(static_cast<std::int32_t>(i));
        if (n.symbol == HUFFMAN_INTERNAL) {
            ASSERT_EQ(n.weight, tree.node(n.left).weight + tree.node(n.right).weight) << i;
            ASSERT_EQ(tree.node(n.left).parent, static_cast<std::int32_t>(i));
            ASSERT_EQ(tree.node(n.right).parent, static_cast<std::int32_t>(i));
        }
    }
    std::size_t seen = 0;
    for (std::int32_t n = tree.nyt(); n != HUFFMAN_NONE; n = tree.node(n).next) {
        ++seen;
        if (tree.node(n).next != HUFFMAN_NONE) {
            ASSERT_LE(tree.node(n).weight, tree.node(tree.node(n).next).weight);
            ASSERT_EQ(tree.node(tree.node(n).next).prev, n);
        }
    }
    EXPECT_EQ(seen, tree.node_count());
}

TEST(AdaptiveHuffman, StaysConsistentOverEveryByteValue) {
    AdaptiveHuffman tree;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) tree.add_ref(static_cast<std::uint8_t>(rng() % 97 + (i % 3 == 0 ? 150 : 0)));
    for (unsigned s = 0; s < 256; ++s) tree.add_ref(static_cast<std::uint8_t>(s));
    EXPECT_EQ(tree.node_count(), 513u);
    expect_consistent(tree);
}

// Field by field, the slot a node names included.
bool same_node(const AdaptiveNode& a, const AdaptiveNode& b) {
    return a.left == b.left && a.right == b.right && a.parent == b.parent && a.next == b.next && a.prev == b.prev &&
           a.head == b.head && a.weight == b.weight && a.symbol == b.symbol;
}

TEST(AdaptiveHuffman, StepsAgreeWithThePlainRecursiveForm) {
    struct Case {
        const char* name;
        unsigned alphabet;  // symbols drawn from 0 .. alphabet - 1, skewed towards 0
        int steps;
    };
    const Case cases[] = {{"few symbols", 4, 4000}, {"text-like", 70, 6000}, {"every byte value", 256, 6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(20261217);
        std::geometric_distribution<unsigned> skew(8.0 / c.alphabet);
        AdaptiveHuffman fast;
        testing::ReferenceAdaptiveHuffman plain;
        for (int step = 0; step < c.steps; ++step) {
            const auto symbol = static_cast<std::uint8_t>(skew(rng) % c.alphabet);
            fast.add_ref(symbol);
            plain.add_ref(symbol);
            ASSERT_EQ(fast.root(), plain.root()) << step;
            for (std::size_t i = 0; i < fast.node_count(); ++i) {
                const auto n = static_cast<std::int32_t>(i);
                ASSERT_TRUE(same_node(fast.node(n), plain.node(n))) << "step " << step << ", node " << i;
            }
        }
    }
}

TEST(AdaptiveHuffman, DecodeAgreesWithTheBitByBitForm) {
    // Bits drawn with a chance of a 1 from 1/16 to 15/16 walk the tree into
    // every kind of path; counts run past the input, so the zero byte that
    // ends a stream that runs out is covered too.
    std::mt19937 rng(1217);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const unsigned ones = 1 + rng() % 15;
        Bytes in(rng() % 700);
        for (std::uint8_t& b : in) {
            for (int bit = 0; bit < 8; ++bit) b = static_cast<std::uint8_t>(b | ((rng() % 16 < ones ? 1u : 0u) << bit));
        }
        const std::uint64_t first_bit = rng() % 24;
        const std::size_t count = rng() % 4000;
        AdaptiveHuffman tree;
        ASSERT_EQ(tree.decode(in, first_bit, count), testing::reference_decode_adaptive(in, first_bit, count));
    }
    for (const std::size_t count : {0, 1, 2, 9}) {
        SCOPED_TRACE(count);
        AdaptiveHuffman tree;
        EXPECT_EQ(tree.decode({}, 0, count), testing::reference_decode_adaptive({}, 0, count));
    }
}

TEST(AdaptiveHuffman, PoolIsFixedStorage) {
    // The tree owns no heap memory: it is one fixed block, copied bitwise.
    static_assert(std::is_trivially_copyable_v<AdaptiveHuffman>);
    static_assert(std::is_trivially_destructible_v<AdaptiveHuffman>);
    static_assert(sizeof(AdaptiveHuffman) >= HUFFMAN_POOL_SIZE * sizeof(AdaptiveNode));
}

// A message and an end byte coded where they stand against the two joined
// and coded: every length up to a few groups of words, longer ones, bytes
// of the longest word (247) and of all ones, every end byte, into one
// buffer reused from longer messages to shorter ones.
TEST(FixedHuffman, AnEndByteCodedAfterTheMessageCodesAsTheTwoJoined) {
    std::mt19937 rng(9127);
    Bytes reused;
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 48; ++n) sizes.push_back(n);
    for (const std::size_t n : {1299u, 1300u, 4000u, 2u, 16384u, 0u, 7u}) sizes.push_back(n);
    for (std::size_t round = 0; round < 4; ++round) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(size);
            Bytes in(size);
            for (auto& b : in) {
                const unsigned pick = rng() % 4;
                b = static_cast<std::uint8_t>(pick == 0 ? 247 : pick == 1 ? 0xFF : rng());
            }
            const auto end = static_cast<std::uint8_t>(round == 0 ? 247 : round == 1 ? 8 : rng());
            Bytes joined = in;
            joined.push_back(end);
            huffman_encode_ended_into(fixed_code(), in, end, reused);
            ASSERT_EQ(reused, huffman_encode_buffer(fixed_code(), joined)) << "end " << unsigned{end};
        }
    }
}

// The grouped coder against the coder that places one word after another
// and against the bit-by-bit form, for every message length up to a few
// kilobytes and bytes of every kind: one value alone (the shortest word,
// the longest, any), every value alike, the games' own mix, long runs of a
// value, and only the longest words; with an end byte, into a room of
// exactly the size `huffman_encoded_room` gives, with guard bytes behind it
// that no store may touch. A message of nothing but the longest word fills
// that room up to its last machine word exactly. Three codes: the fixed
// one, one whose longest word has 12 bits (coded four bytes a group), and
// one of nine-bit words.
TEST(FixedHuffman, GroupedCoderAgreesWithTheWordByWordCoderOnEveryLengthAndMix) {
    struct Code {
        const char* name;
        HuffmanCode code;
        std::size_t every_length_to;
    };
    std::array<std::uint32_t, 256> once;
    once.fill(1);
    const Code codes[] = {
        {"the fixed code", build_huffman_code(), 2100},
        {"a geometric table", build_huffman_code(geometric_frequencies()), 700},
        {"every byte value once", build_huffman_code(once), 300},
    };
    enum class Mix { One, Shortest, Longest, Uniform, Like, Runs, LongestWords };
    const Mix mixes[] = {Mix::One,  Mix::Shortest, Mix::Longest,     Mix::Uniform,
                         Mix::Like, Mix::Runs,     Mix::LongestWords};
    constexpr std::uint8_t GUARD = 0xA5;
    constexpr std::size_t GUARD_BYTES = 16;
    std::mt19937 rng(20270101);
    for (const Code& c : codes) {
        SCOPED_TRACE(c.name);
        const HuffmanCode& code = c.code;
        const auto word_of = [&](std::uint8_t b) {
            const HuffmanWord& w = code.code(b);
            return PackedWord{static_cast<std::uint32_t>(w.bits), w.length};
        };
        std::uint8_t shortest = 0;
        std::uint8_t longest = 0;
        Bytes longest_words;  // the values of the two longest lengths
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned length = code.code(static_cast<std::uint8_t>(b)).length;
            if (length < code.code(shortest).length) shortest = static_cast<std::uint8_t>(b);
            if (length > code.code(longest).length) longest = static_cast<std::uint8_t>(b);
            if (length + 1 >= code.longest()) longest_words.push_back(static_cast<std::uint8_t>(b));
        }
        ASSERT_EQ(code.code(longest).length, code.longest());
        std::discrete_distribution<int> like(huffman_frequencies().begin(), huffman_frequencies().end());
        std::vector<std::size_t> sizes(c.every_length_to + 1);
        std::iota(sizes.begin(), sizes.end(), 0);
        for (const std::size_t size : {2999u, 3000u, 3001u, 4095u, 4096u, 4097u}) sizes.push_back(size);
        for (const std::size_t size : sizes) {
            for (const Mix mix : mixes) {
                Bytes plain(size);
                const auto one = static_cast<std::uint8_t>(rng());
                for (std::size_t i = 0; i < size;) {
                    std::size_t run = 1;
                    std::uint8_t value = 0;
                    switch (mix) {
                        case Mix::One: value = one; break;
                        case Mix::Shortest: value = shortest; break;
                        case Mix::Longest: value = longest; break;
                        case Mix::Uniform: value = static_cast<std::uint8_t>(rng()); break;
                        case Mix::Like: value = static_cast<std::uint8_t>(like(rng)); break;
                        case Mix::Runs:
                            value = static_cast<std::uint8_t>(rng());
                            run = 1 + rng() % 64;
                            break;
                        case Mix::LongestWords: value = longest_words[rng() % longest_words.size()]; break;
                    }
                    for (; run > 0 && i < size; --run) plain[i++] = value;
                }
                SCOPED_TRACE(::testing::Message() << "size " << size << ", mix " << static_cast<int>(mix));
                // The bit-by-bit form is slow: it checks the short lengths
                // and the long ones, the word-by-word coder every one.
                const bool bit_by_bit = size <= 300 || size > c.every_length_to;
                const Bytes expected = pack_code_words(plain, code.longest(), word_of);
                if (bit_by_bit) {
                    ASSERT_EQ(testing::reference_pack_words(plain, word_of), expected);
                }
                ASSERT_EQ(huffman_encode_buffer(code, plain), expected);

                const auto end = static_cast<std::uint8_t>(mix == Mix::Longest ? longest : rng());
                Bytes expected_ended;
                pack_code_words_into(expected_ended, plain, code.longest(), word_of,
                                     std::span<const std::uint8_t>(&end, 1));
                if (bit_by_bit) {
                    Bytes joined = plain;
                    joined.push_back(end);
                    ASSERT_EQ(testing::reference_pack_words(joined, word_of), expected_ended);
                }
                const std::size_t room = huffman_encoded_room(code, size + 1);
                // The form the coder takes, then every form this CPU runs.
                std::vector<std::optional<HuffmanEncoderForm>> forms{std::nullopt};
                for (const HuffmanEncoderForm form : {HuffmanEncoderForm::Portable, HuffmanEncoderForm::Bmi2}) {
                    if (huffman_encoder_form_runs(form)) forms.push_back(form);
                }
                for (const std::optional<HuffmanEncoderForm> form : forms) {
                    SCOPED_TRACE(::testing::Message() << "form " << (form ? static_cast<int>(*form) : -1));
                    Bytes out(room + GUARD_BYTES, GUARD);
                    const std::size_t coded = form ? huffman_encode_ended_to(code, plain, end, out.data(), *form)
                                                   : huffman_encode_ended_to(code, plain, end, out.data());
                    ASSERT_EQ(coded, expected_ended.size());
                    ASSERT_TRUE(std::equal(expected_ended.begin(), expected_ended.end(), out.begin()));
                    ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(),
                                            [](std::uint8_t b) { return b == GUARD; }));
                    if (mix == Mix::Longest) {
                        // Every word at the longest: the coded bytes and the
                        // one machine word stored past them take the room
                        // whole.
                        ASSERT_EQ(coded + 8, room);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace brov::net
