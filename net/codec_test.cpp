#include "net/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "base/internal_error.h"
#include "net/codec_testing.h"

namespace brov::net {
namespace {

using testing::read_bit;

std::uint32_t fw(float f) { return float_to_word(f); }

MsgReader reader_of(const MsgBuf& msg) { return MsgReader(msg.bytes); }

TEST(DeltaField, UnchangedCostsOneBit) {
    for (std::int32_t code : {32, 8, -8, -16, 0, -99, -100}) {
        SCOPED_TRACE(code);
        MsgBuf msg;
        write_delta_field(msg, 0x12345678u, 0x12345678u, code);
        EXPECT_EQ(msg.bit_cursor, 1u);
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0});
    }
}

TEST(DeltaField, ChangedZeroCostsTwoBits) {
    struct Case { std::int32_t code; std::uint32_t old_word; std::uint32_t new_word; };
    for (const Case c : {Case{32, 7, 0}, Case{8, 1, 0}, Case{-16, 0xFFFFu, 0}, Case{0, fw(1.0f), 0},
                         Case{-99, fw(3.0f), 0}, Case{-100, fw(90.0f), 0}}) {
        SCOPED_TRACE(c.code);
        MsgBuf msg;
        write_delta_field(msg, c.old_word, c.new_word, c.code);
        EXPECT_EQ(msg.bit_cursor, 2u);
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0b01});
    }
}

TEST(DeltaField, PositiveZeroToNegativeZeroIsChangedAndSentAsZero) {
    for (std::int32_t code : {0, -99, -100}) {
        SCOPED_TRACE(code);
        MsgBuf msg;
        write_delta_field(msg, fw(0.0f), fw(-0.0f), code);
        EXPECT_EQ(msg.bit_cursor, 2u);
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0b01});
    }
}

TEST(DeltaField, SmallIntegerFloatFormCode0) {
    MsgBuf msg;
    write_delta_field(msg, 0, fw(4095.0f), 0);
    // Bits 1, 1, 0, then (4095 + 4096) byte-tail in 13 bits: five single bits and a byte.
    const std::uint32_t v = 4095 + 4096;
    MsgReader r = reader_of(msg);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_msg_bits(r, 5), v & 31u);
    EXPECT_EQ(msg_read_byte(r), v >> 5);
    EXPECT_EQ(msg.bit_cursor, 8u);  // the bit byte holds exactly the 8 single bits
    EXPECT_EQ(msg.bytes.size(), 2u);
    EXPECT_FALSE(r.overflowed());
}

TEST(DeltaField, FullFloatForms) {
    struct Case { float value; std::int32_t code; };
    for (const Case c : {Case{4096.0f, 0}, Case{-4097.0f, 0}, Case{0.5f, 0}, Case{512.0f, -99},
                         Case{-513.0f, -99}, Case{1e20f, 0}, Case{-3e9f, 0},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0},
                         Case{std::numeric_limits<float>::infinity(), -99}}) {
        SCOPED_TRACE(c.value);
        MsgBuf msg;
        write_delta_field(msg, 0, fw(c.value), c.code);
        MsgReader r = reader_of(msg);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(msg_read_long(r), fw(c.value));
        EXPECT_EQ(msg.bytes.size(), 5u);
        EXPECT_FALSE(r.overflowed());
    }
}

TEST(DeltaField, SmallIntegerLimits) {
    struct Case { float value; std::int32_t code; std::uint32_t biased; };
    for (const Case c : {Case{-4096.0f, 0, 0}, Case{4095.0f, 0, 8191}, Case{-512.0f, -99, 0},
                         Case{511.0f, -99, 1023}, Case{-1.0f, -99, 511}, Case{7.0f, 0, 4103}}) {
        SCOPED_TRACE(c.value);
        MsgBuf msg;
        write_delta_field(msg, 0, fw(c.value), c.code);
        MsgReader r = reader_of(msg);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(read_bit(r), 0u);
        const unsigned n = c.code == 0 ? 13 : 10;
        EXPECT_EQ(read_msg_bits(r, static_cast<std::int32_t>(n % 8)), c.biased & ((1u << (n % 8)) - 1));
        EXPECT_EQ(msg_read_byte(r), c.biased >> (n % 8));
        EXPECT_EQ(msg.bytes.size(), 2u);
    }
}

TEST(DeltaField, IntegerForms) {
    {
        MsgBuf msg;
        write_delta_field(msg, 0, 0x1FFu, 10);  // bits 1, 1, two single bits, then one byte
        MsgReader r = reader_of(msg);
        EXPECT_EQ(read_msg_bits(r, 2), 3u);
        EXPECT_EQ(read_msg_bits(r, 2), 0x1FFu & 3u);
        EXPECT_EQ(msg_read_byte(r), 0x1FFu >> 2);
    }
    {
        MsgBuf msg;
        write_delta_field(msg, 0, 0xDEADBEEFu, 40);  // capped at 32: a raw long
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0b11, 0xEF, 0xBE, 0xAD, 0xDE}));
    }
    {
        MsgBuf msg;
        write_delta_field(msg, 0, 0xFFFFFFFEu, -8);  // the low 8 bits of -2
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0b11, 0xFE}));
    }
}

