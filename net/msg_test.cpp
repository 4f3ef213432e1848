/*
 * Checks the bit-packed message format from both ends: single bits collect in a bit byte, while
 * whole values are appended at the end of the message, low byte first. Fixed cases compare a few
 * writes with exact bytes. Random runs with constant seeds then send the same operations through
 * `MsgWriter` or the faster free functions and through plain bit and byte writes, and compare the
 * bytes and the bit cursor. The reader tests take hand-made or freshly written bytes through
 * `MsgReader` and cover sign extension and running out of input.
 */
#include "net/msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/text.h"

namespace brov::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first bit opens byte 0 and 0xAB goes behind it. The later bits 0 and 1 still land in byte 0,
// at positions 1 and 2, giving 1 + 4 = 0x05.
TEST(MsgBuf, BitsFillTheBitByteBehindWholeBytes) {
    MsgBuf m;
    msg_write_bit(m, 1);
    msg_write_byte(m, 0xAB);
    msg_write_bit(m, 0);
    msg_write_bit(m, 1);
    EXPECT_EQ(m.bytes, (Bytes{0x05, 0xAB}));
}

// Eight bits fill byte 0, so the next bit can't go there. It opens a byte behind the short, at
// index 3, and the cursor, counted in bits from the start of the message, becomes 3 * 8 + 1 = 25.
TEST(MsgBuf, NinthBitStartsANewBitByteAtTheEnd) {
    MsgBuf m;
    for (int i = 0; i < 8; ++i) msg_write_bit(m, 1);
    msg_write_short(m, 0x1234);
    msg_write_bit(m, 1);
    EXPECT_EQ(m.bytes, (Bytes{0xFF, 0x34, 0x12, 0x01}));
    EXPECT_EQ(m.bit_cursor, 3u * 8 + 1);
}

