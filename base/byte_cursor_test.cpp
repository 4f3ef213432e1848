/*
 * Checks the two ways of decoding bytes: a cursor whose position moves only on success, and loads
 * from a raw pointer that keep no position. The cursor tests run their reads in sequence on one
 * object, so each expectation depends on where the read before it stopped. The load tests use
 * constexpr arrays, so that some values are decoded by the compiler and others while the test
 * runs.
 */
#include "base/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace brov {
namespace {

// The span only borrows the string's bytes, so the string must outlive the cursor; the tests keep
// it in a named local for that.
std::span<const std::uint8_t> cursor_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ByteCursor, ReadsLittleEndianAndFailsPastTheEndWithItsOffset) {
    const std::string data = std::string("\x01\x02\x03\x04\xFF", 5);
    ByteCursor in(cursor_bytes(data));
    EXPECT_EQ(in.u16().value(), 0x0201);
    EXPECT_EQ(in.i16().value(), 0x0403);
    // Two reads of 2 bytes leave the position at 4 of 5. The failed read must not use up the last
    // byte, which `i8` then reads as 0xFF, or -1.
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
    // The explicit length keeps the embedded zeros, at which a plain literal would end. They stand
    // at 2, 3 and 7, so the third string ends with the position at 8, where "tail" has no zero
    // after it.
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

TEST(ByteCursor, LoadsDecodeLittleEndianWithoutAPosition) {
    constexpr std::array<std::uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x80, 0x00, 0x00};
    static_assert(ByteCursor::load_u16(bytes.data()) == 0x0201);
    static_assert(ByteCursor::load_u32(bytes.data()) == 0x80030201u);
    EXPECT_EQ(ByteCursor::load_u16(bytes.data() + 2), 0x8003);
    EXPECT_EQ(ByteCursor::load_u32(bytes.data() + 2), 0x00008003u);
    constexpr std::array<std::uint8_t, 9> long_bytes{0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    static_assert(ByteCursor::load_u64(long_bytes.data() + 1) == 0x8807060504030201u);
    // At run time a little-endian machine takes the memcpy branch, while the static_assert above
    // went byte by byte; both must give the same value.
    EXPECT_EQ(ByteCursor::load_u64(long_bytes.data() + 1), 0x8807060504030201u);
    EXPECT_EQ(ByteCursor::load_u64(long_bytes.data()), 0x07060504030201FFu);
    constexpr std::array<std::uint8_t, 4> one{0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(ByteCursor::load_f32(one.data()), 1.0f);
}

TEST(ByteCursor, LoadOrZeroAnswersZeroWhenFourBytesAreNotThere) {
    constexpr std::array<std::uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    struct Case {
        const char* what;
        std::size_t size;
        std::uint64_t at;
        std::uint32_t expected;
    };
    // With 6 bytes the last offset that fits is 6 - 4 = 2. The all-ones offset would wrap if 4
    // were added to it, and a size below 4 would wrap in the subtraction.
    const Case cases[] = {
        {"at the start", 6, 0, 0x04030201u},
        {"the last four", 6, 2, 0x06050403u},
        {"one past the last four", 6, 3, 0},
        {"far past the end", 6, ~std::uint64_t{0}, 0},
        {"a record of three", 3, 0, 0},
        {"an empty record", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ByteCursor::load_u32_or_zero(std::span<const std::uint8_t>(bytes.data(), c.size), c.at), c.expected);
    }
}

}  // namespace
}  // namespace brov