TEST(Angle16, Forms) {
    struct Case { float value; std::vector<std::uint8_t> bytes; };
    for (const Case& c : {Case{360.0f, {1, 0x00, 0x00}}, Case{90.0f, {1, 0x00, 0x40}},
                          Case{-90.0f, {1, 0x00, 0xC0}}, Case{0.0f, {0}}, Case{-0.0f, {0}},
                          Case{std::numeric_limits<float>::quiet_NaN(), {1, 0, 0}}}) {
        SCOPED_TRACE(c.value);
        MsgBuf msg;
        write_angle16(msg, fw(c.value));
        EXPECT_EQ(msg.bytes, c.bytes);
    }
}

TEST(PsFieldValue, ZeroFloatHasNoShortcut) {
    MsgBuf msg;
    write_ps_field_value(msg, fw(0.0f), 0);
    MsgReader r = reader_of(msg);
    EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_msg_bits(r, 5), 4096u & 31u);
    EXPECT_EQ(msg_read_byte(r), 4096u >> 5);
    EXPECT_EQ(msg.bytes.size(), 2u);
}

TEST(PsFieldValue, Forms) {
    {
        MsgBuf msg;
        write_ps_field_value(msg, fw(-4097.0f), 0);
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{1, 0x00, 0x08, 0x80, 0xC5}));
    }
    {
        MsgBuf msg;
        write_ps_field_value(msg, 0, 8);  // no zero bit: the byte 0
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0});
        EXPECT_EQ(msg.bit_cursor, 0u);
    }
    {
        MsgBuf msg;
        write_ps_field_value(msg, fw(90.0f), -100);
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{1, 0x00, 0x40}));
    }
}

TEST(StatsDelta, EqualIsOneZeroBit) {
    const std::array<std::int32_t, 6> s{1, 2, 3, 4, 5, 6};
    MsgBuf msg;
    write_stats_delta(msg, s, s);
    EXPECT_EQ(msg.bit_cursor, 1u);
    EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0});
}

TEST(StatsDelta, WordForms) {
    const std::array<std::int32_t, 6> old_stats{};
    const std::array<std::int32_t, 6> new_stats{0x1234, -2, 0x7FFF, 45, 0x0102, 0xAB};
    MsgBuf msg;
    write_stats_delta(msg, old_stats, new_stats);
    MsgReader r = reader_of(msg);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(read_msg_bits(r, 6), 0x3Fu);
    EXPECT_EQ(msg_read_short(r), 0x1234u);
    EXPECT_EQ(msg_read_short(r), 0xFFFEu);
    EXPECT_EQ(msg_read_short(r), 0x7FFFu);
    EXPECT_EQ(read_msg_bits(r, 6), 45u);
    EXPECT_EQ(msg_read_short(r), 0x0102u);
    EXPECT_EQ(msg_read_byte(r), 0xABu);
    EXPECT_EQ(msg.bytes.size(), 2u + 8u + 1u);
    EXPECT_FALSE(r.overflowed());
}

constexpr NetField ROWS[] = {{"a", 8, 0}, {"b", 0, 4}, {"c", 32, 8}};

TEST(StateDelta, RemovedIdenticalAndChanged) {
    const std::vector<std::uint32_t> old_words{1, fw(2.0f), 3};
    {
        MsgBuf msg;
        write_state_delta(msg, ROWS, old_words, std::nullopt);
        EXPECT_EQ(msg.bit_cursor, 1u);
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{1});
    }
    {
        MsgBuf msg;
        write_state_delta(msg, ROWS, old_words, Words(old_words));
        EXPECT_EQ(msg.bit_cursor, 2u);
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0});
    }
    {
        std::vector<std::uint32_t> new_words = old_words;
        new_words[1] = fw(-0.0f);
        MsgBuf msg;
        write_state_delta(msg, ROWS, old_words, Words(new_words));
        // Bits 0 (present), 1 (delta), the byte lc = 2, bit 0 (row a), bits 1, 0 (row b).
        MsgReader r = reader_of(msg);
        EXPECT_EQ(read_bit(r), 0u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(msg_read_byte(r), 2u);
        EXPECT_EQ(read_msg_bits(r, 3), 0b010u);
        EXPECT_EQ(msg.bit_cursor, 5u);
        EXPECT_EQ(msg.bytes.size(), 2u);
    }
}

TEST(StateDelta, ShortStateIsAnInternalError) {
    const std::vector<std::uint32_t> words{1, 2, 3};
    const NetField rows4[] = {{"a", 8, 0}, {"b", 8, 4}, {"c", 8, 8}, {"d", 8, 12}};
    const std::uint8_t map[] = {0, 7};
    MsgBuf msg;
    const std::vector<std::uint32_t> changed{1, 2, 4};
    EXPECT_THROW(write_state_fields(msg, rows4, words, changed, map), InternalError);
}

TEST(Saturation, TruncateTowardZero) {
    EXPECT_EQ(trunc_to_i32(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(trunc_to_i32(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(trunc_to_i32(-3e9f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(trunc_to_i32(-2.9f), -2);
    EXPECT_EQ(trunc_to_i64(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
}

TEST(Saturation, DoubleToTheThirtyTwoBitRange) {
    struct Case {
        double in;
        std::int32_t out;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {2147483647.9, std::numeric_limits<std::int32_t>::max()},
        {2147483648.0, std::numeric_limits<std::int32_t>::max()},
        {1e300, std::numeric_limits<std::int32_t>::max()},
        {-2147483648.9, std::numeric_limits<std::int32_t>::min()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::min()},
        {250.9, 250},
        {-0.9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trunc_f64_to_i32(c.in), c.out);
    }
}

}  // namespace
}  // namespace brov::net