// The count's sign makes no difference to a write, its magnitude stops at 32, and value bits above
// the count are dropped. The most negative count has no positive counterpart in 32 bits, so it
// gets a case of its own.
TEST(MsgBuf, WriteBitsCounts) {
    struct Case {
        const char* name;
        std::uint32_t value;
        std::int32_t bits;
        Bytes out;
    };
    const Case cases[] = {
        {"zero bits write nothing", 0xFFFFFFFF, 0, {}},
        {"forty bits write thirty-two", 0x89ABCDEF, 40, {0xEF, 0xCD, 0xAB, 0x89}},
        {"value cut to the count", 0x1FF, 8, {0xFF}},
        {"negative count writes its magnitude", 0x5, -3, {0x05}},
        {"most negative count", 0x12345678, std::numeric_limits<std::int32_t>::min(), {0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBuf m;
        msg_write_bits(m, c.value, c.bits);
        EXPECT_EQ(m.bytes, c.out);
    }
}

TEST(MsgBuf, WriteBitsTail) {
    MsgBuf m;
    // The odd bits go first: 17 % 8 = 1, so the lowest bit of 0x12345 goes to the bit byte. The
    // other sixteen, 0x12345 >> 1 = 0x91A2, follow as the whole bytes A2 and 91.
    msg_write_bits_tail(m, 0x12345, 17);
    EXPECT_EQ(m.bytes, (Bytes{0x01, 0xA2, 0x91}));
    EXPECT_EQ(m.bit_cursor, 1u);  // one single bit in the first byte

    MsgBuf whole;
    msg_write_bits_tail(whole, 0x12345678, 32);
    EXPECT_EQ(whole.bytes, (Bytes{0x78, 0x56, 0x34, 0x12}));
    // 32 is a multiple of 8, so no bit byte is opened and the cursor stays where it began.
    EXPECT_EQ(whole.bit_cursor, 0u);

    MsgBuf bytes_only;
    // The upper half of the value lies above the count and must not reach the message.
    msg_write_bits_tail(bytes_only, 0xFFFF1234, 16);
    EXPECT_EQ(bytes_only.bytes, (Bytes{0x34, 0x12}));
}

TEST(MsgBuf, WholeValuesAreLittleEndian) {
    MsgBuf m;
    msg_write_byte(m, 0x01);
    msg_write_short(m, 0x0302);
    msg_write_long(m, 0x07060504);
    EXPECT_EQ(m.bytes, (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

// Of the 9000 characters 8191 are kept, and the terminator comes on top of them, for 8192 bytes in
// total.
TEST(MsgBuf, StringIsCappedAndTerminated) {
    MsgBuf m;
    msg_write_string(m, std::string(9000, 'x'));
    ASSERT_EQ(m.bytes.size(), 8192u);
    EXPECT_EQ(m.bytes[8190], 'x');
    EXPECT_EQ(m.bytes[8191], 0);
}

// Each decoded character takes one byte on the wire: the two bytes of e acute become 0xE9, and the
// euro sign, which Latin-1 lacks, becomes 0x2E, a full stop. The inner nul case passes its length
// to `std::string`, which would otherwise stop at the nul.
TEST(MsgBuf, StringCharactersBecomeWireBytes) {
    struct Case {
        const char* name;
        std::string text;
        Bytes out;
    };
    const Case cases[] = {
        {"ascii", "ab", {'a', 'b', 0}},
        {"e acute", "\xC3\xA9", {0xE9, 0}},
        {"euro sign", "\xE2\x82\xAC", {0x2E, 0}},
        {"empty", "", {0}},
        {"inner nul is not escaped", std::string("a\0b", 3), {'a', 0, 'b', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBuf m;
        msg_write_string(m, c.text);
        EXPECT_EQ(m.bytes, c.out);
    }
}

// The writers as one bit and one character at a time, which the faster
// forms must match byte for byte.
void reference_write_bits(MsgBuf& m, std::uint32_t value, std::int32_t bits) {
    // The most negative count is handled before the negation, since negating it would overflow a
    // signed integer.
    const unsigned n = bits == std::numeric_limits<std::int32_t>::min() ? 32u
                                                                        : std::min(32u, static_cast<unsigned>(bits < 0 ? -bits : bits));
    // The lowest bit goes first, so 0x5 in three bits is written as 1, 0, 1.
    for (unsigned i = 0; i < n; ++i) msg_write_bit(m, (value >> i) & 1u);
}

void reference_write_string(MsgBuf& m, std::string_view text) {
    std::size_t pos = 0, written = 0;
    // The cap counts characters written, not bytes read. `next_code_point` moves `pos` on, so a
    // character of several bytes counts once.
    while (pos < text.size() && written < MSG_STRING_MAX) {
        m.bytes.push_back(latin1_byte(next_code_point(text, pos)));
        ++written;
    }
    m.bytes.push_back(0);
}

// Both messages get the same operations, mixed so that the faster forms start from varying fills
// of the bit byte. The single-bit and single-byte cases call the same function on both sides and
// serve to vary that state.
TEST(MsgBuf, WordWritesMatchOneBitAtATime) {
    std::mt19937 rng(20261218);
    for (int round = 0; round < 400; ++round) {
        MsgBuf fast, slow;
        const int ops = static_cast<int>(rng() % 40);
        for (int k = 0; k < ops; ++k) {
            const std::uint32_t value = static_cast<std::uint32_t>(rng());
            // Counts run from -35 to 35, which takes in zero, negative counts and magnitudes above
            // 32.
            const std::int32_t bits = static_cast<std::int32_t>(rng() % 71) - 35;
            switch (rng() % 4) {
                case 0:
                    msg_write_bits(fast, value, bits);
                    reference_write_bits(slow, value, bits);
                    break;
                case 1:
                    msg_write_bit(fast, value);
                    msg_write_bit(slow, value);
                    break;
                case 2:
                    msg_write_byte(fast, static_cast<std::uint8_t>(value));
                    msg_write_byte(slow, static_cast<std::uint8_t>(value));
                    break;
                default: {
                    const unsigned n = static_cast<unsigned>(bits < 0 ? -bits : bits);
                    msg_write_bits_tail(fast, value, bits);
                    // Kept apart because shifting a 32-bit one by 32 or more is undefined. A
                    // magnitude of 32 to 35 writes the whole value as four bytes.
                    if (n >= 32) {
                        msg_write_long(slow, value);
                    } else {
                        const std::uint32_t v = value & ((std::uint32_t{1} << n) - 1);
                        // The `n % 8` lowest bits go first, then the rest as whole bytes. With n =
                        // 17 that is one bit, then bytes taken from shifts 1 and 9.
                        reference_write_bits(slow, v, static_cast<std::int32_t>(n % 8));
                        for (unsigned i = 0; i < n / 8; ++i) msg_write_byte(slow, static_cast<std::uint8_t>(v >> (n % 8 + 8 * i)));
                    }
                }
            }
            // Compared after each operation, so a failure names the first one that made the
            // messages differ.
            ASSERT_EQ(fast.bytes, slow.bytes) << "round " << round << " op " << k;
            ASSERT_EQ(fast.bit_cursor, slow.bit_cursor) << "round " << round << " op " << k;
        }
    }
}

// The writer against single bits and whole bytes on a plain message: from a
// message that already holds bytes and, by turns, an open bit byte; runs
// long enough to fill its buffer several times; the message handed out
// between writes and written directly before the writer goes on.
TEST(MsgWriter, MatchesOneBitAtATime) {
    std::mt19937 rng(20261219);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        MsgBuf fast, slow;
        const int prefix = static_cast<int>(rng() % 4);
        for (int k = 0; k < prefix; ++k) {
            const std::uint32_t value = static_cast<std::uint32_t>(rng());
            const std::int32_t bits = static_cast<std::int32_t>(rng() % 12);
            msg_write_byte(fast, static_cast<std::uint8_t>(value));
            msg_write_byte(slow, static_cast<std::uint8_t>(value));
            msg_write_bits(fast, value, bits);
            reference_write_bits(slow, value, bits);
        }
        {
            // The writer's scope closes before `fast` is compared below. While the writer lives,
            // the test looks at the message only through `message()`.
            MsgWriter w(fast);
            // Every twentieth round is a long one of 3000 operations; the others have at most 59,
            // and may have none.
            const int ops = round % 20 == 0 ? 3000 : static_cast<int>(rng() % 60);
            for (int k = 0; k < ops; ++k) {
                const std::uint32_t value = static_cast<std::uint32_t>(rng());
                const unsigned n = static_cast<unsigned>(rng() % 33);
                switch (rng() % 8) {
                    case 0:
                    case 1:
                        w.bits(value, n);
                        reference_write_bits(slow, value, static_cast<std::int32_t>(n));
                        break;
                    case 2:
                        w.bit(value);
                        msg_write_bit(slow, value);
                        break;
                    case 3:
                        w.byte(static_cast<std::uint8_t>(value));
                        msg_write_byte(slow, static_cast<std::uint8_t>(value));
                        break;
                    case 4:
                        w.short16(static_cast<std::uint16_t>(value));
                        msg_write_short(slow, static_cast<std::uint16_t>(value));
                        break;
                    case 5:
                        w.long32(value);
                        msg_write_long(slow, value);
                        break;
                    case 6:
                        w.bits_tail(value, n);
                        msg_write_bits_tail(slow, value, static_cast<std::int32_t>(n));
                        break;
                    default:
                        // Three times out of four this case writes nothing.
                        if (rng() % 4 == 0) {
                            // The message handed out must already hold everything written so far,
                            // in bytes and in cursor.
                            MsgBuf& m = w.message();
                            ASSERT_EQ(m.bytes, slow.bytes) << "op " << k;
                            ASSERT_EQ(m.bit_cursor, slow.bit_cursor) << "op " << k;
                            // These writes go around the writer and move both the bit cursor and
                            // the end of the message, so the writer has to go on from the state
                            // they leave.
                            msg_write_bit(m, value);
                            msg_write_bit(slow, value);
                            msg_write_byte(m, static_cast<std::uint8_t>(value >> 8));
                            msg_write_byte(slow, static_cast<std::uint8_t>(value >> 8));
                        }
                }
            }
        }
        ASSERT_EQ(fast.bytes, slow.bytes);
        ASSERT_EQ(fast.bit_cursor, slow.bit_cursor);
    }
}

// Whole bytes from one value write what that many single-byte writes do, with
// an open bit byte behind them at every fill, its later bits landing in it,
// and across the writer's buffer filling.
TEST(MsgWriter, BytesFromOneValueMatchSingleByteWrites) {
    std::mt19937 rng(20261221);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        MsgBuf fast, slow;
        {
            MsgWriter w(fast);
            const int ops = round % 10 == 0 ? 2000 : static_cast<int>(rng() % 40);
            for (int k = 0; k < ops; ++k) {
                const auto value = static_cast<std::uint32_t>(rng());
                // Up to 11 bits before the bytes, so the bit byte is left at varying fills and is
                // sometimes closed and reopened.
                const unsigned n = static_cast<unsigned>(rng() % 12);
                w.bits(value, n);
                reference_write_bits(slow, value, static_cast<std::int32_t>(n));
                // From none to four bytes. Four takes the value unmasked, because the mask would
                // need a shift by 32, which is undefined.
                const unsigned count = static_cast<unsigned>(rng() % 5);
                // Values as the field writers give them, no bits above the
                // bytes asked for, and any value.
                const std::uint32_t bytes = rng() % 2 == 0 || count == 4 ? value : value & ((1u << (8 * count)) - 1);
                w.bytes_low_first(bytes, count);
                // The lowest byte goes first, and bits above the bytes asked for must leave no
                // trace: 0x04030201 with a count of 3 gives 01, 02, 03.
                for (unsigned i = 0; i < count; ++i) msg_write_byte(slow, static_cast<std::uint8_t>(bytes >> (8 * i)));
            }
        }
        ASSERT_EQ(fast.bytes, slow.bytes);
        ASSERT_EQ(fast.bit_cursor, slow.bit_cursor);
    }
}

// One write of a run that a spliced piece stands for.
struct SpliceOp {
    // Selects the branch in `apply_ops`; values above 2 mean `bits_tail`.
    unsigned kind;
    std::uint32_t value;
    // A bit count for kinds 0 and 3, reduced to a byte count of 0 to 4 for kind 2, and ignored for
    // kind 1.
    unsigned n;
};

// Replays a run on one writer without changing it, so the same list can go to the spliced writer,
// the direct one and the one recording a piece.
void apply_ops(MsgWriter& w, const std::vector<SpliceOp>& ops) {
    for (const SpliceOp& op : ops) {
        switch (op.kind) {
            case 0:
                w.bits(op.value, op.n);
                break;
            case 1:
                w.byte(static_cast<std::uint8_t>(op.value));
                break;
            case 2:
                w.bytes_low_first(op.value, op.n % 5);
                break;
            default:
                w.bits_tail(op.value, op.n);
        }
    }
}

// Kinds are 0 to 3 and bit counts 0 to 32. A count of zero gives an empty run, which the splice
// test uses for empty pieces.
std::vector<SpliceOp> random_ops(std::mt19937& rng, std::size_t count) {
    std::vector<SpliceOp> ops(count);
    for (SpliceOp& op : ops) {
        op.kind = static_cast<unsigned>(rng() % 4);
        op.value = static_cast<std::uint32_t>(rng());
        op.n = static_cast<unsigned>(rng() % 33);
    }
    return ops;
}

// Splicing a run's recorded bytes writes what the run itself does: pieces
// of every length from none to more than the writer's buffer holds, in
// every bit state, one after another so that the buffer fills part-way
// through some, and after the writer handed its message over.
TEST(MsgWriter, SplicedPiecesMatchTheirWrites) {
    std::mt19937 rng(20261221);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        MsgBuf spliced, direct;
        {
            MsgWriter s(spliced);
            MsgWriter d(direct);
            const int pieces = round % 30 == 0 ? 400 : static_cast<int>(rng() % 12);
            for (int k = 0; k < pieces; ++k) {
                // None to two writes go to both writers before each piece, so that pieces start
                // from changing bit states.
                const std::vector<SpliceOp> between = random_ops(rng, rng() % 3);
                apply_ops(s, between);
                apply_ops(d, between);
                // Mostly short runs, as a state's delta is; now and then
                // one longer than the buffer.
                const std::size_t length = rng() % 40 == 0 ? 200 + rng() % 100 : rng() % 14;
                const std::vector<SpliceOp> run = random_ops(rng, length);
                // 8 means that no bit byte is open; a smaller value is the number of bits already
                // used in the open one.
                unsigned state = 8;
                if (rng() % 16 == 0) {
                    // Handed over, the writer splices before it writes again.
                    const std::uint64_t cursor = s.message().bit_cursor;
                    if ((cursor & 7) != 0) state = static_cast<unsigned>(cursor & 7);
                } else {
                    state = s.open_bits();
                }
                MsgBuf piece;
                if (state < 8) {
                    piece.bytes.push_back(0);
                    piece.bit_cursor = state;
                }
                {
                    // The recording writer is gone before the piece's bytes and cursor are read
                    // for the splice.
                    MsgWriter p(piece);
                    apply_ops(p, run);
                }
                s.splice(piece.bytes, piece.bit_cursor);
                apply_ops(d, run);
            }
            // Writes after the last piece show whether the splice left the writer in the right bit
            // state.
            const std::vector<SpliceOp> after = random_ops(rng, 3);
            apply_ops(s, after);
            apply_ops(d, after);
        }
        ASSERT_EQ(spliced.bytes, direct.bytes);
        // The full cursor matters only while a bit byte is open. At a multiple of 8 the next bit
        // opens a new byte at the end of the message, so cursors of 8 and 24 mean the same there.
        ASSERT_EQ(spliced.bit_cursor & 7, direct.bit_cursor & 7);
        if ((direct.bit_cursor & 7) != 0) {
            ASSERT_EQ(spliced.bit_cursor, direct.bit_cursor);
        }
    }
}

TEST(MsgBuf, StringWritesMatchOneCharacterAtATime) {
    // Neighbouring pieces may join into one character: a lone 0xC3 followed by 0x80 is well-formed
    // UTF-8.
    std::mt19937 rng(7);
    // ASCII, Latin-1 letters, a character beyond it, and ill-formed bytes.
    const std::vector<std::string> pieces = {"a", "Z", " ", std::string(1, '\0'), "\xC3\xA9", "\xE2\x82\xAC",
                                             "\xFF", "\x80", "\xC3"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Every fiftieth text has at least 8200 bytes, which in the ASCII-only rounds is more than
        // the 8191 characters a string may keep.
        const std::size_t length = round % 50 == 0 ? 8200 : rng() % 40;
        while (text.size() < length) text += pieces[rng() % (round % 3 == 0 ? 3 : pieces.size())];
        MsgBuf fast, slow;
        msg_write_string(fast, text);
        reference_write_string(slow, text);
        ASSERT_EQ(fast.bytes, slow.bytes) << "round " << round;
    }
}

TEST(MsgReader, ReadsTheReceivedBytesInPlace) {
    // The reader refers to the caller's bytes without copying them, so building one from a
    // temporary vector, which would leave it dangling, must not compile.
    static_assert(!std::is_constructible_v<MsgReader, std::vector<std::uint8_t>&&>);
    Bytes received = {0x34, 0x12};
    MsgReader r(received);
    EXPECT_EQ(r.bytes().data(), received.data());
    // Changed after the reader was built, yet the read below sees it.
    received[1] = 0x56;
    EXPECT_EQ(msg_read_short(r), 0x5634u);
}

// A negative count asks for sign extension from the field's top bit. At -32 the field fills the
// result, so 0x7FFFFFFF comes back unchanged.
TEST(MsgReader, SignedAndUnsignedBitReads) {
    const Bytes ff = {0xFF};
    {
        MsgReader r(ff);
        EXPECT_EQ(static_cast<std::int32_t>(read_msg_bits(r, -8)), -1);
    }
    {
        MsgReader r(ff);
        EXPECT_EQ(read_msg_bits(r, 8), 255u);
    }
    const Bytes four = {0xFF, 0xFF, 0xFF, 0x7F};
    {
        MsgReader r(four);
        EXPECT_EQ(read_msg_bits(r, -32), 0x7FFFFFFFu);
        EXPECT_FALSE(r.overflowed());
    }
    const Bytes small = {0x05};  // 101: -3 as a signed 3-bit field
    {
        MsgReader r(small);
        EXPECT_EQ(static_cast<std::int32_t>(read_msg_bits(r, -3)), -3);
    }
}

TEST(MsgReader, ReadsBackWhatTheWriterWrote) {
    MsgBuf m;
    msg_write_bit(m, 1);
    msg_write_byte(m, 0xAB);
    msg_write_bits(m, 0x5, 3);
    msg_write_long(m, 0xDEADBEEF);
    // Four of these ten bits fill up byte 0, and the other six open a new bit byte behind the
    // long.
    msg_write_bits(m, 0x3FF, 10);
    msg_write_short(m, 0xBEEF);
    msg_write_bits_tail(m, 0x12345, 17);
    MsgReader r(m.bytes);
    EXPECT_EQ(read_msg_bits(r, 1), 1u);
    EXPECT_EQ(msg_read_byte(r), 0xAB);
    EXPECT_EQ(read_msg_bits(r, 3), 5u);
    EXPECT_EQ(msg_read_long(r), 0xDEADBEEFu);
    EXPECT_EQ(read_msg_bits(r, 10), 0x3FFu);
    EXPECT_EQ(msg_read_short(r), 0xBEEF);
    // The tail is read in the order it was written: its one odd bit, then the sixteen bits above
    // it, 0x12345 >> 1 = 0x91A2.
    EXPECT_EQ(read_msg_bits(r, 1), 1u);
    EXPECT_EQ(msg_read_short(r), 0x91A2);
    EXPECT_FALSE(r.overflowed());
    EXPECT_EQ(r.byte_cursor(), r.size());
}

// Bits and whole bytes run out separately: the first read claims the only byte as its bit byte, so
// the byte read finds none. Once that has failed, even bits still unread come back as zero.
TEST(MsgReader, OverflowIsStickyAndYieldsZero) {
    const Bytes one = {0xFF};
    MsgReader r(one);
    EXPECT_EQ(read_msg_bits(r, 4), 0xFu);  // half the bit byte left
    EXPECT_EQ(msg_read_byte(r), 0);         // no whole byte left
    EXPECT_TRUE(r.overflowed());
    EXPECT_EQ(read_msg_bits(r, 16), 0u);    // though four bits remain in the bit byte
    EXPECT_EQ(msg_read_long(r), 0u);
}

// The read that runs out keeps the bits it got, in their low places, and the missing ones count as
// 0. The second reader is a new one because the overflow of the first would turn its next read
// into zero.
TEST(MsgReader, BitReadRunningOutKeepsItsBits) {
    const Bytes one = {0xFF};
    MsgReader r(one);
    EXPECT_EQ(read_msg_bits(r, 12), 0xFFu);
    EXPECT_TRUE(r.overflowed());
    MsgReader signed_reader(one);
    // Bit 11 of the partial value is 0, so no sign extension.
    EXPECT_EQ(read_msg_bits(signed_reader, -12), 0xFFu);
}

// A failed read must not move the cursor.
TEST(MsgReader, EmptyReaderOverflowsOnFirstBit) {
    MsgReader r(std::span<const std::uint8_t>{});
    EXPECT_EQ(read_msg_bits(r, 1), 0u);
    EXPECT_TRUE(r.overflowed());
    EXPECT_EQ(r.bit_cursor(), 0u);
}

// Asking for nothing is no overflow, even with no bytes at all.
TEST(MsgReader, ZeroBitsReadNothing) {
    MsgReader r(std::span<const std::uint8_t>{});
    EXPECT_EQ(read_msg_bits(r, 0), 0u);
    EXPECT_FALSE(r.overflowed());
}

// The read that overflows still returns the two bytes it found, with zeros above them; with no
// bytes left the same rule gives 0.
TEST(MsgReader, WholeValueRunningOutKeepsLowBytes) {
    const Bytes two = {0x34, 0x12};
    MsgReader r(two);
    EXPECT_EQ(msg_read_long(r), 0x1234u);
    EXPECT_TRUE(r.overflowed());
    MsgReader at_end(std::span<const std::uint8_t>{});
    EXPECT_EQ(msg_read_long(at_end), 0u);
    EXPECT_TRUE(at_end.overflowed());
}

}  // namespace
}  // namespace brov::net
