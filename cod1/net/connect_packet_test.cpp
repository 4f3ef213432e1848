/*
 * Tests the connect datagram from its head check to the decoded userinfo, and the adaptive
 * decompression on its own. Most inputs are made by the test-only compressor, since the server
 * code has only the decoding side; short or damaged ones are spelled out as bytes. Errors are
 * compared by their text, which shows which check refused the packet.
 */
#include "cod1/net/connect_packet.h"

#include "cod1/net/connect_packet_testing.h"
#include "net/connectionless.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brov::cod1 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The marker and "connect " come to exactly 12 bytes, so this alone is one byte short of being
// accepted.
Bytes head() { return net::make_oob_packet("connect "); }

// Appends the tail as given, so a test can supply a count that does not match the data, or no
// count at all.
Bytes with_tail(const Bytes& tail) {
    Bytes d = head();
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

// A success is returned with the prefix "ok: ", so it cannot be mistaken for an expected error and
// the decoded text shows up in the failure output.
std::string error_of(const Result<std::string>& r) { return r ? std::string("ok: ") + *r : r.error().message(); }

TEST(ConnectPacket, DecodesTheUserinfo) {
    const auto r = parse_connect_packet(brov::cod1::testing::connect_datagram(bytes_of("\"\\name\\Bob\\rate\\25000\"")));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "\\name\\Bob\\rate\\25000");
}

TEST(ConnectPacket, FirstSymbolIsALiteralByte) {
    // 'a' = 0x61 read most significant bit first from the stream's bit 16 on.
    EXPECT_EQ(brov::cod1::testing::compress_adaptive(bytes_of("a")), (Bytes{0x00, 0x01, 0x86}));
    const auto r = parse_connect_packet(with_tail({0x00, 0x01, 0x86}));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "a");
}

TEST(ConnectPacket, NotAConnectPacket) {
    EXPECT_EQ(error_of(parse_connect_packet(head())), "not a connect packet");  // exactly 12 bytes
    EXPECT_EQ(error_of(parse_connect_packet(Bytes{})), "not a connect packet");
    const Bytes good = brov::cod1::testing::connect_datagram(bytes_of("\\name\\x"));
    // The unchanged packet has to parse, so each refusal in the loop is down to the one altered
    // byte.
    ASSERT_TRUE(parse_connect_packet(good));
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Bytes bad = good;
        bad[i] ^= 0x20;  // 'c' -> 'C', ' ' -> 0, 0xFF -> 0xDF
        EXPECT_EQ(error_of(parse_connect_packet(bad)), "not a connect packet");
    }
}

TEST(ConnectPacket, ACountPastTheLongestConnectStringIsRefusedUnread) {
    // The text has no quotes or 0 bytes, so its whole length survives and the size check sees the
    // limit itself.
    const Bytes longest(CONNECT_STRING_LIMIT, 'a');
    const auto r = parse_connect_packet(brov::cod1::testing::connect_datagram(longest));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->size(), CONNECT_STRING_LIMIT);
    Bytes one_more(CONNECT_STRING_LIMIT + 1, 'a');
    EXPECT_EQ(error_of(parse_connect_packet(brov::cod1::testing::connect_datagram(one_more))), "connect string too long");
    // The claim alone decides: nothing follows it here.
    EXPECT_EQ(error_of(parse_connect_packet(with_tail({0xFF, 0xFF}))), "connect string too long");
    // 0x0403 is 1027, the limit, and 0x0404 is one above it. Neither packet carries any compressed
    // data, which this check does not look for.
    EXPECT_TRUE(check_connect_packet(with_tail({0x04, 0x03})));
    EXPECT_FALSE(check_connect_packet(with_tail({0x04, 0x04})));
    EXPECT_TRUE(check_connect_packet(with_tail({0xFF})));  // one byte: no count to read
    EXPECT_EQ(check_connect_packet(head()).error().message(), "not a connect packet");
}

