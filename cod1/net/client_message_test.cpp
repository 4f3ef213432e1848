/*
 * Pins the command hash, the client string rule and the opening of a Huffman-coded message. The
 * hash is held to numbers worked out by hand. The string tests run a reader over plain bytes, and
 * the message tests first encode their bytes with the shared code and then open the result, so
 * encoder and decoder have to agree.
 */
#include "cod1/net/client_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brov::cod1 {
namespace {

// Each value worked by hand from the sum of c * (i + 119), folded as
// h ^ (h >> 10) ^ (h >> 20).
TEST(HashCommandKey, HandVectors) {
    struct Case {
        std::string text;
        std::size_t max_chars;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"", 32, 0},
        // 97 * 119 = 11543; 11543 ^ 11 = 11548.
        {"a", 32, 11548},
        // 11543 + 98 * 120 = 23303; 23303 ^ 22 = 23313.
        {"ab", 32, 23313},
        // The limit counts characters: "ab" cut to one is "a".
        {"ab", 1, 11548},
        // Hashing stops at a NUL.
        {std::string("ab\0cd", 5), 32, 23313},
        // 40 'A's hash as 32: 65 * (32 * 119 + 496) = 279760; 279760 ^ 273 = 280001.
        {std::string(40, 'A'), 32, 280001},
        {std::string(32, 'A'), 32, 280001},
        // 32 bytes 0xFF, taken unsigned: 255 * 4304 = 1097520, which reaches
        // the last fold: 1097520 ^ 1071 ^ 1 = 1096478.
        {std::string(32, '\xFF'), 32, 1096478},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hash_command_key(c.text, c.max_chars), c.want);
    }
    // Leaves out the limit, so the default of 32 characters is used.
    EXPECT_EQ(hash_command_key("ab"), 23313u);
}

// Returns only the last of `reads` strings, along with the overflow flag as it stands after that
// read. The reader is local, so each call starts again from the first byte.
std::string read_from(const std::vector<std::uint8_t>& bytes, std::size_t reads, bool& overflowed) {
    net::MsgReader reader(bytes);
    std::string last;
    for (std::size_t i = 0; i < reads; ++i) last = msg_read_string_cod1(reader);
    overflowed = reader.overflowed();
    return last;
}

TEST(MsgReadStringCod1, MapsHighBytes) {
    // 0x91 is 145, one below the byte that becomes an apostrophe, so it has to come out as a dot.
    const std::vector<std::uint8_t> bytes = {'i', 't', 146, 's', 0x80, 0xFF, 0x91, '!', 0, 'n', 'e', 'x', 't', 0};
    net::MsgReader reader(bytes);
    EXPECT_EQ(msg_read_string_cod1(reader), "it's...!");
    EXPECT_EQ(msg_read_string_cod1(reader), "next");
    EXPECT_FALSE(reader.overflowed());
    // The cursor reaches 14, the full length, only if both NULs were consumed.
    EXPECT_EQ(reader.byte_cursor(), bytes.size());
}

TEST(MsgReadStringCod1, StopsAt1023Bytes) {
    // 1100 characters are 77 more than one read stores. The length limit ends the first read
    // without consuming a further byte, so no character is lost between the two.
    std::vector<std::uint8_t> bytes(1100, 'x');
    bytes.push_back(0);
    net::MsgReader reader(bytes);
    EXPECT_EQ(msg_read_string_cod1(reader), std::string(1023, 'x'));
    // The rest of the same text is the next read.
    EXPECT_EQ(msg_read_string_cod1(reader), std::string(77, 'x'));
    EXPECT_FALSE(reader.overflowed());
}

TEST(MsgReadStringCod1, ATextWithoutNulOverflowsAndTheNextReadIsEmpty) {
    bool overflowed = false;
    EXPECT_EQ(read_from({'a', 'b', 'c'}, 1, overflowed), "abc");
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(read_from({'a', 'b', 'c'}, 2, overflowed), "");
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(read_from({}, 1, overflowed), "");
    EXPECT_TRUE(overflowed);
    // A whole text that ends with the data is no overflow.
    EXPECT_EQ(read_from({'a', 0}, 1, overflowed), "a");
    EXPECT_FALSE(overflowed);
}

// Built on the first call and shared by the tests after that.
const net::HuffmanCode& code() {
    static const net::HuffmanCode c = net::build_huffman_code();
    return c;
}

TEST(OpenClientMessageCod1, ReadsTheDecodedPayloadFromTheStart) {
    const std::vector<std::uint8_t> plain = {0x2A, 0x00, 0x10, 'h', 'i', 0, 0xFF};
    const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(code(), plain);
    ClientMessageCod1 message = open_client_message_cod1(coded, code());
    net::MsgReader& r = message.reader();
    EXPECT_EQ(r.bit_cursor(), 0u);
    EXPECT_EQ(r.byte_cursor(), 0u);
    EXPECT_FALSE(r.overflowed());
    // Only the start is compared: the decoder is given no length, so padding bits in the last
    // coded byte may come out as further bytes.
    ASSERT_GE(message.bytes().size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), message.bytes().begin()));
    // Shorts are little-endian: 0x2A, 0x00 reads as 0x002A.
    EXPECT_EQ(net::msg_read_short(r), 0x002A);
    EXPECT_EQ(net::msg_read_byte(r), 0x10);
    EXPECT_EQ(msg_read_string_cod1(r), "hi");
}

TEST(OpenClientMessageCod1, TheReaderMovesWithTheMessage) {
    const std::vector<std::uint8_t> plain = {'a', 'b', 0, 'c', 'd', 0};
    ClientMessageCod1 first = open_client_message_cod1(net::huffman_encode_buffer(code(), plain), code());
    // Reading before the move gives the cursor a position other than 0, so the later "cd" proves
    // that the position moves too.
    EXPECT_EQ(msg_read_string_cod1(first.reader()), "ab");
    ClientMessageCod1 moved(std::move(first));
    // Equal addresses show that the reader views the new owner's buffer.
    EXPECT_EQ(moved.reader().bytes().data(), moved.bytes().data());
    EXPECT_EQ(msg_read_string_cod1(moved.reader()), "cd");
}

}  // namespace
}  // namespace brov::cod1
