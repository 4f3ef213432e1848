/*
 * Pins the wire forms of the delta writers down to exact bytes and bit counts. Hand-written cases
 * write into a fresh MsgBuf, then compare its bytes or read them back in order through a
 * MsgReader. The expectations rest on one layout rule: single bits fill an open bit byte, lowest
 * bit first, while whole bytes are appended behind it, so a later bit can land before an earlier
 * byte. A seeded comparison holds the state writer to the field writer row by row, and the last
 * tests cover the saturating conversions.
 */
#include "net/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/internal_error.h"
#include "net/codec_testing.h"

namespace brov::net {
namespace {

using testing::read_bit;

std::uint32_t fw(float f) { return float_to_word(f); }

MsgReader reader_of(const MsgBuf& msg) { return MsgReader(msg.bytes); }

// Equality is decided on the raw words before the code matters, so the same word pair must cost a
// single 0 bit under integer, float and angle codes alike.
TEST(DeltaField, UnchangedCostsOneBit) {
    for (std::int32_t code : {32, 8, -8, -16, 0, -99, -100}) {
        SCOPED_TRACE(code);
        MsgBuf msg;
        write_delta_field(msg, 0x12345678u, 0x12345678u, code);
        EXPECT_EQ(msg.bit_cursor, 1u);
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0});
    }
}

// The first bit says changed, the second says the new value is zero. Bits fill from the lowest up,
// so 1 then 0 gives the byte 0b01, with no value bits after it.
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

// The words 0x00000000 and 0x80000000 differ, so the changed bit is 1, yet the value counts as
// zero and takes the short form. The sign of the zero is therefore lost on the wire.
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
    // The biased value is 8191: its low 13 % 8 = 5 bits (31) go as single bits and the remaining 8
    // bits (255) as one byte. The reads must follow this order.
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

// Values that must not take the small form: one step past each end (4095 and -4096 for code 0, 511
// and -512 for -99), a fraction, magnitudes beyond 32-bit integers, NaN and infinity. NaN matters
// because truncating it gives 0, which could pass for a small integer.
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
        // The third bit selects the full form: 1 means four raw bytes of the float's bit pattern
        // follow, which with the bit byte makes five in all.
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(msg_read_long(r), fw(c.value));
        EXPECT_EQ(msg.bytes.size(), 5u);
        EXPECT_FALSE(r.overflowed());
    }
}

// Both ends of each small range and one value inside. The bias is half the range, so -4096 goes as
// 0 and 7 as 4103 in 13 bits, while -1 goes as 511 in 10 bits.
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
        // The remainder goes first: 5 single bits for width 13, 2 for width 10. For 4103 that is 7
        // in the single bits and 128 in the byte.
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
        // Without the cap a width of 40 would ask for five value bytes from a 32-bit word. The
        // long goes lowest byte first.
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
    // One turn is 65536 units, so 90 degrees is 0x4000 and -90 is 0xC000. 360 degrees wraps to 0
    // but still carries the leading 1, since only a float zero takes the one-bit form; NaN
    // likewise sends 1 and then 0.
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
    // This bit is the small or full choice, not a zero flag. Zero therefore goes as its biased
    // value 4096, which is five 0 bits and the byte 128.
    EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_msg_bits(r, 5), 4096u & 31u);
    EXPECT_EQ(msg_read_byte(r), 4096u >> 5);
    EXPECT_EQ(msg.bytes.size(), 2u);
}

TEST(PsFieldValue, Forms) {
    {
        MsgBuf msg;
        write_ps_field_value(msg, fw(-4097.0f), 0);
        // -4097 is just below the small range: the bit 1, then the pattern 0xC5800800 lowest byte
        // first.
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{1, 0x00, 0x08, 0x80, 0xC5}));
    }
    {
        MsgBuf msg;
        write_ps_field_value(msg, 0, 8);  // no zero bit: the byte 0
        EXPECT_EQ(msg.bytes, std::vector<std::uint8_t>{0});
        // No single bit was written, so the value starts at the first byte with no bit byte before
        // it.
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
    // Each word differs from zero, so the mask is full. The -2 checks that a negative stat is cut
    // to its low 16 bits, 0xFFFE.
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
    // The changed bit and mask take 7 bits, so the 6 bits of word 3 spill into a second bit byte.
    // That makes 2 bit bytes, 8 bytes of shorts and 1 raw byte.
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
        // Going from 2.0 to -0.0 changes row b but sends it as zero. Row c is unchanged and lies
        // past lc, so it costs nothing.
        new_words[1] = fw(-0.0f);
        MsgBuf msg;
        write_state_delta(msg, ROWS, old_words, Words(new_words));
        // Bits 0 (present), 1 (delta), the byte lc = 2, bit 0 (row a), bits 1, 0 (row b).
        MsgReader r = reader_of(msg);
        EXPECT_EQ(read_bit(r), 0u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(msg_read_byte(r), 2u);
        EXPECT_EQ(read_msg_bits(r, 3), 0b010u);
        // The lc byte does not close the bit byte: the two leading bits and the three field bits
        // share byte 0, and lc sits behind it.
        EXPECT_EQ(msg.bit_cursor, 5u);
        EXPECT_EQ(msg.bytes.size(), 2u);
    }
}

TEST(StateDelta, ShortStateIsAnInternalError) {
    const std::vector<std::uint32_t> words{1, 2, 3};
    const NetField rows4[] = {{"a", 8, 0}, {"b", 8, 4}, {"c", 8, 8}, {"d", 8, 12}};
    // The map has two entries for four rows, and its second points past the three words. The call
    // must throw InternalError.
    const std::uint8_t map[] = {0, 7};
    MsgBuf msg;
    const std::vector<std::uint32_t> changed{1, 2, 4};
    EXPECT_THROW(write_state_fields(msg, rows4, words, changed, map), InternalError);
}