// There are several ways to end up with no text: nothing decoded, a lone quote that is skipped as
// the opening one, or a 0 or closing quote as the first byte of the text. The 13-byte cases have
// no full count, so their one byte is taken uncompressed.
TEST(ConnectPacket, EmptyUserinfo) {
    struct Case {
        const char* name;
        Bytes tail;
    };
    const Case cases[] = {
        {"count 0", {0x00, 0x00}},
        {"count 0 with trailing bits", {0x00, 0x00, 0xFF, 0xFF}},
        {"13 bytes: a quote", {'"'}},
        {"13 bytes: a 0", {0x00}},
        {"only quotes", brov::cod1::testing::compress_adaptive(bytes_of("\"\""))},
        {"starts with a 0", brov::cod1::testing::compress_adaptive(Bytes{0, 'a'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(parse_connect_packet(with_tail(c.tail))), "empty userinfo");
    }
}

// The opening quote is optional, and the text ends at the first 0, the next quote or the end of
// the data, whichever comes first.
TEST(ConnectPacket, UserinfoBounds) {
    struct Case {
        const char* name;
        Bytes tail;
        std::string userinfo;
    };
    const Case cases[] = {
        {"13 bytes give their last byte", {'x'}, "x"},
        {"no closing quote", brov::cod1::testing::compress_adaptive(bytes_of("\"\\a\\1")), "\\a\\1"},
        {"no quotes at all", brov::cod1::testing::compress_adaptive(bytes_of("\\a\\1")), "\\a\\1"},
        {"a 0 inside ends it", brov::cod1::testing::compress_adaptive(Bytes{'"', 'a', 'b', 0, 'c', '"'}), "ab"},
        {"text after the closing quote", brov::cod1::testing::compress_adaptive(bytes_of("\"ab\"cd")), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse_connect_packet(with_tail(c.tail));
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.userinfo);
    }
}

TEST(ConnectPacket, HighBytesBecomeLatin1Characters) {
    Bytes info = {'"'};
    for (unsigned b = 0x80; b <= 0xFF; ++b) info.push_back(static_cast<std::uint8_t>(b));
    info.push_back('"');
    const auto r = parse_connect_packet(brov::cod1::testing::connect_datagram(info));
    ASSERT_TRUE(r);
    std::string expected;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        // Each Latin-1 byte from 0x80 up takes two bytes in UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3,
        // then 0x80 | 0x29 = 0xA9.
        expected += static_cast<char>(0xC0 | (b >> 6));
        expected += static_cast<char>(0x80 | (b & 0x3F));
    }
    EXPECT_EQ(*r, expected);
}

TEST(AdaptiveDecompress, RoundTripsEveryByteValue) {
    Bytes data;
    for (int round = 0; round < 3; ++round) {
        // 37 is odd, so b * 37 modulo 256 takes each value once per round. The first round sends
        // every byte as new to the tree, and the later rounds send them all again by their codes.
        for (unsigned b = 0; b < 256; ++b) data.push_back(static_cast<std::uint8_t>((b * 37 + round) & 0xFF));
    }
    // Five letters repeated 100 times skew the counts, so the tree has to keep reordering. The
    // total of 1268 bytes is above the connect limit, which the decompression itself does not
    // apply.
    for (int i = 0; i < 500; ++i) data.push_back(static_cast<std::uint8_t>("hello"[i % 5]));
    // These two bytes lie before the offset and have to come through untouched.
    Bytes buffer = {0xAA, 0xBB};
    const Bytes body = brov::cod1::testing::compress_adaptive(data);
    buffer.insert(buffer.end(), body.begin(), body.end());
    huffman_decompress_adaptive(buffer, 2);
    Bytes expected = {0xAA, 0xBB};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(buffer, expected);
}

TEST(AdaptiveDecompress, ShortInputs) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    };
    const Case cases[] = {
        {"nothing after the offset", {0x11}, {0x11}},
        {"one byte after the offset", {0x11, 0x22}, {0x11, 0x22}},
        // Eight zero bits past the end give the literal 0; then the stream is
        // exhausted and one more 0 ends the output, short of the count 3.
        {"bits run out", {0x11, 0x00, 0x03}, {0x11, 0x00, 0x00}},
        {"count 0", {0x11, 0x00, 0x00, 0xFF}, {0x11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.in;
        huffman_decompress_adaptive(buffer, 1);
        EXPECT_EQ(buffer, c.out);
    }
    Bytes beyond = {1, 2};
    // An offset past the end has to be caught before the size is subtracted, as 2 - 5 would wrap
    // to a huge unsigned number.
    huffman_decompress_adaptive(beyond, 5);
    EXPECT_EQ(beyond, (Bytes{1, 2}));
}

}  // namespace
}  // namespace brov::cod1
