#include "base/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace brov {
namespace {

TEST(WordHash, MatchesTheWordMix) {
    // One whole word "abcdefgh", a 1-byte tail "i", then the 0xFF word.
    std::uint64_t h = word_mix(0, 0x6867666564636261ULL);
    h = word_mix(h, 0x69);
    h = word_mix(h, 0xFF);
    EXPECT_EQ(word_hash("abcdefghi"), h);
    EXPECT_EQ(word_hash(""), word_mix(0, 0xFF));
    EXPECT_EQ(word_hash("", 7), word_mix(7, 0xFF));
    EXPECT_EQ(word_hash_u32(3), 3 * WORD_HASH_K);
    EXPECT_EQ(word_hash_pair(1, 2), (rotl64(WORD_HASH_K, 5) ^ 2) * WORD_HASH_K);
}

TEST(SplitMix64, MatchesThePublishedOutputsOfStateZero) {
    // The generator's state steps by the increment before each output.
    const std::uint64_t step = 0x9E3779B97F4A7C15ULL;
    EXPECT_EQ(splitmix64(0), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(splitmix64(step), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(splitmix64(step * 2), 0x06C45D188009454FULL);
}

TEST(SipHash, RoundsMatchThePublishedVector) {
    // SipHash-2-4, key 00 01 .. 0f: empty input and 00..0e (15 bytes).
    SipKeys k{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    EXPECT_EQ(siphash_rounds(k, nullptr, 0, 2, 4), 0x726fdb47dd0e0e31ULL);
    std::vector<std::uint8_t> msg;
    for (int i = 0; i < 15; ++i) msg.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(siphash_rounds(k, msg.data(), msg.size(), 2, 4), 0xa129ca6149be45e5ULL);
    EXPECT_EQ(siphash13(k, msg.data(), msg.size()), siphash_rounds(k, msg.data(), msg.size(), 1, 3));
}

TEST(SipHash, TheStreamGivesTheOneShotValueHoweverTheBytesAreCut) {
    std::string bytes(77, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    const SipKeys keys{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 77u}) {
        const std::uint64_t whole = siphash13(keys, bytes.data(), length);
        // Pieces of every size from one byte to all of them at once.
        for (std::size_t piece = 1; piece <= std::max<std::size_t>(length, 1); ++piece) {
            SCOPED_TRACE(length * 1000 + piece);
            SipHash13Stream stream(keys);
            for (std::size_t at = 0; at < length; at += piece)
                stream.update(bytes.data() + at, std::min(piece, length - at));
            EXPECT_EQ(stream.finish(), whole);
        }
    }
}

TEST(SipHash, TextHashOfALevel) {
    // Values from a separate SipHash written from the paper (checked against
    // its published SipHash-2-4 vector), zero keys, the text then 0xFF.
    struct Case {
        std::string_view text;
        std::uint64_t hash;
    } cases[] = {
        {"", 0x30406ea523c53defULL},
        {"a", 0x719b50b9a4f0e9f3ULL},
        {"1234567", 0xb9a4f30e757fe044ULL},   // the 0xFF fills the first word
        {"12345678", 0x40cc4e544a5af2cdULL},  // the 0xFF starts the tail
        {"maps/mp/mp_demo", 0x08c30c26f62b9fb7ULL},
        {"\"classname\" \"worldspawn\"\n", 0x1eba317d15bf54edULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(hash_str_default(c.text), c.hash);
    }
}

TEST(SipHash, EachMapTakesTheNextKey) {
    SipKeys a = next_sip_keys();
    SipKeys b = next_sip_keys();
    EXPECT_NE(a.k0, b.k0);
    EXPECT_EQ(a.k1, b.k1);
    SipTextHash h1;
    SipTextHash h2;
    EXPECT_NE(h1("challenge"), h2("challenge"));
    EXPECT_EQ(h1("challenge"), h1(std::string("challenge")));
}

}  // namespace
}  // namespace brov