// The gathered form of the state writer against the field writer row by row,
// over seeded states of every code, from every bit position of an open byte:
// `count` rows, each changed with a chance of 1 in 1 to `rarest` by round.
void expect_same_stream_as_field_by_field(std::size_t count, unsigned rarest, int rounds, unsigned seed) {
    // The cycle mixes widths with and without single bits, signed codes, both float forms and the
    // angle, so neighbouring rows differ in form. The offsets stay 0 because the writers index by
    // row.
    constexpr std::int32_t CODES[] = {32, 8, -8, -16, 1, 3, 13, 17, 0, -99, -100};
    std::vector<NetField> rows;
    for (std::size_t k = 0; k < count; ++k) rows.push_back(NetField{"f", CODES[k % std::size(CODES)], 0});
    std::vector<std::uint8_t> reversed;
    // Row k reads word count - 1 - k. Both these entries and lc travel as bytes, so count must not
    // exceed 255.
    for (std::size_t k = count; k-- > 0;) reversed.push_back(static_cast<std::uint8_t>(k));
    std::mt19937 rng(seed);
    // The mix aims at each form: zeros, whole floats from -4500 to 4499 that straddle both small
    // ranges, sevenths that are mostly fractions, small integers, and arbitrary bit patterns.
    auto word = [&]() -> std::uint32_t {
        switch (rng() % 5) {
        case 0: return 0;
        case 1: return fw(static_cast<float>(static_cast<int>(rng() % 9000) - 4500));
        case 2: return fw(static_cast<float>(rng() % 1000) / 7.0f);
        case 3: return rng() % 300;
        default: return static_cast<std::uint32_t>(rng());
        }
    };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::uint32_t> old_words(count);
        for (auto& w : old_words) w = word();
        std::vector<std::uint32_t> new_words = old_words;
        const unsigned chance = 1 + rng() % rarest;
        for (auto& w : new_words)
            if (rng() % chance == 0) w = word();
        const bool mapped = round % 2 == 1;
        // Zero to seven bits before the state shift its first bit through the positions of a bit
        // byte. Both buffers get the same lead, so a difference can only come from the state
        // writes.
        const unsigned lead = rng() % 8;
        MsgBuf fast;
        MsgBuf slow;
        for (MsgBuf* m : {&fast, &slow}) {
            msg_write_byte(*m, 0xAB);
            msg_write_bits(*m, 0x5Au, static_cast<std::int32_t>(lead));
        }
        write_state_fields(fast, rows, old_words, new_words,
                           mapped ? std::span<const std::uint8_t>(reversed) : std::span<const std::uint8_t>());
        auto word_of = [&](const std::vector<std::uint32_t>& words, std::size_t k) {
            return words[mapped ? reversed[k] : k];
        };
        // This spells out the expected stream: lc counts in row order, through the map, and
        // unchanged rows below it still cost a 0 bit each.
        std::size_t lc = 0;
        for (std::size_t k = 0; k < rows.size(); ++k)
            if (word_of(old_words, k) != word_of(new_words, k)) lc = k + 1;
        if (lc == 0) {
            msg_write_bit(slow, 0);
        } else {
            msg_write_bit(slow, 1);
            msg_write_byte(slow, static_cast<std::uint8_t>(lc));
            for (std::size_t k = 0; k < lc; ++k)
                write_delta_field(slow, word_of(old_words, k), word_of(new_words, k), rows[k].code);
        }
        EXPECT_EQ(fast.bytes, slow.bytes);
        EXPECT_EQ(fast.bit_cursor, slow.bit_cursor);
    }
}

TEST(StateDelta, SameStreamAsFieldByField) { expect_same_stream_as_field_by_field(60, 8, 400, 124); }

// Runs of unchanged rows longer than one write of bits, before changed rows
// of every form.
TEST(StateDelta, LongUnchangedRunsSameStreamAsFieldByField) {
    // With a chance of 1 in 80, 200 rows hold about 2.5 redrawn words, so runs of unchanged rows
    // often pass 32 bits.
    expect_same_stream_as_field_by_field(200, 80, 100, 7);
}

// Numbers wider than one bit byte go whole, as many bits as asked.
TEST(StateDelta, NumbersAreTheirLowBits) {
    for (unsigned width : {1u, 6u, 10u, 32u}) {
        SCOPED_TRACE(width);
        MsgBuf fast;
        MsgBuf slow;
        msg_write_bit(fast, 1);
        msg_write_bit(slow, 1);
        write_number(fast, 0xDEADBEEFu, width);
        // A number stays in single bits even at width 32, unlike an integer field, which would use
        // whole bytes. The leading bit makes widths 10 and 32 cross bit bytes at an odd position.
        for (unsigned i = 0; i < width; ++i) msg_write_bit(slow, (0xDEADBEEFu >> i) & 1u);
        EXPECT_EQ(fast.bytes, slow.bytes);
        EXPECT_EQ(fast.bit_cursor, slow.bit_cursor);
    }
}

// A plain cast of NaN or an out-of-range value is undefined in C++, so these results must come
// from explicit checks. -2.9 gives -2, not the floor -3.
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
    // The pairs sit around the limits: 2147483647.9 truncates to the maximum by itself, while
    // 2147483648.0 is one too large and must be clamped to it.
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
