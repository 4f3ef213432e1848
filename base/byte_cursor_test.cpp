#include "base/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

namespace brov {
namespace {

std::span<const std::uint8_t> cursor_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ByteCursor, ReadsLittleEndianAndFailsPastTheEndWithItsOffset) {
    const std::string data = std::string("\x01\x02\x03\x04\xFF", 5);
    ByteCursor in(cursor_bytes(data));
    EXPECT_EQ(in.u16().value(), 0x0201);
    EXPECT_EQ(in.i16().value(), 0x0403);
    const auto past = in.u32();
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "unexpected EOF at offset 4 reading 4 bytes (len 5)");
    EXPECT_EQ(in.position(), 4u);
    EXPECT_EQ(in.i8().value(), -1);
    const auto skip = in.skip(1);
    ASSERT_FALSE(skip);
    EXPECT_EQ(skip.error().message(), "unexpected EOF at offset 5 reading 1 bytes (len 5)");
}

TEST(ByteCursor, StringsEndAtTheirZeroAndDecodeLossily) {
    const std::string data = std::string("ab\0\0x\xFFy\0tail", 12);
    ByteCursor in(cursor_bytes(data));
    EXPECT_EQ(in.read_cstring().value(), "ab");
    EXPECT_EQ(in.read_cstring().value(), "");
    EXPECT_EQ(in.read_cstring().value(), "x\xEF\xBF\xBDy");
    EXPECT_EQ(in.position(), 8u);
    const auto open = in.read_cstring();
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().message(), "unterminated string at offset 8");
}

}  // namespace
}  // namespace brov
