/*
 * Pins down the conversions between Latin-1 bytes and UTF-8 text and the replacement of ill-formed
 * UTF-8. The Latin-1 tests cover decoding, encoding with '.' for what has no single byte, and a
 * round trip that ties both directions together. The last test expects U+FFFD for ill-formed
 * input.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brov {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

TEST(Latin1, DecodesEachByteAsItsCodePoint) {
    EXPECT_EQ(latin1_to_utf8(std::vector<std::uint8_t>{0xE9}), "\xC3\xA9");
    EXPECT_EQ(latin1_to_utf8(std::vector<std::uint8_t>{0x41, 0x80}), "A\xC2\x80");
    // The explicit length of 4 keeps the embedded zero byte, where a plain literal would end.
    EXPECT_EQ(latin1_to_utf8(std::vector<std::uint8_t>{0xFF, 0x00, 0x7F}), std::string("\xC3\xBF\x00\x7F", 4));
    EXPECT_EQ(latin1_to_utf8(std::string_view("plain")), "plain");
    EXPECT_EQ(latin1_to_utf8(std::string_view()), "");
}

TEST(Latin1, EncodesOneBytePerCharacterForTheWire) {
    struct Case {
        const char* in;
        std::vector<std::uint8_t> out;
    };
    const Case cases[] = {
        {"abc", {0x61, 0x62, 0x63}},
        {"\xC3\xA9", {0xE9}},                // U+00E9
        {"\xC2\x80\xC3\xBF", {0x80, 0xFF}},  // the ends of the upper half
        {"\xE2\x82\xAC", {0x2E}},            // U+20AC is beyond 8 bits
        {"\xF0\x9F\x98\x80x", {0x2E, 0x78}}, // a 4-byte character is one '.'
        {"\xFFz", {0x2E, 0x7A}},             // an ill-formed byte is one character
        {"\xE2\x82z", {0x2E, 0x7A}},         // a truncated sequence is one character
        {"\xC0\xAF", {0x2E, 0x2E}},          // overlong forms are not decoded
        {"\xED\xA0\x80", {0x2E, 0x2E, 0x2E}},// a surrogate is not a character
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(bytes_of(encode_latin1(c.in)), c.out);
        // The marker byte 0x01 shows that the appending form keeps what the vector already holds.
        std::vector<std::uint8_t> appended{0x01};
        encode_latin1_append(c.in, appended);
        std::vector<std::uint8_t> expected{0x01};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(appended, expected);
    }
}

TEST(Latin1, RoundTripsEveryByte) {
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(bytes_of(encode_latin1(latin1_to_utf8(all))), all);
}

TEST(Utf8Lossy, ReplacesIllFormedSequences) {
    EXPECT_EQ(utf8_lossy("ok \xC3\xA9 \xEF\xBF\xBD"), "ok \xC3\xA9 \xEF\xBF\xBD");
    // The literal is split so that b isn't read as a further hex digit of the escape.
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A cut-off but valid start is replaced once; F4 90 in the next line would exceed U+10FFFF, so
    // its four bytes are replaced one by one.
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace brov
